/*
 * Builds the circuit that checks a FRI opening proof. Challenges are sampled first; the entry
 * function then draws the query index bits from the same challenger and passes everything to the
 * main verifier. That one checks the proof's shape, prepares the values all queries share, and for
 * each query reduces the opened matrices to one value per height, folds from the tallest down and
 * connects the result to the final polynomial. Shape faults are returned as errors while building,
 * whereas wrong values end in constraints that cannot hold. Merkle paths are added only when a
 * permutation configuration is given.
 */
#include "recursion/fri_verifier.h"

#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "field/goldilocks.h"
#include "platform/check.h"
#include "platform/log.h"
#include "recursion/circuit_constants.h"
#include "recursion/fri_fold.h"
#include "recursion/mmcs_four_to_one.h"

namespace gq::recursion {

using circuit::ExtField;
using field::Goldilocks;
using RVE = RecursionVerificationError;

namespace {

// Upper bound on the index bits drawn per query, since a Goldilocks element has 64 bits. The main
// verifier later applies the tighter two-adicity bound.
constexpr std::size_t base_field_bits = 64;

std::unexpected<RVE> shape_error(FriShapeErrorKind kind, std::array<std::uint64_t, 4> values = {},
                                 std::optional<CircuitBuilderError> cause = std::nullopt) {
  return std::unexpected(RVE::fri_shape(kind, values, std::move(cause)));
}

// Compares before adding because unsigned addition wraps silently, and a wrapped sum could pass
// for a plausible height. An empty list sums to 0.
std::optional<std::size_t> checked_sum(std::span<const std::size_t> values) {
  std::size_t sum = 0;
  for (const std::size_t v : values) {
    if (sum > std::numeric_limits<std::size_t>::max() - v) return std::nullopt;
    sum += v;
  }
  return sum;
}

// Keeps digest order and, inside a digest, limb order; the regrouping cuts this flat list by
// position.
std::vector<ExprId> flatten_cap(const CapTarget& cap) {
  std::vector<ExprId> limbs;
  for (const auto& d : cap) limbs.insert(limbs.end(), d.begin(), d.end());
  return limbs;
}

std::vector<std::vector<ExprId>> regroup(CircuitBuilder& builder, const PermOpConfig& config, const CapTarget& cap) {
  const std::vector<ExprId> limbs = flatten_cap(cap);
  return chunk_commitment_digests(builder, config, limbs);
}

}  // namespace

// Entry k is the log height left after phase k: L = 10 with cum = {0, 3, 5} gives {7, 5}. No
// cumulative arity may exceed L, since the subtraction is unsigned.
std::vector<std::size_t> phase_log_heights(std::size_t log_global_max_height,
                                           std::span<const std::size_t> cumulative_log_arities) {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k + 1 < cumulative_log_arities.size(); ++k) {
    out.push_back(log_global_max_height - cumulative_log_arities[k + 1]);
  }
  return out;
}

// Coefficients are ordered constant term first and consumed from the end, so {c0, c1, c2} becomes
// ((c2 x) + c1) x + c0. The zero fills the slot that horner_acc subtracts.
ExprId eval_final_poly_circuit(CircuitBuilder& builder, std::span<const ExprId> coefficients, ExprId x) {
  GQ_CHECK(!coefficients.empty(), "we should have at least a constant polynomial");
  if (coefficients.size() == 1) return coefficients.front();
  const ExprId zero = builder.add_const(ExtField::zero());
  ExprId acc = zero;
  for (std::size_t k = coefficients.size(); k-- > 0;) acc = builder.horner_acc(acc, x, coefficients[k], zero);
  return acc;
}

// Entry i is g_n^(2^i), so a product of selected entries gives g_n raised to an exponent written
// in bits.
std::vector<ExprId> two_adic_generator_squares(CircuitBuilder& builder, std::size_t n) {
  GQ_CHECK(n <= Goldilocks::TWO_ADICITY, "assertion failed: bits <= Self::TWO_ADICITY");
  return powers_by_squaring_constants(builder, Goldilocks::two_adic_generator(n), n);
}

