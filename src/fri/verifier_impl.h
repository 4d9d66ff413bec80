/*
 * Replays the prover's transcript and then tests, query by query, that the claimed values fit a
 * polynomial of bounded degree. verify_pcs_opening observes the claims and hands over to
 * verify_fri, which checks the proof's shape, draws alpha and the betas, and then draws a row
 * index per query. For that index, verify_query_input_openings turns the opened rows into one
 * reduced value per height, and verify_query_fold_chain folds these to a single value, which must
 * equal the final polynomial at the remaining index. The challenger is shared by all steps, so
 * observing and sampling must keep the prover's order, or the challenges differ.
 */
#pragma once
// The PCS verifier's algorithm, instantiated once per native verifier configuration
// (fri/configurations).

#include <algorithm>
#include <map>

#include "field/batch_inverse.h"
#include "fri/detail/bits.h"
#include "fri/detail/transcript.h"
#include "fri/fold.h"
#include "fri/verifier.h"
#include "platform/check.h"

namespace gq::fri {

namespace detail {

// A reduced opening of one query at one log height.
struct ReducedOpening {
  // Log height of the committed extension, so the blowup is included; it is compared directly with
  // the height reached while folding.
  std::size_t log_height;
  field::BinomialExtension value;
};

// The log height of a matrix's committed extension, saturating so that a huge log size fails
// the height comparison instead of wrapping.
inline std::size_t lde_log_height(const MatrixClaims& m, std::size_t log_blowup) {
  return saturating_add(m.domain.log_size(), log_blowup);
}

// The point of position `row` of a committed extension of log height lh: 7 * g_lh^rev(row).
inline field::Goldilocks lde_point(std::size_t row, std::size_t lh) {
  // With lh = 3 and row = 1 the reversed row is 4, and g_3^4 = -1, so the point is -7.
  return field::Goldilocks::generator() *
         field::Goldilocks::two_adic_generator(lh).exp_u64(field::reverse_bits_len(row, lh));
}

// An extension element equals a base element just when its c1 part is zero and its c0 part
// matches.
inline bool equals_base(const field::BinomialExtension& z, field::Goldilocks x) {
  return z.c1.is_zero() && z.c0 == x;
}

// The proof-of-work check of one witness. With 0 bits the transcript's check observes nothing
// and passes any witness, so a proof could carry any word there and still verify: one statement
// would have many proofs. The prover writes 0 in that case, and only 0 is accepted.
template <class Challenger>
bool pow_witness_accepted(Challenger& challenger, std::size_t bits, field::Goldilocks witness) {
  if (bits == 0) return witness.is_zero();
  return challenger.check_witness(bits, witness);
}

// Computes, for each height, the sum of alpha^i * (claimed - opened) / (z - x) over the columns
// and points of the matrices of that height, after checking the opened rows against their
// commitments. The result is sorted from tallest to shortest, as the fold chain expects. It relies
// on verify_fri having matched the tallest matrix with log_global_max_height, since the heights
// are used as shift counts.
template <class Mmcs>
std::expected<std::vector<ReducedOpening>, FriError> verify_query_input_openings(
    const TwoAdicPcs<Mmcs>& pcs, std::span<const VerifierBatch<DigestOf<Mmcs>>> batches,
    const QueryProof<DigestOf<Mmcs>>& query, std::size_t index, std::size_t log_global_max_height,
    const field::BinomialExtension& alpha) {
  using E = FriError;
  const std::size_t u = log_global_max_height;
  const std::size_t log_blowup = pcs.fri_params.log_blowup;
  // Must come before the loops below, which index input_proof by batch.
  if (query.input_proof.size() != batches.size())
    return std::unexpected(E::InputProofBatchCountMismatch{batches.size(), query.input_proof.size()});

  // Every z - x of every point of every matrix, inverted together.
  std::vector<field::BinomialExtension> diffs;
  for (std::size_t b = 0; b < batches.size(); ++b) {
    for (std::size_t k = 0; k < batches[b].matrices.size(); ++k) {
      const MatrixClaims& m = batches[b].matrices[k];
      const std::size_t lh = lde_log_height(m, log_blowup);
      // The global height check bounds every matrix by u <= 32.
      GQ_CHECK(lh <= u, "assertion failed: bits <= Self::TWO_ADICITY");
      // A shorter matrix is read at the top lh bits of the index. With u = 5, lh = 3 and index 19
      // (10011) the row is 4 (100), its reversal is 1, and x = 7 * g_3.
      const field::Goldilocks x = lde_point(index >> (u - lh), lh);
      for (std::size_t j = 0; j < m.claims.size(); ++j) {
        // At z = x the quotient has a zero denominator, which has no inverse, so the query is
        // rejected before the batch inversion.
        if (equals_base(m.claims[j].point, x)) return std::unexpected(E::OpeningPointMatchesQueryPoint{b, k, j});
        diffs.push_back(m.claims[j].point - x);
      }
    }
  }
  const std::vector<field::BinomialExtension> inverses =
      field::batch_multiplicative_inverse(std::span<const field::BinomialExtension>(diffs));

  // Keyed by log height; the pair holds the next unused power of alpha and the sum so far.
  // Matrices of equal height share an entry even across batches.
  std::map<std::size_t, std::pair<field::BinomialExtension, field::BinomialExtension>> accumulators;
  // Runs through the inverses in the order they were pushed, so the loops below must visit
  // batches, matrices and points exactly as the first pass did.
  std::size_t next_inverse = 0;
  for (std::size_t b = 0; b < batches.size(); ++b) {
    const VerifierBatch<DigestOf<Mmcs>>& batch = batches[b];
    const auto& opening = query.input_proof[b];
    if (opening.opened_values.size() != batch.matrices.size())
      return std::unexpected(E::BatchOpenedValuesCountMismatch{b, batch.matrices.size(), opening.opened_values.size()});

    std::vector<field::Dimensions> dims;
    dims.reserve(batch.matrices.size());
    std::size_t batch_log_height = 0;
    for (std::size_t k = 0; k < batch.matrices.size(); ++k) {
      const MatrixClaims& m = batch.matrices[k];
      // The width of a matrix is known here only from its first claim, so a matrix without claims
      // cannot be described to verify_batch.
      if (m.claims.empty()) return std::unexpected(E::MatrixWithoutOpeningPoints{b, k});
      const std::size_t lh = lde_log_height(m, log_blowup);
      dims.push_back({m.claims.front().values.size(), std::size_t{1} << lh});
      batch_log_height = std::max(batch_log_height, lh);
    }
    // The batch's tree is indexed by its own tallest matrix, so the index drops the low bits that
    // this matrix lacks.
    const std::size_t batch_index = batch.matrices.empty() ? 0 : index >> (u - batch_log_height);
    if (auto ok = pcs.mmcs.verify_batch(batch.commitment, dims, batch_index, opening); !ok)
      return std::unexpected(E::InputError{std::move(ok.error())});

    for (std::size_t k = 0; k < batch.matrices.size(); ++k) {
      const MatrixClaims& m = batch.matrices[k];
      const auto& row = opening.opened_values[k];
      auto [it, inserted] = accumulators.try_emplace(lde_log_height(m, log_blowup), field::BinomialExtension::one(),
                                                     field::BinomialExtension::zero());
      auto& [alpha_pow, ro] = it->second;
      for (std::size_t j = 0; j < m.claims.size(); ++j) {
        const std::vector<field::BinomialExtension>& values = m.claims[j].values;
        // dims took its width from the first claim alone; this holds every claim to the opened
        // row's width before row is indexed by column.
        if (row.size() != values.size())
          return std::unexpected(E::PointEvaluationCountMismatch{b, k, j, row.size(), values.size()});
        GQ_CHECK(next_inverse < inverses.size(), "one inverse was precomputed per opening point");
        const field::BinomialExtension d = inverses[next_inverse++];
        for (std::size_t c = 0; c < values.size(); ++c) {
          // The powers of alpha run on through the columns, points and matrices of one height
          // without restarting. Two matrices of that height with 2 and 3 columns and one point
          // each use powers 0 to 1 and then 2 to 4. The prover has to number the terms alike.
          ro += alpha_pow * ((values[c] - row[c]) * d);
          alpha_pow *= alpha;
        }
      }
    }
  }

  // A matrix of height 1 holds a constant polynomial: its quotient must vanish.
  if (auto it = accumulators.find(log_blowup); it != accumulators.end() && !it->second.second.is_zero())
    return std::unexpected(E::FinalPolyMismatch{});

  std::vector<ReducedOpening> out;
  out.reserve(accumulators.size());
  // The map sorts heights upwards; walking it backwards puts the tallest first.
  for (auto it = accumulators.rbegin(); it != accumulators.rend(); ++it) out.push_back({it->first, it->second.second});
  return out;
}

// Follows one query through the folding rounds: starts from the tallest reduced value, rebuilds
// each round's row, checks it against that round's commitment, folds it with the round's beta and
// adds the reduced value of the height just reached. `index` is changed in place, and the caller
// needs what remains of it for the final polynomial. verify_fri has already made the number of
// openings equal to the number of commitments and betas.
template <class Mmcs>
std::expected<field::BinomialExtension, FriError> verify_query_fold_chain(
    const TwoAdicPcs<Mmcs>& pcs, const FriProof<DigestOf<Mmcs>>& proof, const QueryProof<DigestOf<Mmcs>>& query,
    std::span<const field::BinomialExtension> betas, std::size_t& index, std::size_t log_global_max_height,
    std::span<const ReducedOpening> reduced) {
  using E = FriError;
  const auto& params = pcs.fri_params;
  if (reduced.empty()) return std::unexpected(E::MissingInitialReducedOpening{log_global_max_height});
  if (reduced.front().log_height != log_global_max_height)
    return std::unexpected(E::InitialReducedOpeningHeightMismatch{log_global_max_height, reduced.front().log_height});

  field::BinomialExtension folded = reduced.front().value;
  std::size_t l = log_global_max_height;
  // Entry 0 is the starting value, so the next one to be mixed in is entry 1.
  std::size_t next = 1;
  for (std::size_t r = 0; r < query.commit_phase_openings.size(); ++r) {
    const CommitPhaseOpening<DigestOf<Mmcs>>& opening = query.commit_phase_openings[r];
    const std::size_t o = opening.log_arity;
    // Limiting the arity to l as well keeps the subtraction below from wrapping.
    const std::size_t max = std::min<std::size_t>(l, params.max_log_arity);
    if (o == 0 || o > max) return std::unexpected(E::InvalidLogArity{r, o, max});
    const std::size_t arity = std::size_t{1} << o;
    if (opening.sibling_values.size() != arity - 1)
      return std::unexpected(E::SiblingValuesLengthMismatch{r, arity - 1, opening.sibling_values.size()});

    std::vector<field::BinomialExtension> row(arity);
    const std::size_t pos = index & (arity - 1);
    // The proof leaves out the queried entry, and the value folded so far takes its place, which
    // ties this round to the one before. With o = 2 and index 22 (10110), pos is 2, the siblings
    // fill places 0, 1 and 3, and the row index becomes 5.
    for (std::size_t j = 0, s = 0; j < arity; ++j) row[j] = j == pos ? folded : opening.sibling_values[s++];
    index >>= o;
    l -= o;

    const field::Dimensions dims{arity, std::size_t{1} << l};
    if (auto ok = params.mmcs.verify_batch_ext(proof.commit_phase_commits[r], std::span(&dims, 1), index,
                                               std::span(&row, 1), opening.opening_proof);
        !ok)
      return std::unexpected(E::CommitPhaseMmcsError{std::move(ok.error())});

    folded = fold_row(index, l, o, betas[r], row);
    // Heights in `reduced` are distinct and falling, so one test per round is enough. An entry
    // whose height no round lands on stays at `next` and is reported after the loop.
    if (next < reduced.size() && reduced[next].log_height == l) {
      // The factor is beta^(2^o), for example beta^4 for o = 2.
      folded += betas[r].exp_power_of_2(o) * reduced[next].value;
      ++next;
    }
  }
  const std::size_t log_final_height = params.log_blowup + params.log_final_poly_len;
  if (l != log_final_height) return std::unexpected(E::FinalFoldHeightMismatch{log_final_height, l});
  if (next < reduced.size())
    return std::unexpected(E::UnconsumedReducedOpenings{reduced[next].log_height, reduced.size() - next});
  return folded;
}

}  // namespace detail

// The shape checks come first because later steps use the counts and arities as indices and shift
// counts. Each challenge is sampled only after the data it must depend on has been observed.
template <class Mmcs, class Challenger>
std::expected<void, FriError> verify_fri(const TwoAdicPcs<Mmcs>& pcs,
                                         std::span<const VerifierBatch<DigestOf<Mmcs>>> batches,
                                         const FriProof<DigestOf<Mmcs>>& proof, Challenger& challenger) {
  using E = FriError;
  const auto& params = pcs.fri_params;
  constexpr std::size_t two_adicity = field::Goldilocks::TWO_ADICITY;

  // Without queries the final loop would not run, and nothing would link the commitments to the
  // claims.
  if (params.num_queries == 0) return std::unexpected(E::ZeroQueries{});
  // Sampled right after the claimed values, at the same place in the transcript as in
  // open_and_reduce.
  const field::BinomialExtension alpha = challenger.sample_ext_element();

  const std::size_t rounds = proof.commit_phase_commits.size();
  for (std::size_t q = 0; q < proof.query_proofs.size(); ++q) {
    const std::size_t got = proof.query_proofs[q].commit_phase_openings.size();
    if (got != rounds) return std::unexpected(E::QueryCommitPhaseOpeningsCountMismatch{q, rounds, got});
  }

  // The arities of query 0 are the proof's arities; every query's arities are range-checked the
  // same way and must then equal query 0's.
  std::vector<std::size_t> log_arities;
  for (std::size_t q = 0; q < proof.query_proofs.size(); ++q) {
    std::vector<std::size_t> got;
    got.reserve(rounds);
    for (std::size_t r = 0; r < rounds; ++r) {
      const std::size_t o = proof.query_proofs[q].commit_phase_openings[r].log_arity;
      if (o == 0 || o > params.max_log_arity) return std::unexpected(E::InvalidLogArity{r, o, params.max_log_arity});
      got.push_back(o);
    }
    if (q == 0) {
      log_arities = std::move(got);
    } else if (got != log_arities) {
      return std::unexpected(E::QueryLogAritiesMismatch{q, log_arities, std::move(got)});
    }
  }

  // The proof's arities determine the starting height: log blowup 1, final length 2^0 and arities
  // 3, 3 and 2 give 9. Saturation makes an oversized sum fail the next check instead of wrapping
  // past it.
  std::size_t log_global_max_height = detail::saturating_add(params.log_blowup, params.log_final_poly_len);
  for (std::size_t o : log_arities) log_global_max_height = detail::saturating_add(log_global_max_height, o);
  if (log_global_max_height > two_adicity)
    return std::unexpected(E::GlobalMaxHeightTooLarge{log_global_max_height, two_adicity});

  bool any_matrix = false;
  std::size_t max_lde_log_height = 0;
  for (const auto& batch : batches) {
    for (const MatrixClaims& m : batch.matrices) {
      any_matrix = true;
      max_lde_log_height = std::max(max_lde_log_height, detail::lde_log_height(m, params.log_blowup));
    }
  }
  // Ties the height implied by the arities to the committed matrices. With no matrix the
  // comparison is skipped, and the proof fails at the latest in the fold chain, which needs a
  // first reduced value.
  if (any_matrix && max_lde_log_height != log_global_max_height)
    return std::unexpected(E::GlobalMaxHeightMismatch{max_lde_log_height, log_global_max_height});

  if (proof.commit_pow_witnesses.size() != rounds)
    return std::unexpected(E::CommitPowWitnessCountMismatch{rounds, proof.commit_pow_witnesses.size()});

  std::vector<field::BinomialExtension> betas;
  betas.reserve(rounds);
  for (std::size_t r = 0; r < rounds; ++r) {
    // The commitment and its proof of work go in before beta comes out, so a round's beta depends
    // on the codeword it folds.
    detail::observe_cap(challenger, proof.commit_phase_commits[r]);
    if (!detail::pow_witness_accepted(challenger, params.commit_pow_bits, proof.commit_pow_witnesses[r]))
      return std::unexpected(E::InvalidPowWitness{});
    betas.push_back(challenger.sample_ext_element());
  }

  // The shift is in range, because log_final_poly_len is part of the height sum bounded above.
  const std::size_t final_len = std::size_t{1} << params.log_final_poly_len;
  if (proof.final_poly.size() != final_len)
    return std::unexpected(E::FinalPolyLengthMismatch{final_len, proof.final_poly.size()});
  detail::observe_ext_slice(challenger, proof.final_poly);

  if (proof.query_proofs.size() != params.num_queries)
    return std::unexpected(E::QueryProofCountMismatch{params.num_queries, proof.query_proofs.size()});
  // The arities enter the transcript before the query indices are drawn, so the indices depend on
  // them too.
  for (std::size_t o : log_arities) challenger.observe(field::Goldilocks(o));
  if (!detail::pow_witness_accepted(challenger, params.query_pow_bits, proof.query_pow_witness))
    return std::unexpected(E::InvalidPowWitness{});

  for (const QueryProof<DigestOf<Mmcs>>& query : proof.query_proofs) {
    // The per-query checks do not touch the challenger, so the indices are consecutive draws.
    std::size_t index = challenger.sample_bits(log_global_max_height);
    auto reduced = detail::verify_query_input_openings(pcs, batches, query, index, log_global_max_height, alpha);
    if (!reduced) return std::unexpected(std::move(reduced.error()));
    auto folded = detail::verify_query_fold_chain(pcs, proof, query, betas, index, log_global_max_height, *reduced);
    if (!folded) return std::unexpected(std::move(folded.error()));
    // The point of the final codeword at the remaining index.
    const field::Goldilocks x = field::Goldilocks::two_adic_generator(log_global_max_height)
                                    .exp_u64(field::reverse_bits_len(index, log_global_max_height));
    // The remaining index is reversed over the full starting height, which equals using the final
    // domain's own generator. With starting log height 5, final log height 2 and remaining index
    // 1, the reversal is 16 and x = g_5^16 = -1, the same as g_2^2.
    if (eval_final_poly_horner(proof.final_poly, x) != *folded) return std::unexpected(E::FinalPolyMismatch{});
  }
  return {};
}

template <class Mmcs, class Challenger>
std::expected<void, FriError> verify_pcs_opening(const TwoAdicPcs<Mmcs>& pcs,
                                                 std::span<const VerifierBatch<DigestOf<Mmcs>>> batches,
                                                 const FriProof<DigestOf<Mmcs>>& proof, Challenger& challenger) {
  // Same nesting as the prover's loop in open_and_reduce: batch, matrix, point. Another order
  // would give a different alpha and make valid proofs fail.
  for (const auto& batch : batches)
    for (const MatrixClaims& m : batch.matrices)
      for (const PointClaim& claim : m.claims) detail::observe_ext_slice(challenger, claim.values);
  return verify_fri(pcs, batches, proof, challenger);
}

}  // namespace gq::fri
