#pragma once
// The FRI prover: commit phase, final polynomial and query phase.
//
// Its inputs are the reduced openings of the PCS opening: codewords of strictly decreasing
// power-of-two lengths, each in bit-reversed order on the subgroup of its length, the first as
// long as the tallest committed matrix. Every round commits the current codeword as a matrix
// of width 2^l, draws a challenge beta and folds by 2^l; a waiting input of exactly the new
// length is merged with weight beta^(2^l). A round's l is the largest value allowed by
// `max_log_arity`, the final height and the length of the next waiting input. Folding stops at
// 2^(log_blowup + log_final_poly_len) values, whose first 2^log_final_poly_len give the final
// polynomial. Then the final polynomial and the round arities enter the transcript and
// `num_queries` indices are drawn and answered.
//
// Transcript, in order: per round the cap, the proof of work and beta; every final-polynomial
// coefficient; every round's log arity as one base value; the query proof of work; the query
// indices. The prover aborts only on broken invariants of its caller (see the entry checks in
// prover_impl.h).

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "field/binomial_extension.h"
#include "fri/fold.h"
#include "fri/fri_parameters.h"
#include "fri/fri_proof.h"
#include "fri/mmcs_types.h"

namespace gq::fri {

// Opens every committed input batch at query indices of the tallest committed height: for each
// index in order, one opening per batch. All queries come in one call, so a batch whose rows are
// recomputed reads its sources once.
template <class Mmcs>
using InputOpener =
    std::function<std::vector<std::vector<hash::BatchOpening<DigestOf<Mmcs>>>>(std::span<const std::size_t> indices)>;

// Runs the FRI prover on `inputs` with the transcript `challenger`; `open_inputs` answers the
// input side of each query.
template <class Mmcs, class Challenger>
FriProof<DigestOf<Mmcs>> prove_fri(const FriParameters<Mmcs>& params,
                                   std::vector<Codeword> inputs,
                                   Challenger& challenger, const InputOpener<Mmcs>& open_inputs);

}  // namespace gq::fri
