#pragma once
// The composite proof of proof layer L0: its STARK configuration, prover, verifier and the common
// set-up that prover, verifier and the recursion layers share.
//
// The configuration is layer L0's (Goldilocks, Tip5 Merkle trees of cap height 0, the duplex
// transcript) with the FRI choice that every caller derives from the trace height: log blowup 4
// and 15 queries up to 16384 rows, else 2 and 30; no proof-of-work bits; final polynomial of one
// coefficient; every folding step halves the domain.
//
// Prover and verifier agree only through the program, the fold mode, the profile and the FRI
// choice; the verifier never sees the trace.

#include <cstdint>
#include <expected>

#include "aipow_zk/composite_air.h"
#include "aipow_zk/composite_proof_error.h"
#include "aipow_zk/composite_public_inputs.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "platform/profile.h"
#include "stark/batch_stark_configs.h"

namespace gq::aipow_zk {

struct FriChoice {
  std::uint32_t log_blowup = 0;
  std::uint32_t pow_bits = 0;
  std::uint32_t num_queries = 0;
  friend bool operator==(const FriChoice&, const FriChoice&) = default;
};

// The FRI choice for a trace of `trace_height` rows.
FriChoice composite_fri_choice(std::uint64_t trace_height);

using CompositeStarkConfig = stark::Tip5CompositeConfig;
using CompositeBatchProof = CompositeStarkConfig::Proof;
using CompositeCommon = CompositeStarkConfig::Common;

// A fresh configuration (initial transcript, empty twiddle caches) with the given FRI choice.
CompositeStarkConfig composite_stark_config(const FriChoice& choice);

struct CompositeProof {
  CompositeBatchProof proof;
  // The program columns of the proved trace.
  ProgramMatrix program;
  // The common data of the one AIR, without the preprocessed commitment's prover data.
  CompositeCommon common;
};

// Proves a finished composite trace (2478 columns, a power of two of at least 8192 rows): fills its
// lookup multiplicities, takes its program columns and proves one instance of the composite AIR.
// The trace is consumed: the prover keeps it as its only copy of the trace, turns it into its
// coefficients in place, and holds no extension of it.
CompositeProof prove_composite(const CompositeStarkConfig& config,
                               field::RowMajorMatrix<field::Goldilocks> trace,
                               const CompositePublicInputs& public_inputs, bool fold_mode,
                               platform::ProverProfile profile);

// Checks a proof against the canonical program of the job: `InvalidProgram` for a badly shaped
// program (nothing else is done), `Stark` for any failure of the batch verifier.
[[nodiscard]] std::expected<void, CompositeProofError> verify_composite_proof(
    const CompositeStarkConfig& config, const ProgramMatrix& program, const CompositeBatchProof& proof,
    const CompositePublicInputs& public_inputs, bool fold_mode, platform::ProverProfile profile);

// The common data of the composite AIR over `program` (whose shape the caller has validated): its
// final lookup list and the program's commitment.
CompositeCommon composite_common_setup(const CompositeStarkConfig& config, const ProgramMatrix& program,
                                       bool fold_mode, platform::ProverProfile profile);

}  // namespace gq::aipow_zk
