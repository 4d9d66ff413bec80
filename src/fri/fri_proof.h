#pragma once
// FriProof: the opening proof of the two-adic FRI commitment, and its parts. Plain values in
// the field order of the serialised form (the certificate encoding writes them field by field;
// in a CommitPhaseOpening the log arity comes first as one byte). The digest type is that of
// the layer's Merkle trees.
//
// A proof written by the prover satisfies, with R the number of folding rounds:
// 1. `commit_phase_commits`, `commit_pow_witnesses` and every query's `commit_phase_openings`
//    have R entries;
// 2. the r-th opening of every query has the same log arity l_r, 1 <= l_r <= max_log_arity,
//    and 2^l_r - 1 sibling values;
// 3. log_blowup + log_final_poly_len + l_1 + ... + l_R is log2 of the tallest opened matrix
//    (at most 32);
// 4. `final_poly` has 2^log_final_poly_len coefficients;
// 5. `query_proofs` has num_queries entries, each with one input opening per committed batch;
// 6. with 0 proof-of-work bits every witness is 0.
// The verifier checks all of them: a proof from elsewhere may break any.

#include <cstdint>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "hash/batch_opening.h"
#include "hash/merkle_cap.h"

namespace gq::fri {

template <class Digest>
struct CommitPhaseOpening {
  // The round's log2 folding arity.
  std::uint8_t log_arity = 0;
  // The opened row of the round's codeword without the value at the queried position.
  std::vector<field::BinomialExtension> sibling_values;
  // The sibling digests that authenticate the row in the round's commitment.
  std::vector<Digest> opening_proof;
  friend bool operator==(const CommitPhaseOpening&, const CommitPhaseOpening&) = default;
};

template <class Digest>
struct QueryProof {
  // One opening per committed batch, in batch order.
  std::vector<hash::BatchOpening<Digest>> input_proof;
  // One opening per folding round, in round order.
  std::vector<CommitPhaseOpening<Digest>> commit_phase_openings;
  friend bool operator==(const QueryProof&, const QueryProof&) = default;
};

template <class Digest>
struct FriProof {
  std::vector<hash::MerkleCap<Digest>> commit_phase_commits;
  std::vector<field::Goldilocks> commit_pow_witnesses;
  std::vector<QueryProof<Digest>> query_proofs;
  // Coefficients of the final polynomial, constant term first.
  std::vector<field::BinomialExtension> final_poly;
  field::Goldilocks query_pow_witness;
  friend bool operator==(const FriProof&, const FriProof&) = default;
};

// The values of every opened matrix at its opening points: per committed batch, per matrix (in
// the commitment's order), per opening point (in the caller's order), per column.
using OpenedValues = std::vector<std::vector<std::vector<std::vector<field::BinomialExtension>>>>;

}  // namespace gq::fri