// Converts a commitment's flat base limbs into the digests the Merkle circuits compare with.
// Unless the base and extension rates are equal, two limbs are packed into one extension element;
// for example, 8 limbs become 4 elements, or 2 digests when a digest has 2 elements.
std::vector<std::vector<ExprId>> chunk_commitment_digests(CircuitBuilder& builder, const PermOpConfig& config,
                                                          std::span<const ExprId> limbs) {
  const std::size_t d = circuit::rate_base(config) / circuit::rate_ext(config);
  std::vector<ExprId> values;
  if (d == 1) {
    values.assign(limbs.begin(), limbs.end());
  } else {
    const ExprId zero = builder.add_const(ExtField::zero());
    std::vector<ExprId> padded(limbs.begin(), limbs.end());
    while (padded.size() % 2 != 0) padded.push_back(zero);
    values = limbs_to_extension_circuit(builder, padded, 2);
  }
  // The digest length has to follow the same four-to-one test that later selects the Merkle
  // verifier, or the two would disagree on where a digest ends.
  const std::size_t chunk = circuit::supports_four_to_one_mmcs(config) ? four_to_one_digest_len(config)
                                                                       : circuit::digest_ext(config);
  GQ_CHECK(chunk != 0, "chunk size must be non-zero");
  std::vector<std::vector<ExprId>> out;
  for (std::size_t i = 0; i < values.size(); i += chunk) {
    out.emplace_back(values.begin() + i, values.begin() + std::min(values.size(), i + chunk));
  }
  return out;
}

// Returns alpha followed by one beta per phase, the layout verify_fri_entry slices. The order of
// observing and sampling is part of the protocol: if it differs from the prover's transcript,
// every later challenge changes. The challenger is left ready for drawing the query indices.
std::expected<std::vector<ExprId>, CircuitBuilderError> sample_fri_challenges_in_circuit(
    CircuitBuilder& builder, CircuitChallenger& challenger, const FriProofTargets& proof,
    const FriVerifierParams& params) {
  std::vector<ExprId> out;
  out.push_back(challenger.sample_ext(builder));
  // Taking the smaller count keeps the loop inside both lists; a mismatch is reported later. With
  // 3 commitments and 2 witnesses, 3 challenges come back where 4 are expected, and
  // verify_fri_entry refuses them.
  const std::size_t phases = std::min(proof.commit_phase_commits.size(), proof.commit_pow_witnesses.size());
  for (std::size_t k = 0; k < phases; ++k) {
    // The commitment and its proof of work enter the transcript before beta is drawn, so beta
    // depends on both.
    for (const auto& digest : proof.commit_phase_commits[k]) challenger.observe_slice(builder, digest);
    if (auto ok = challenger.check_witness(builder, params.commit_pow_bits, proof.commit_pow_witnesses[k]); !ok)
      return std::unexpected(std::move(ok.error()));
    out.push_back(challenger.sample_ext(builder));
  }
  // The final polynomial and the arity schedule are absorbed before the query proof of work, so
  // the indices drawn afterwards depend on them too.
  for (const ExprId c : proof.final_poly) challenger.observe_ext(builder, c);
  for (const std::size_t la : proof.log_arities) {
    // Arities are fixed numbers of the circuit, hence constants and not inputs.
    challenger.observe(builder, builder.add_const(circuit::base_value(la)));
  }
  if (auto ok = challenger.check_witness(builder, params.query_pow_bits, proof.query_pow_witness); !ok)
    return std::unexpected(std::move(ok.error()));
  return out;
}

