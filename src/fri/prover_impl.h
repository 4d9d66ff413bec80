/*
 * Turns a list of codewords into a FRI proof. prove_fri checks the inputs, lets commit_phase fold
 * them down to the final polynomial, binds that polynomial and the arities to the transcript, then
 * draws the query indices and answers them. CommitPhaseOutput carries the trees and arities from
 * the folding to the queries, where open_commit_phase_for_query walks them in the same round
 * order. The challenger is shared state: each observe, grind and sample changes what later draws
 * return, so their order is part of the protocol.
 */
#pragma once
// The FRI prover's algorithm, instantiated once per layer configuration (fri/configurations).

#include <algorithm>
#include <bit>
#include <utility>

#include "field/bit_reverse.h"
#include "field/small_batch_dft.h"
#include "fri/detail/transcript.h"
#include "fri/fold.h"
#include "fri/prover.h"
#include "hash/merkle_tree_mmcs.h"
#include "platform/check_format.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::fri {

namespace detail {

// Grain of the parallel merge; each index writes just its own slot, so the split does not affect
// the result.
inline constexpr std::size_t merge_grain = 4096;

// The state the commit phase leaves for the query phase.
template <class Mmcs>
struct CommitPhaseOutput {
  std::vector<CapOf<Mmcs>> commits;
  std::vector<field::Goldilocks> pow_witnesses;
  // Entry r here and in log_arities belongs to round r. A tree also owns the codeword committed in
  // that round, so it must live until the queries are answered.
  std::vector<ExtTreeOf<Mmcs>> trees;
  std::vector<std::size_t> log_arities;
  std::vector<field::BinomialExtension> final_poly;
};

template <class Mmcs>
void check_fri_inputs(const FriParameters<Mmcs>& params,
                      const std::vector<Codeword>& inputs) {
  GQ_CHECK(!inputs.empty(), "assertion failed: !inputs.is_empty()");
  GQ_CHECK(params.num_queries >= 1, "num_queries must be at least 1 for FRI soundness");
  GQ_CHECK(params.max_log_arity >= 1, "max_log_arity must be at least 1 to guarantee folding progress");
  // Sorted order lets commit_phase look at one waiting input at a time. The power-of-two test
  // below covers the last length; the folding loop tests lengths as it reaches them.
  for (std::size_t i = 1; i < inputs.size(); ++i)
    GQ_CHECK(inputs[i].size() <= inputs[i - 1].size(), "Inputs are not sorted in descending order of length.");
  const std::size_t min_len = inputs.back().size();
  GQ_CHECK(std::has_single_bit(min_len), "Not a power of two");
  const std::size_t log_min_height = static_cast<std::size_t>(std::countr_zero(min_len));
  if (params.log_final_poly_len > 0) {
    // With log_final_poly_len = 2 and log_blowup = 1 the shortest input needs at least 16 values;
    // 8 would already be the final height.
    GQ_CHECK(log_min_height > params.log_final_poly_len + params.log_blowup,
             "assertion failed: log_min_height > params.log_final_poly_len + params.log_blowup");
  }
}

// The coefficients of the polynomial of degree below n whose values on <g_n> are the first n
// entries of a bit-reversed codeword.
inline std::vector<field::BinomialExtension> final_poly_from_codeword(Codeword folded, std::size_t n) {
  GQ_SPAN(Debug, "qn_fri::prover", "idft final poly");
  // The cut must come before the reversal. In a bit-reversed codeword of length 8 the first two
  // entries sit at g_8^0 and g_8^4, which form the subgroup of size 2; in natural order they would
  // be g_8^0 and g_8^1.
  folded.resize(n);
  field::reverse_slice_index_bits(std::span<field::BinomialExtension>(folded));
  field::TwiddleCache cache = field::new_twiddle_cache();
  field::RowMajorMatrix<field::BinomialExtension> column(std::move(folded), 1);
  const field::FieldVector<field::BinomialExtension> coefficients =
      field::small_batch_idft(cache, std::move(column)).into_values();
  return std::vector<field::BinomialExtension>(coefficients.begin(), coefficients.end());
}

// Consumes the inputs: the first becomes the running codeword and the others are added when the
// folding reaches their length. Inputs of 2^10 and 2^8 values with max_log_arity 3 and a final
// height of 2^3 give the log arities 2, 3, 2: the first round is cut short to meet the second
// input.
template <class Mmcs, class Challenger>
CommitPhaseOutput<Mmcs> commit_phase(const FriParameters<Mmcs>& params,
                                     std::vector<Codeword> inputs,
                                     Challenger& challenger) {
  GQ_SPAN(Debug, "qn_fri::prover", "commit phase");
  CommitPhaseOutput<Mmcs> out;
  const std::size_t log_final_height = params.log_blowup + params.log_final_poly_len;
  const std::size_t final_height = std::size_t{1} << log_final_height;

  Codeword folded = std::move(inputs.front());
  std::size_t next_input = 1;
  while (folded.size() > final_height) {
    GQ_CHECK(std::has_single_bit(folded.size()), "Not a power of two");
    const std::size_t lh = static_cast<std::size_t>(std::countr_zero(folded.size()));
    std::size_t l = std::min<std::size_t>(params.max_log_arity, lh - log_final_height);
    if (next_input < inputs.size()) {
      const std::size_t next_len = inputs[next_input].size();
      GQ_CHECK(std::has_single_bit(next_len), "Not a power of two");
      // The fold never passes a waiting length and the inputs are sorted, so this subtraction
      // cannot wrap below zero.
      l = std::min<std::size_t>(l, lh - static_cast<std::size_t>(std::countr_zero(next_len)));
    }
    // Equal input lengths would stall the fold; the opening never hands them over.
    GQ_CHECK(l >= 1, "a folding round must fold by at least 2");
    out.log_arities.push_back(l);

    // Row i holds the 2^l neighbouring values that fold into entry i of the next codeword, so one
    // Merkle opening serves a whole fold. The codeword is moved into the commitment and is no
    // longer in `folded`.
    auto [cap, tree] = hash::commit_single_matrix(
        params.mmcs, field::RowMajorMatrix<field::BinomialExtension>(std::move(folded), std::size_t{1} << l));
    // The cap and the proof of work must enter the transcript before beta is drawn, or beta would
    // not depend on the commitment it folds.
    detail::observe_cap(challenger, cap);
    out.commits.push_back(std::move(cap));
    out.pow_witnesses.push_back(challenger.grind(params.commit_pow_bits));
    const field::BinomialExtension beta = challenger.sample_ext_element();

    // Reads the codeword back from the tree's leaves, so the tree can be moved away only after
    // this.
    folded = fold_matrix(beta, l, tree.leaves.front().values());
    out.trees.push_back(std::move(tree));

    if (next_input < inputs.size() && inputs[next_input].size() == folded.size()) {
      // Folding combines powers of beta below 2^l, so beta^(2^l) is the next free one: beta^4 for
      // l = 2. This keeps the merged input separate from the folded parts.
      const field::BinomialExtension weight = beta.exp_power_of_2(l);
      const Codeword& input = inputs[next_input];
      platform::parallel_for_ranges(0, folded.size(), merge_grain, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) folded[i] += weight * input[i];
      });
      // Swapping with an empty codeword releases the memory now; clear() would keep the capacity
      // until the phase ends.
      Codeword().swap(inputs[next_input]);
      ++next_input;
    }
  }
  // Every input is at least as long as the final codeword (the entry checks and the commit's
  // height bound), so each was merged on the way down.
  GQ_CHECK(next_input == inputs.size(), "a reduced opening shorter than the final codeword was never merged");

  // The minimum keeps the later resize from growing the codeword with entries that were never
  // folded.
  const std::size_t n = std::min<std::size_t>(std::size_t{1} << params.log_final_poly_len, folded.size());
  out.final_poly = final_poly_from_codeword(std::move(folded), n);
  return out;
}

