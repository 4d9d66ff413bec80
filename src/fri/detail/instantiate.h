/*
 * Emits the generic PCS code for one pair of types: the opening routine and the two verification
 * routines, whose template bodies come from the two headers included below.
 */
#pragma once
// Explicit instantiation of the generic PCS for one (Merkle scheme, transcript) pair; used by
// the configuration files only.

#include "fri/two_adic_pcs_impl.h"
#include "fri/verifier_impl.h"

// Expand this inside namespace gq::fri, since its names are unqualified, and once per distinct
// pair: a program may hold one explicit instantiation definition of a specialisation. The
// signatures must match the extern declarations.
#define GQ_FRI_INSTANTIATE_CONFIGURATION(Mmcs, Challenger)                                                      \
  template OpeningResult<Mmcs> open_and_prove_fri<Mmcs, Challenger>(                                            \
      const TwoAdicPcs<Mmcs>&, std::span<const OpeningBatch<Mmcs>>, Challenger&);                               \
  template std::expected<void, FriError> verify_pcs_opening<Mmcs, Challenger>(                                  \
      const TwoAdicPcs<Mmcs>&, std::span<const VerifierBatch<DigestOf<Mmcs>>>, const FriProof<DigestOf<Mmcs>>&, \
      Challenger&);                                                                                             \
  template std::expected<void, FriError> verify_fri<Mmcs, Challenger>(                                          \
      const TwoAdicPcs<Mmcs>&, std::span<const VerifierBatch<DigestOf<Mmcs>>>, const FriProof<DigestOf<Mmcs>>&, \
      Challenger&);