// Expects the challenger as sample_fri_challenges_in_circuit leaves it. L is computed from the
// parameters, which ties down the final polynomial: arities {3, 2}, log_final_poly_len 4 and
// log_blowup 1 give L = 10, and the main verifier then requires 2^(10 - 5 - 1) = 16 coefficients.
std::expected<PathOpIds, RVE> verify_fri_entry(CircuitBuilder& builder, std::span<const ExprId> challenges,
                                               CircuitChallenger& challenger, std::span<const OpeningRound> rounds,
                                               const FriProofTargets& proof, const FriVerifierParams& params,
                                               FriProbes* probes) {
  const std::size_t q = proof.query_proofs.size();
  const std::size_t n = proof.commit_phase_commits.size();
  // A minimum, not an exact count: additional queries are accepted and verified like the rest.
  if (q < params.num_queries) {
    return shape_error(FriShapeErrorKind::TooFewQueries, {q, params.num_queries});
  }
  // One alpha and n betas are needed, otherwise the slice below would run past the end. Surplus
  // challenges are ignored.
  if (challenges.size() <= n) {
    return shape_error(FriShapeErrorKind::ChallengesTooShort, {n + 1, challenges.size()});
  }
  const auto arity_sum = checked_sum(proof.log_arities);
  if (!arity_sum) return std::unexpected(RVE::log_arity_sum_overflow());
  std::size_t big_l = *arity_sum;
  for (const std::size_t add : {params.log_final_poly_len, params.log_blowup}) {
    if (big_l > std::numeric_limits<std::size_t>::max() - add) return std::unexpected(RVE::log_max_height_overflow());
    big_l += add;
  }
  if (big_l > base_field_bits) {
    return shape_error(FriShapeErrorKind::LogMaxHeightAboveFieldBits, {big_l, base_field_bits});
  }
  std::vector<std::vector<ExprId>> index_bits;
  for (std::size_t p = 0; p < q; ++p) {
    // Each draw advances the challenger, so the bits must be taken in query order.
    auto bits = challenger.sample_bits(builder, big_l);
    if (!bits) return std::unexpected(RVE::builder(std::move(bits.error())));
    index_bits.push_back(std::move(*bits));
  }
  return verify_fri_circuit(builder, proof, challenges[0], challenges.subspan(1, n), index_bits, rounds,
                            params.log_blowup, params, probes);
}

