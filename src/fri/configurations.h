#pragma once
// The PCS of each proof layer, and the instantiations of the generic prover and verifier.
//
//   L0, the AI-PoW proof: Tip5 Merkle trees (fast permutation), duplex transcript, cap heights 0;
//       log blowup 4 with 15 queries for traces of up to 16384 rows, else 2 with 30; arity 2;
//       final polynomial of one coefficient.
//   L1, the middle recursion layer: Tip5 Merkle trees (fast permutation), duplex transcript,
//       cap heights 4; log blowup 3, 20 queries, arity up to 8, final polynomial of 4.
//   L2, the final layer: BLAKE3 Merkle trees, byte transcript, cap heights 4; log blowup 5,
//       12 queries, arity up to 8, final polynomial of 4.
//
// Each constructor makes a new PCS with empty twiddle caches.

#include <cstdint>

#include "fri/fri_parameters.h"
#include "fri/two_adic_pcs.h"
#include "fri/verifier.h"
#include "hash/duplex_challenger.h"
#include "hash/merkle_tree_mmcs.h"
#include "hash/serializing_challenger.h"

namespace gq::fri {

// L0 and L1 hash with the same realisation of the permutation: both realisations compute one
// function (the plain one is the readable reference), so the choice changes no byte, and the
// fast one takes about a third of the time. The two layers therefore share one Merkle scheme and
// one transcript type, instantiated once.
using L0Mmcs = hash::Tip5Mmcs;
using L1Mmcs = hash::Tip5Mmcs;
using L2Mmcs = hash::Blake3Mmcs;
using L0Challenger = hash::DuplexChallenger<hash::Tip5Permutation>;
using L1Challenger = hash::DuplexChallenger<hash::Tip5Permutation>;
using L2Challenger = hash::SerializingChallenger;

using L0Pcs = TwoAdicPcs<L0Mmcs>;
using L1Pcs = TwoAdicPcs<L1Mmcs>;
using L2Pcs = TwoAdicPcs<L2Mmcs>;

// A PCS with the given settings, both Merkle schemes at `cap_height`.
template <class Mmcs>
TwoAdicPcs<Mmcs> make_pcs(const FriSettings& settings, std::size_t cap_height) {
  return TwoAdicPcs<Mmcs>{field::ParallelDft(), Mmcs(cap_height), FriParameters<Mmcs>{settings, Mmcs(cap_height)}};
}

inline L0Pcs l0_pcs(std::uint64_t trace_height) { return make_pcs<L0Mmcs>(l0_fri_settings(trace_height), l0_cap_height); }
inline L1Pcs l1_pcs() { return make_pcs<L1Mmcs>(l1_fri_settings, l1_cap_height); }
inline L2Pcs l2_pcs() { return make_pcs<L2Mmcs>(l2_fri_settings, l2_cap_height); }

#define GQ_FRI_DECLARE_CONFIGURATION(Mmcs, Challenger)                                                          \
  extern template OpeningResult<Mmcs> open_and_prove_fri<Mmcs, Challenger>(                                     \
      const TwoAdicPcs<Mmcs>&, std::span<const OpeningBatch<Mmcs>>, Challenger&);                               \
  extern template std::expected<void, FriError> verify_pcs_opening<Mmcs, Challenger>(                           \
      const TwoAdicPcs<Mmcs>&, std::span<const VerifierBatch<DigestOf<Mmcs>>>, const FriProof<DigestOf<Mmcs>>&, \
      Challenger&);                                                                                             \
  extern template std::expected<void, FriError> verify_fri<Mmcs, Challenger>(                                   \
      const TwoAdicPcs<Mmcs>&, std::span<const VerifierBatch<DigestOf<Mmcs>>>, const FriProof<DigestOf<Mmcs>>&, \
      Challenger&);

GQ_FRI_DECLARE_CONFIGURATION(L0Mmcs, L0Challenger)
extern template std::pair<CapOf<L0Mmcs>, BaseTreeOf<L0Mmcs>> commit_traces_streamed<L0Mmcs>(
    const TwoAdicPcs<L0Mmcs>&, std::span<const field::MatrixView<field::Goldilocks>>);
extern template std::pair<CapOf<L0Mmcs>, BaseTreeOf<L0Mmcs>> commit_traces_streamed_to_coefficients<L0Mmcs>(
    const TwoAdicPcs<L0Mmcs>&, std::span<const field::MatrixViewMut<field::Goldilocks>>,
    std::span<const std::vector<std::size_t>>);
GQ_FRI_DECLARE_CONFIGURATION(L2Mmcs, L2Challenger)

#undef GQ_FRI_DECLARE_CONFIGURATION

}  // namespace gq::fri
