#pragma once
// The PCS verifier: checks the claimed values of committed matrices at their opening points
// against a FRI proof, replaying the prover's transcript.
//
// Every size the proof controls (number of rounds, queries and openings, log arities, final
// polynomial length, sibling counts, opened rows) is checked against its bound before it sizes
// a loop, an allocation or a domain, so a malformed proof yields a FriError, never an abort.
// The checks run in a fixed order and the first failure is returned; the challenger is then
// left wherever the failing check stopped.

#include <cstddef>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "field/binomial_extension.h"
#include "field/two_adic_coset.h"
#include "fri/fri_error.h"
#include "fri/fri_proof.h"
#include "fri/mmcs_types.h"
#include "fri/two_adic_pcs.h"

namespace gq::fri {

// One value claim: a point and the claimed value of every column there.
struct PointClaim {
  field::BinomialExtension point;
  std::vector<field::BinomialExtension> values;
};

// One committed matrix: its trace domain (only the log size is read; the committed extension
// has log height log_size + log_blowup) and its claims, in the prover's point order.
struct MatrixClaims {
  field::TwoAdicCoset domain;
  std::vector<PointClaim> claims;
};

// One commitment with the claims on its matrices, in commitment order.
template <class Digest>
struct VerifierBatch {
  hash::MerkleCap<Digest> commitment;
  std::vector<MatrixClaims> matrices;
};

// Observes every claimed value (batch, matrix, point, column; each as c0 then c1) and verifies
// the FRI proof on the same challenger.
template <class Mmcs, class Challenger>
[[nodiscard]] std::expected<void, FriError> verify_pcs_opening(const TwoAdicPcs<Mmcs>& pcs,
                                                               std::span<const VerifierBatch<DigestOf<Mmcs>>> batches,
                                                               const FriProof<DigestOf<Mmcs>>& proof,
                                                               Challenger& challenger);

// The FRI part alone, after the claimed values have been observed.
template <class Mmcs, class Challenger>
[[nodiscard]] std::expected<void, FriError> verify_fri(const TwoAdicPcs<Mmcs>& pcs,
                                                       std::span<const VerifierBatch<DigestOf<Mmcs>>> batches,
                                                       const FriProof<DigestOf<Mmcs>>& proof, Challenger& challenger);

}  // namespace gq::fri