// Takes L from the length of the index bits and derives the final polynomial's length from it. The
// count checks come first because the later loops index the lists by phase and query without
// further tests. The returned ids run query by query, input batches before fold phases.
std::expected<PathOpIds, RVE> verify_fri_circuit(CircuitBuilder& builder, const FriProofTargets& proof, ExprId alpha,
                                                 std::span<const ExprId> betas,
                                                 std::span<const std::vector<ExprId>> index_bits_per_query,
                                                 std::span<const OpeningRound> rounds, std::size_t log_blowup,
                                                 const FriVerifierParams& params, FriProbes* probes) {
  const std::size_t n = betas.size();
  const std::size_t q = proof.query_proofs.size();
  const auto v_sum = checked_sum(proof.log_arities);
  if (!v_sum) return std::unexpected(RVE::log_arity_sum_overflow());
  const std::size_t v = *v_sum;
  GQ_EVENT(Debug, "qn_recursion::pcs::fri::verifier",
           "verify_fri_circuit: num_phases={}, num_queries={}, log_blowup={}, log_arities={}", n, q, log_blowup,
           proof.log_arities);
  if (proof.commit_phase_commits.size() != n) {
    return shape_error(FriShapeErrorKind::BetasCountMismatch, {n, proof.commit_phase_commits.size()});
  }
  if (proof.commit_pow_witnesses.size() != n) {
    return shape_error(FriShapeErrorKind::PowWitnessCountMismatch, {n, proof.commit_pow_witnesses.size()});
  }
  if (proof.log_arities.size() != n) {
    return shape_error(FriShapeErrorKind::LogAritiesCountMismatch, {n, proof.log_arities.size()});
  }
  if (index_bits_per_query.size() != q) {
    return shape_error(FriShapeErrorKind::IndexBitsPerQueryCountMismatch, {q, index_bits_per_query.size()});
  }
  // Has to precede the front() call below, which needs a nonempty list.
  if (q == 0) return shape_error(FriShapeErrorKind::NoQueries);
  const std::size_t big_l = index_bits_per_query.front().size();
  for (const auto& bits : index_bits_per_query) {
    if (bits.size() != big_l) return shape_error(FriShapeErrorKind::IndexBitsPerQueryLengthsDiffer);
  }
  if (n == 0) return shape_error(FriShapeErrorKind::NoFoldPhases);
  for (std::size_t p = 0; p < q; ++p) {
    const auto& openings = proof.query_proofs[p].commit_phase_openings;
    if (openings.size() != n) {
      return shape_error(FriShapeErrorKind::QueryOpeningCountMismatch, {p, n, openings.size()});
    }
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t la = proof.log_arities[k];
      if (la == 0) return shape_error(FriShapeErrorKind::ZeroLogArity, {p, k});
      if (openings[k].log_arity != la) {
        return shape_error(FriShapeErrorKind::LogArityMismatch, {p, k, la, openings[k].log_arity});
      }
      // Shifting a 64-bit value by 64 or more is undefined. At the limit of 63 the coefficient
      // count (2^63 - 1) * 2 still fits.
      if (la > 63) return shape_error(FriShapeErrorKind::LogArityNotUsizePower, {la});
      // Siblings arrive as base coefficients, two per extension element: la = 3 means 7 siblings
      // and 14 values.
      const std::size_t expected = ((std::size_t{1} << la) - 1) * 2;
      if (openings[k].sibling_values.size() != expected) {
        return shape_error(FriShapeErrorKind::SiblingCountMismatch,
                           {p, k, expected, openings[k].sibling_values.size()});
      }
    }
  }
  // Tested in two steps so that neither subtraction can wrap.
  if (big_l < v || big_l - v < log_blowup) {
    return shape_error(FriShapeErrorKind::LogMaxHeightTooSmall);
  }
  const std::size_t log_final = big_l - v - log_blowup;
  if (log_final >= 64) return shape_error(FriShapeErrorKind::FinalPolyLogLengthNotUsizePower, {log_final});
  if (proof.final_poly.size() != (std::size_t{1} << log_final)) {
    return shape_error(FriShapeErrorKind::FinalPolyLengthMismatch,
                       {log_final, std::size_t{1} << log_final, proof.final_poly.size()});
  }
  // cum[k] counts the index bits consumed before phase k. It has n + 1 entries, the last equal to
  // v.
  std::vector<std::size_t> cum{0};
  for (const std::size_t la : proof.log_arities) {
    if (cum.back() > std::numeric_limits<std::size_t>::max() - la)
      return shape_error(FriShapeErrorKind::CumulativeLogArityOverflow);
    cum.push_back(cum.back() + la);
  }
  // Query points need a two-adic generator of order 2^L.
  if (big_l > Goldilocks::TWO_ADICITY) {
    return shape_error(FriShapeErrorKind::LogMaxHeightAboveTwoAdicity, {big_l, Goldilocks::TWO_ADICITY});
  }

  const std::vector<std::size_t> heights = phase_log_heights(big_l, cum);
  if (params.permutation_config) {
    // A phase folding to height 0 would leave its row bound by no Merkle path.
    for (std::size_t k = 0; k < n; ++k) {
      if (heights[k] == 0) {
        return shape_error(FriShapeErrorKind::PhaseFoldsToHeightZero, {k});
      }
    }
  }
  std::vector<ExprId> roll_in_coefficients;
  // beta^(2^la) by repeated squaring. It does not depend on the query, so it is built once, as are
  // the generator squares and regrouped digests below.
  for (std::size_t k = 0; k < n; ++k) roll_in_coefficients.push_back(square_times(builder, betas[k], proof.log_arities[k]));
  const std::vector<ExprId> squares = two_adic_generator_squares(builder, big_l);
  std::vector<std::vector<std::vector<ExprId>>> round_digests, phase_digests;
  if (params.permutation_config) {
    for (const OpeningRound& r : rounds) round_digests.push_back(regroup(builder, *params.permutation_config, r.commitment));
    for (const CapTarget& c : proof.commit_phase_commits)
      phase_digests.push_back(regroup(builder, *params.permutation_config, c));
  }
  const ExprId zero = builder.add_const(ExtField::zero());
  PathOpIds result;

  for (std::size_t p = 0; p < q; ++p) {
    const std::vector<ExprId>& bits = index_bits_per_query[p];
    const QueryProofTargets& query = proof.query_proofs[p];
    auto input = verify_fri_query_circuit(builder, big_l, bits, alpha, log_blowup, rounds, query.input_proof,
                                          params.permutation_config, round_digests);
    if (!input) return std::unexpected(std::move(input.error()));
    result.insert(result.end(), input->path_ops.begin(), input->path_ops.end());
    const auto& reduced = input->reduced_openings;
    // The openings come tallest first, and the fold chain starts from the first, so it must sit at
    // the full height L.
    if (reduced.empty()) return shape_error(FriShapeErrorKind::NoReducedOpenings);
    if (reduced.front().log_height != big_l) {
      return shape_error(FriShapeErrorKind::FirstReducedOpeningHeight, {big_l, reduced.front().log_height});
    }
    ExprId current = reduced.front().value;

    std::vector<std::vector<ExprId>> siblings;
    for (const auto& opening : query.commit_phase_openings) {
      std::vector<ExprId> values;
      for (std::size_t i = 0; i + 1 < opening.sibling_values.size(); i += 2) {
        // Two consecutive base coefficients form one sibling; the shape check has already made
        // their number even.
        values.push_back(recompose_ext_from_coeffs(builder, opening.sibling_values[i], opening.sibling_values[i + 1]));
      }
      siblings.push_back(std::move(values));
    }
    if (siblings.size() != n) {
      return shape_error(FriShapeErrorKind::CommitPhaseOpeningsCountMismatch, {n, siblings.size()});
    }

    std::vector<std::optional<RollIn>> roll_ins(n);
    for (std::size_t i = 1; i < reduced.size(); ++i) {
      // Heights fall strictly, because zero arities were rejected, so at most one phase matches.
      // With heights {7, 5}, an opening at 5 is added after phase 1.
      const auto it = std::find(heights.begin(), heights.end(), reduced[i].log_height);
      if (it == heights.end()) {
        // No phase ends at this height, so the value cannot enter the chain; forcing it to zero
        // keeps it from going unchecked.
        builder.connect(reduced[i].value, zero);
        continue;
      }
      const std::size_t k = static_cast<std::size_t>(it - heights.begin());
      if (roll_ins[k]) {
        return shape_error(FriShapeErrorKind::DuplicateRollIn, {k, reduced[i].log_height});
      }
      roll_ins[k] = RollIn{reduced[i].value, roll_in_coefficients[k]};
    }

    const ExprId x_final = final_query_point_circuit(builder, bits, v, squares);
    const ExprId final_eval = eval_final_poly_circuit(builder, proof.final_poly, x_final);
    FriQueryProbe probe;
    if (probes) {
      probe.index_bits = bits;
      probe.reduced_openings = reduced;
      probe.final_eval = final_eval;
    }

    // Without a permutation configuration only the arithmetic is built, so the probe receives the
    // end of the chain and not one value per phase.
    if (!params.permutation_config) {
      std::vector<FoldPhase> phases;
      for (std::size_t k = 0; k < n; ++k) phases.push_back(FoldPhase{siblings[k], betas[k], roll_ins[k]});
      current = fold_chain_circuit(builder, current, bits, phases, proof.log_arities, cum);
      if (probes) probe.folded.push_back(current);
    } else {
      const PermOpConfig& config = *params.permutation_config;
      const std::vector<ExprId> points = fold_points_circuit(builder, bits, cum);
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t la = proof.log_arities[k];
        // The same row ids go to the Merkle check and to the fold. As the row contains the current
        // value, the check also ties the previous phase's result to this phase's commitment.
        const std::vector<ExprId> row =
            assemble_fold_row_circuit(builder, current, siblings[k], std::span(bits).subspan(cum[k], la), la);
        // A phase commits to a single matrix with one row per fold: 2^la values wide and 2^h_k
        // rows high.
        const field::Dimensions dims{std::size_t{1} << la, std::size_t{1} << heights[k]};
        const std::vector<std::vector<ExprId>> rows{row};
        // The leaf index is I >> cum[k + 1], which leaves h_k bits. With L = 10 and cum = {0, 3,
        // 5}, phase 0 uses bits 3 to 9.
        const auto phase_bits = std::span(bits).subspan(cum[k + 1]);
        auto ids = circuit::supports_four_to_one_mmcs(config)
                       ? verify_mmcs_commit_phase_circuit(builder, config, phase_digests[k], std::span(&dims, 1),
                                                          phase_bits, rows)
                       : verify_commit_phase_paths_circuit(builder, config, phase_digests[k], std::span(&dims, 1),
                                                           phase_bits, rows);
        if (!ids) {
          return shape_error(FriShapeErrorKind::CommitPhaseMmcs, {p, k}, std::move(ids.error()));
        }
        result.insert(result.end(), ids->begin(), ids->end());
        // Folding comes after the Merkle check and adds the roll-in, so the next row holds the
        // value with the roll-in included.
        current = fold_row_circuit(builder, current, siblings[k], betas[k], bits, cum[k], la, roll_ins[k], &row,
                                   points[k]);
        if (probes) probe.folded.push_back(current);
      }
    }
    // The low-degree test itself: folding must land on the final polynomial's value at the query's
    // last point.
    builder.connect(current, final_eval);
    if (probes) probes->queries.push_back(std::move(probe));
  }
  return result;
}