// Follows one index down the rounds: the high bits name the row, the low l bits the place in it,
// and the row is the index for the next round. Index 45 with log arities 2 and 3 gives row 11,
// place 1, then row 1, place 3.
template <class Mmcs>
std::vector<CommitPhaseOpening<DigestOf<Mmcs>>> open_commit_phase_for_query(
    std::size_t index, const std::vector<ExtTreeOf<Mmcs>>& trees, const std::vector<std::size_t>& log_arities,
    const Mmcs& mmcs) {
  std::vector<CommitPhaseOpening<DigestOf<Mmcs>>> openings;
  openings.reserve(trees.size());
  std::size_t i = index;
  for (std::size_t r = 0; r < trees.size(); ++r) {
    const std::size_t l = log_arities[r];
    const std::size_t row = i >> l;
    auto opening = mmcs.open_batch_ext(row, trees[r]);
    GQ_CHECK(opening.opened_values.size() == 1,
             "assertion `left == right` failed: one matrix per commit-phase commitment");
    // The opened row arrives as base field values and is viewed as extension elements; the copy
    // below is needed because one of them is erased.
    const std::span<const field::BinomialExtension> row_values = field::as_ext_slice(std::span<const field::Goldilocks>(opening.opened_values.front()));
    std::vector<field::BinomialExtension> values(row_values.begin(), row_values.end());
    if (values.size() != (std::size_t{1} << l)) {
      platform::invariant_failed("Committed data should have arity {} elements", std::size_t{1} << l);
    }
    const std::size_t pos = i & ((std::size_t{1} << l) - 1);
    // A verifier derives the queried value itself from the earlier rounds, so it is not sent. The
    // others keep their order: place 1 of 4 leaves the values 0, 2, 3.
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(pos));
    openings.push_back({static_cast<std::uint8_t>(l), std::move(values), std::move(opening.opening_proof)});
    i = row;
  }
  return openings;
}

}  // namespace detail

