#pragma once
// The configuration of a batch STARK: the transcript's initial state and the polynomial
// commitment scheme. One generic record over the Merkle scheme and the transcript, instantiated
// three times (batch_stark_configs.h): Goldilocks with Tip5 Merkle trees and the duplex
// transcript for the AI-PoW proof (L0) and for the circuit tables of the first recursion layer
// (L1), and Goldilocks with BLAKE3 Merkle trees and the byte transcript for the final layer (L2).
//
// Every prove and verify call starts from a copy of `challenger`; the configuration itself never
// changes, so one configuration serves any number of proofs.

#include "fri/fri_proof.h"
#include "fri/mmcs_types.h"
#include "fri/two_adic_pcs.h"
#include "stark/batch_stark_common.h"
#include "stark/batch_stark_proof.h"

namespace gq::stark {

template <class MmcsT, class ChallengerT>
struct BatchStarkConfig {
  using Mmcs = MmcsT;
  using Challenger = ChallengerT;
  using Pcs = fri::TwoAdicPcs<Mmcs>;
  using Commitment = fri::CapOf<Mmcs>;
  using ProverData = fri::BaseTreeOf<Mmcs>;
  using OpeningProof = fri::FriProof<fri::DigestOf<Mmcs>>;
  using Proof = BatchStarkProof<Commitment, OpeningProof>;
  using Common = BatchStarkCommon<Commitment, ProverData>;

  Challenger challenger;
  Pcs pcs;
};

}  // namespace gq::stark