// Reduces one query's opened rows to a value per height, the sum of alpha^t (p_t(z) - p_t(x)) / (z
// - x) over all columns and points at that height. It constrains the index bits, derives a query
// point per height, checks each batch against its commitment if configured, and accumulates across
// batches.
std::expected<QueryInputResult, RVE> verify_fri_query_circuit(
    CircuitBuilder& builder, std::size_t log_global_max_height, std::span<const ExprId> index_bits, ExprId alpha,
    std::size_t log_blowup, std::span<const OpeningRound> rounds, std::span<const BatchOpeningTargets> batches,
    const std::optional<PermOpConfig>& permutation_config,
    std::span<const std::vector<std::vector<ExprId>>> round_digests) {
  const std::size_t big_l = log_global_max_height;
  // Every select on these bits, here and in the fold functions, relies on them being 0 or 1.
  for (const ExprId bit : index_bits) builder.connect(bit, builder.bool_check(bit));
  if (index_bits.size() != big_l) {
    return shape_error(FriShapeErrorKind::IndexBitsLengthMismatch, {big_l, index_bits.size()});
  }

  // Log heights of every matrix, checked largest first.
  std::vector<std::vector<std::size_t>> matrix_heights(rounds.size());
  // Descending order makes the error name the tallest offending matrix and puts the top height
  // first for the point chain below.
  std::set<std::size_t, std::greater<>> distinct;
  for (std::size_t b = 0; b < rounds.size(); ++b) {
    for (const MatrixOpeningTargets& m : rounds[b].matrices) {
      const std::size_t size = m.domain.log_size();
      if (size > std::numeric_limits<std::size_t>::max() - log_blowup)
        return shape_error(FriShapeErrorKind::MatrixLogHeightOverflow);
      // Committed matrices are taller than their domains by the blowup factor, so logs add.
      matrix_heights[b].push_back(size + log_blowup);
      distinct.insert(size + log_blowup);
    }
  }
  for (const std::size_t h : distinct) {
    // A taller matrix would need more index bits than the query has, and the offsets L - h below
    // would wrap.
    if (h > big_l) return shape_error(FriShapeErrorKind::MatrixLogHeightAboveQueryHeight, {h, big_l});
    if (h >= 64) return shape_error(FriShapeErrorKind::MatrixLogHeightNotUsizePower, {h});
  }

  // Query points x_h = 7 g_h^bitrev_h(I >> (L - h)), one chain for all heights.
  const ExprId one = builder.add_const(ExtField::one());
  const ExprId seven = builder.add_const(ExtField(Goldilocks::generator()));
  std::map<std::size_t, ExprId> points;
  if (!distinct.empty()) {
    const std::size_t top = *distinct.begin();
    const std::vector<ExprId> squares = two_adic_generator_squares(builder, top);
    ExprId acc = one;
    // At height 0 the exponent has no bits, so the point is the shift alone.
    if (distinct.contains(0)) points[0] = seven;
    for (std::size_t j = 0; j < top; ++j) {
      acc = builder.mul(acc, builder.select(index_bits[big_l - 1 - j], squares[j], one));
      // acc is built on the generator of the top height, so a lower height h needs top - h
      // squarings. With L = top = 3, h = 1 and I = 4, acc is g_3 after one step, two squarings
      // give g_3^4 = -1, and the point is -7.
      if (j + 1 < top && distinct.contains(j + 1)) {
        points[j + 1] = builder.mul(seven, square_times(builder, acc, top - (j + 1)));
      }
    }
    points[top] = builder.mul(seven, acc);
  }

  // The batches are indexed by round from here on.
  if (batches.size() != rounds.size()) return shape_error(FriShapeErrorKind::OpenedBatchCountMismatch);

  // State per height: the first power of alpha not yet used, and the sum so far. It outlives a
  // round, so matrices of equal height in different batches get distinct powers.
  struct Accumulator {
    ExprId alpha_power;
    ExprId reduced;
  };
  std::map<std::size_t, Accumulator> accumulators;
  const ExprId zero = builder.add_const(ExtField::zero());
  QueryInputResult result;

  for (std::size_t b = 0; b < rounds.size(); ++b) {
    const OpeningRound& round = rounds[b];
    const BatchOpeningTargets& batch = batches[b];
    if (permutation_config) {
      std::vector<field::Dimensions> dims;
      std::size_t batch_height = 0;
      for (const std::size_t h : matrix_heights[b]) {
        dims.push_back({0, std::size_t{1} << h});
        batch_height = std::max(batch_height, h);
      }
      // Digests prepared by the caller are used when given, which avoids repeating the packing for
      // each query.
      const std::vector<std::vector<ExprId>> regrouped =
          round_digests.empty() ? regroup(builder, *permutation_config, round.commitment) : round_digests[b];
      // The batch's tallest matrix is opened at row I >> (L - its log height): the top index bits.
      const auto batch_bits = index_bits.subspan(big_l - batch_height);
      auto ids = circuit::supports_four_to_one_mmcs(*permutation_config)
                     ? verify_mmcs_batch_circuit(builder, *permutation_config, regrouped, dims, batch_bits,
                                                 batch.opened_values)
                     : verify_batch_openings_paths_circuit(builder, *permutation_config, regrouped, dims, batch_bits,
                                                           batch.opened_values);
      if (!ids) {
        return shape_error(FriShapeErrorKind::BatchMmcs, {b}, std::move(ids.error()));
      }
      result.path_ops.insert(result.path_ops.end(), ids->begin(), ids->end());
    }
    if (batch.opened_values.size() != round.matrices.size()) {
      return shape_error(FriShapeErrorKind::BatchOpenedValuesCountMismatch, {b});
    }
    for (std::size_t m = 0; m < round.matrices.size(); ++m) {
      for (const OpeningPointTargets& pt : round.matrices[m].points) {
        // Column t of the opened row is paired with claimed value t, so both lists must have the
        // same length.
        if (pt.values.size() != batch.opened_values[m].size()) {
          return shape_error(FriShapeErrorKind::BatchOpenedColumnsMismatch, {b, m});
        }
      }
    }

    // Keyed by height and point, since x depends on the height; matrices opened at the same point
    // share one division. Both caches last for one round.
    std::map<std::pair<std::size_t, ExprId>, ExprId> inverse_cache;
    std::map<std::size_t, ExprId> alpha_powers;
    auto inverse_denominator = [&](std::size_t h, ExprId z) {
      auto [it, inserted] = inverse_cache.try_emplace({h, z});
      if (inserted) it->second = builder.div(one, builder.sub(z, points.at(h)));
      return it->second;
    };
    auto alpha_power = [&](std::size_t e) {
      auto [it, inserted] = alpha_powers.try_emplace(e);
      if (inserted) it->second = exp_u64_circuit(builder, alpha, e);
      return it->second;
    };
    // Horner over the columns, last first: sum_t alpha^t (p_t(z) - p_t(x)).
    auto horner = [&](ExprId start, std::span<const ExprId> claimed, std::span<const ExprId> opened) {
      ExprId s = start;
      for (std::size_t c = claimed.size(); c-- > 0;) s = builder.horner_acc(s, alpha, claimed[c], opened[c]);
      return s;
    };

    std::map<std::size_t, std::vector<std::size_t>> groups;
    // Members keep their order within the batch, which fixes the powers of alpha they receive.
    for (std::size_t m = 0; m < round.matrices.size(); ++m) groups[matrix_heights[b][m]].push_back(m);
    for (const auto& [h, members] : groups) {
      auto [it, inserted] = accumulators.try_emplace(h, Accumulator{one, zero});
      Accumulator& acc = it->second;
      // When every matrix of the group has one opening point and it is the same expression, a
      // single Horner chain and one inverse cover them all. An equal point under another id merely
      // takes the general branch, with the same result.
      bool shared = true;
      const ExprId first_point = round.matrices[members.front()].points.empty()
                                     ? ExprId{}
                                     : round.matrices[members.front()].points.front().point;
      for (const std::size_t m : members) {
        const auto& pts = round.matrices[m].points;
        if (pts.size() != 1 || pts.front().point != first_point) shared = false;
      }
      if (shared) {
        const ExprId z = first_point;
        ExprId s = zero;
        std::size_t columns = 0;
        // Running backwards gives the first matrix the lowest powers. With 2 and 3 columns, the
        // first uses alpha^0 and alpha^1, the second alpha^2 to alpha^4, and the height's next
        // power advances by alpha^5.
        for (std::size_t i = members.size(); i-- > 0;) {
          const std::size_t m = members[i];
          s = horner(s, round.matrices[m].points.front().values, batch.opened_values[m]);
          columns += batch.opened_values[m].size();
        }
        acc.reduced = builder.mul_add(builder.mul(acc.alpha_power, inverse_denominator(h, z)), s, acc.reduced);
        acc.alpha_power = builder.mul(acc.alpha_power, alpha_power(columns));
      } else {
        // Here each pair of matrix and point is summed separately and advances the power by its
        // column count, the same numbering as in the shared branch.
        for (const std::size_t m : members) {
          for (const OpeningPointTargets& pt : round.matrices[m].points) {
            if (pt.values.empty()) continue;
            const ExprId s = horner(zero, pt.values, batch.opened_values[m]);
            acc.reduced =
                builder.mul_add(builder.mul(acc.alpha_power, s), inverse_denominator(h, pt.point), acc.reduced);
            acc.alpha_power = builder.mul(acc.alpha_power, alpha_power(pt.values.size()));
          }
        }
      }
    }
    // A matrix of one row per blowup holds a constant polynomial: its quotient must vanish.
    if (auto it = accumulators.find(log_blowup); it != accumulators.end()) builder.connect(it->second.reduced, zero);
  }

  // The map is ascending, so reverse iteration yields the tallest first, as verify_fri_circuit
  // requires of the first entry.
  for (auto it = accumulators.rbegin(); it != accumulators.rend(); ++it) {
    result.reduced_openings.push_back({it->first, it->second.reduced});
  }
  return result;
}

}  // namespace gq::recursion