template <class Mmcs, class Challenger>
FriProof<DigestOf<Mmcs>> prove_fri(const FriParameters<Mmcs>& params,
                                   std::vector<Codeword> inputs,
                                   Challenger& challenger, const InputOpener<Mmcs>& open_inputs) {
  GQ_SPAN(Debug, "qn_fri::prover", "FRI prover");
  detail::check_fri_inputs(params, inputs);
  // Taken before the inputs are moved into the commit phase.
  const std::size_t log_max_height = static_cast<std::size_t>(std::countr_zero(inputs.front().size()));

  detail::CommitPhaseOutput<Mmcs> phase = detail::commit_phase(params, std::move(inputs), challenger);
  // The final polynomial and the arities are bound before the grind and the index draws, so
  // neither can be chosen after the queries are known.
  for (const field::BinomialExtension& c : phase.final_poly) challenger.observe_ext_element(c);
  for (std::size_t l : phase.log_arities) challenger.observe(field::Goldilocks(l));
  const field::Goldilocks query_pow_witness = challenger.grind(params.query_pow_bits);

  std::vector<QueryProof<DigestOf<Mmcs>>> query_proofs;
  {
    GQ_SPAN(Debug, "qn_fri::prover", "query phase");
    // Every index is drawn before any is opened: opening touches no transcript.
    std::vector<std::size_t> indices(params.num_queries);
    // Each index lies below the tallest height. Repeated indices are kept and answered again, so
    // the proof has num_queries entries.
    for (std::size_t& index : indices) index = challenger.sample_bits(log_max_height);
    std::vector<std::vector<hash::BatchOpening<DigestOf<Mmcs>>>> inputs = open_inputs(indices);
    GQ_CHECK(inputs.size() == indices.size(), "the input opener answers every query");
    query_proofs.reserve(params.num_queries);
    for (std::size_t q = 0; q < indices.size(); ++q) {
      query_proofs.push_back({std::move(inputs[q]), detail::open_commit_phase_for_query(indices[q], phase.trees,
                                                                                       phase.log_arities, params.mmcs)});
    }
  }
  return {std::move(phase.commits), std::move(phase.pow_witnesses), std::move(query_proofs),
          std::move(phase.final_poly), query_pow_witness};
}

}  // namespace gq::fri
