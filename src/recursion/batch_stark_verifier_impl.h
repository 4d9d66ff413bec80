/*
 * Adds the whole verification of a batch proof to a circuit builder. Shape checks run first and
 * yield per-instance sizes; these steer the transcript replay, which yields the challenges up to
 * zeta. Zeta and the opened values then become opening claims for FRI, and the same challenges and
 * domains serve to tie each instance's constraints to its quotient. The builder and the challenger
 * are shared by the steps, so the steps must keep their order: each sample depends on all that was
 * absorbed before it.
 */
#pragma once
// Template definitions of batch_stark_verifier.h.

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "air/air.h"
#include "air/lookup_verification.h"
#include "field/goldilocks.h"
#include "field/two_adic_coset.h"
#include "recursion/constraint_fold.h"
#include "recursion/periodic.h"
#include "recursion/public_inputs.h"
#include "recursion/quotient.h"
#include "stark/batch_layout.h"
#include "stark/lookup_setup.h"
#include "stark/next_row_openings.h"
#include "stark/symbolic_run.h"
#include "stark/trace_domain.h"

namespace gq::recursion {

namespace detail {

// Returns the error already wrapped, so that functions with different expected value types can all
// return it directly.
inline std::unexpected<RecursionVerificationError> shape(std::string text) {
  return std::unexpected(RecursionVerificationError::shape(std::move(text)));
}

// Observes every limb of every digest of a cap as a base value.
inline void observe_cap(CircuitBuilder& builder, CircuitChallenger& challenger, const CapTarget& cap) {
  for (const DigestTarget& d : cap) challenger.observe_slice(builder, d);
}

// Enters a number known at build time as a circuit constant. Sizes absorbed this way are fixed in
// the circuit, so a proof of another shape needs another circuit.
inline ExprId base_constant(CircuitBuilder& builder, std::uint64_t v) {
  return builder.add_const(circuit::base_value(v));
}

// What the verifier learns of one instance before it touches the transcript.
struct InstanceShape {
  // Stays 0 for an instance without preprocessed metadata.
  std::size_t preprocessed_width = 0;
  std::size_t width = 0;
  // Base-2 logarithm of the number of quotient chunks; quotient_degree holds the number itself.
  std::size_t log_quotient_degree = 0;
  std::size_t quotient_degree = 1;
  // Decides whether the main trace is also claimed at the next point, and so whether trace_next
  // must be filled or empty.
  bool reads_next = false;
  bool preprocessed_reads_next = false;
};

// Step 1: the batch's shape.
inline std::expected<void, RecursionVerificationError> check_batch_shape(
    std::size_t n, const BatchStarkProofTargets& proof, std::span<const std::vector<ExprId>> public_values,
    const CommonDataTargets& common) {
  using RVE = RecursionVerificationError;
  if (n == 0) return shape("batch-STARK verification requires at least one instance");
  // The later steps index these lists by instance number without further bounds tests, so the
  // lengths must agree before anything else is read.
  if (public_values.size() != n || proof.opened_values.size() != n || proof.degree_bits.size() != n ||
      proof.lookup_terminals.size() != n) {
    return shape(fmt::format("Mismatch between number of AIRs, instances, public values, degree bits, or lookup "
                             "terminals: {}",
                             "lookup terminal count must equal the number of AIR instances"));
  }
  if (common.lookups.size() != n) {
    return shape(fmt::format("common-data lookups length must equal number of AIR instances: expected {}, got {}", n,
                             common.lookups.size()));
  }
  if (common.preprocessed) {
    if (common.preprocessed->instances.size() != n) {
      return shape(fmt::format(
          "common-data preprocessed instance metadata length must equal number of AIR instances: expected {}, got {}", n,
          common.preprocessed->instances.size()));
    }
    // Each owner is used in opening_claims as an index into the shapes and opened values; with 3
    // instances, an entry of 3 is refused here.
    for (const std::size_t e : common.preprocessed->matrix_to_instance) {
      if (e >= n) return shape(fmt::format("common-data matrix_to_instance entry {} out of bounds for {} instances", e, n));
    }
  }
  // Presence alone is refused, even of an empty list: the steps below make no claims for random
  // values, so they would go unchecked.
  for (const InstanceOpenedValuesTargets& ov : proof.opened_values) {
    if (ov.random) return std::unexpected(RVE{RVE::RandomizationError{}});
  }
  if (proof.commitments.random) return std::unexpected(RVE{RVE::RandomizationError{}});
  return {};
}

// Step 2: every instance's shape.
template <class Air>
std::expected<std::vector<InstanceShape>, RecursionVerificationError> instance_shapes(
    std::span<const Air> airs, const BatchStarkProofTargets& proof,
    std::span<const std::vector<ExprId>> public_values, const CommonDataTargets& common) {
  using RVE = RecursionVerificationError;
  // The largest power-of-two subgroup of the field has 2^max_bits elements, which bounds both the
  // trace and the quotient domains.
  constexpr std::size_t max_bits = field::Goldilocks::TWO_ADICITY;
  const std::size_t n = airs.size();
  std::vector<InstanceShape> shapes(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Air& air = airs[i];
    const InstanceOpenedValuesTargets& ov = proof.opened_values[i];
    InstanceShape& s = shapes[i];
    if (common.preprocessed && common.preprocessed->instances[i]) s.preprocessed_width = common.preprocessed->instances[i]->width;
    s.preprocessed_reads_next = stark::preprocessed_reads_next(air);
    // A list the proof does not carry must be absent, not present and empty (as natively: an
    // empty list is observed by nothing and would give the proof a second encoding).
    const bool carries_local = s.preprocessed_width > 0;
    // Next-row values are expected only when the instance has preprocessed columns and its AIR
    // reads their next row.
    const bool carries_next = carries_local && s.preprocessed_reads_next;
    if ((ov.preprocessed_local.has_value() && !carries_local) || (ov.preprocessed_next.has_value() && !carries_next))
      return shape(fmt::format("Instance {} has preprocessed openings it does not carry", i));
    if (carries_local && !ov.preprocessed_local) return std::unexpected(RVE::missing_preprocessed_local());
    if (carries_next && !ov.preprocessed_next) return std::unexpected(RVE::missing_preprocessed_next());
    const std::size_t local_len = ov.preprocessed_local ? ov.preprocessed_local->size() : 0;
    const std::size_t next_len = ov.preprocessed_next ? ov.preprocessed_next->size() : 0;
    const std::size_t expected_next = s.preprocessed_reads_next ? s.preprocessed_width : 0;
    // Presence is settled above; this compares lengths. A width of 4 needs 4 / 4 values if the AIR
    // reads the next row and 4 / 0 otherwise.
    if (local_len != s.preprocessed_width || next_len != expected_next) {
      return shape(fmt::format("Instance has incorrect preprocessed width: expected {}, got {} / {}",
                               s.preprocessed_width, local_len, next_len));
    }
    s.width = air.width();
    s.reads_next = table_air_has_main_next_columns(air);
    const std::size_t expected_trace_next = s.reads_next ? s.width : 0;
    // Surplus values are refused as well as missing ones: an AIR of width 10 that never reads the
    // next row must come with exactly 10 / 0.
    if (ov.trace_local.size() != s.width || ov.trace_next.size() != expected_trace_next) {
      return shape(fmt::format("Instance has incorrect trace width: expected {} / {}, got {} / {}", s.width,
                               expected_trace_next, ov.trace_local.size(), ov.trace_next.size()));
    }
    if (public_values[i].size() != air.num_public_values()) {
      return shape(fmt::format("Instance {} has {} public values but its AIR declares {}", i, public_values[i].size(),
                               air.num_public_values()));
    }
    const bool declares_lookups = !stark::collect_air_lookups_by_kind(air).empty();
    // Presence must agree in both directions. A terminal without lookups would enter the final
    // zero sum with no lookup constraint behind it, and a missing one would leave its instance out
    // of that sum.
    if (declares_lookups != proof.lookup_terminals[i].has_value()) {
      return shape("Lookup terminal presence does not match the AIR's declared lookups");
    }
    // This bound must come before the subtraction from max_bits further down, which would wrap
    // around for larger values. It also keeps the later shift by degree_bits in range.
    if (proof.degree_bits[i] > max_bits) {
      return shape(fmt::format("Instance {} degree bits {} exceed the two-adicity {}", i,
                               proof.degree_bits[i], max_bits));
    }
    air::SymbolicBuilderSizes sizes = air::air_symbolic_sizes(air);
    // The width from the common data replaces the one in the AIR's own sizes, so the degree is
    // inferred for the preprocessed columns that are actually committed.
    sizes.preprocessed_width = s.preprocessed_width;
    s.log_quotient_degree = stark::infer_constraint_degree(air, sizes, common.lookups[i], 0);
    // Comparing with the remaining room avoids adding first. With a two-adicity of 32 and 30
    // degree bits, a logarithm of 2 fits and 3 is refused.
    if (s.log_quotient_degree > max_bits - proof.degree_bits[i]) {
      return shape(fmt::format("Instance {} quotient domain of log size {} exceeds the two-adicity {}", i,
                               proof.degree_bits[i] + s.log_quotient_degree, max_bits));
    }
    s.quotient_degree = std::size_t{1} << s.log_quotient_degree;
    // A logarithm of 2 asks for 4 chunks. The count comes from the AIR's constraints, not from the
    // proof, so a proof cannot choose its own quotient degree.
    if (ov.quotient_chunks.size() != s.quotient_degree) {
      return shape(fmt::format("Instance quotient chunk count mismatch: expected {}, got {}", s.quotient_degree,
                               ov.quotient_chunks.size()));
    }
    for (const auto& chunk : ov.quotient_chunks) {
      // A chunk carries one opened value for each coordinate of an extension-field element, no
      // more and no fewer.
      if (chunk.size() != circuit::ExtField::DIMENSION)
        return shape(fmt::format("Invalid quotient chunk length: expected {}", circuit::ExtField::DIMENSION));
    }
  }
  return shapes;
}

// The challenges the transcript gives up to zeta.
struct ChallengesToZeta {
  std::vector<std::vector<ExprId>> lookup_challenges;
  ExprId alpha;
  ExprId zeta;
};

// Step 3: the transcript up to zeta, in the native order: the batch's shape, the trace
// commitments with the public values, the lookup challenges, the permutation commitment with its
// terminals, alpha, the quotient commitment, zeta.
inline std::expected<ChallengesToZeta, RecursionVerificationError> observe_to_zeta(
    CircuitBuilder& builder, CircuitChallenger& challenger, const BatchStarkProofTargets& proof,
    std::span<const std::vector<ExprId>> public_values, const CommonDataTargets& common,
    std::span<const InstanceShape> shapes) {
  const std::size_t n = shapes.size();
  // The number of instances goes in first, followed by a fixed group of four values for each
  // instance. Any change of order gives different challenges from the native ones, and valid
  // proofs would then fail.
  challenger.observe_ext(builder, base_constant(builder, n));
  for (std::size_t i = 0; i < n; ++i) {
    const ExprId base_degree_bits = base_constant(builder, proof.degree_bits[i]);
    // Equal to the base degree bits because check_batch_shape has refused randomization, so the
    // domain is not extended. It is still absorbed separately, since the transcript has a place
    // for both.
    const ExprId extended_degree_bits = base_constant(builder, proof.degree_bits[i]);
    const ExprId air_width = base_constant(builder, shapes[i].width);
    const ExprId chunk_count = base_constant(builder, shapes[i].quotient_degree);
    for (const ExprId v : {extended_degree_bits, base_degree_bits, air_width, chunk_count})
      challenger.observe_ext(builder, v);
  }
  observe_cap(builder, challenger, proof.commitments.main_trace);
  // Public values go in before the first sample, so every challenge depends on them.
  for (const auto& values : public_values) challenger.observe_slice(builder, values);
  // One width is absorbed per instance, 0 included, even when the batch has no preprocessed data
  // at all.
  for (std::size_t i = 0; i < n; ++i)
    challenger.observe_ext(builder, base_constant(builder, shapes[i].preprocessed_width));
  if (common.preprocessed) observe_cap(builder, challenger, common.preprocessed->commitment);
  // The lookups decide whether challenges are drawn, while the commitment decides whether a cap is
  // absorbed. If the two disagreed, one would happen without the other, so the mismatch is refused
  // before either.
  if (stark::any_lookups(common.lookups) != proof.commitments.permutation.has_value()) {
    return shape("Mismatch between lookup commitment and lookup data");
  }
  ChallengesToZeta c;
  c.lookup_challenges = derive_lookup_challenges_circuit(builder, challenger, common.lookups);
  // The cap follows the lookup challenges because the permutation columns are computed from them.
  // The terminals go in before alpha, so they are fixed before the constraints are combined.
  if (proof.commitments.permutation) {
    observe_cap(builder, challenger, *proof.commitments.permutation);
    for (const auto& terminal : proof.lookup_terminals)
      if (terminal) challenger.observe_ext(builder, *terminal);
  }
  // Drawn after the trace and permutation commitments and before the quotient's, because the
  // quotient is computed from constraints folded with alpha.
  c.alpha = challenger.sample_ext(builder);
  observe_cap(builder, challenger, proof.commitments.quotient_chunks);
  // Drawn last, so the evaluation point is unknown until every commitment, the quotient's
  // included, is fixed.
  c.zeta = challenger.sample_ext(builder);
  return c;
}

// Holds the claims handed to FRI together with the domains behind them. Step 6 uses the same
// domains again, so the constraints are evaluated over exactly those for which the openings were
// claimed.
struct OpeningClaims {
  std::vector<OpeningRound> rounds;
  std::vector<field::TwoAdicCoset> trace_domains;
  // Per instance, the domains of its quotient chunks.
  std::vector<std::vector<field::TwoAdicCoset>> chunk_domains;
};

// Step 4: the claims of every opening batch at zeta (and zeta_next where the rows after are
// read), in the layout's order.
inline std::expected<OpeningClaims, RecursionVerificationError> opening_claims(
    CircuitBuilder& builder, const stark::BatchLayout& layout, ExprId zeta,
    const BatchStarkProofTargets& proof, const CommonDataTargets& common,
    std::span<const InstanceShape> shapes) {
  using RVE = RecursionVerificationError;
  const std::size_t n = shapes.size();
  OpeningClaims out;
  std::vector<ExprId> zeta_next;
  for (std::size_t i = 0; i < n; ++i) {
    out.trace_domains.push_back(stark::trace_domain(proof.degree_bits[i]));
    // The factor is a constant of the instance's own trace domain. All instances share zeta, but
    // instances of different heights have different next points.
    const ExtField factor = domain_next_point_factor(out.trace_domains[i].shift(), proof.degree_bits[i]);
    zeta_next.push_back(builder.mul(zeta, builder.add_const(factor)));
  }
  // Sized here and filled in the Quotient case; connect_constraints_at_zeta later reads one entry
  // per instance.
  out.chunk_domains.resize(n);
  // observe_openings_in_circuit walks the same layout, so the claims and the absorbed values
  // follow one batch order. A new kind of batch needs a case in both switches.
  for (const stark::CommittedBatch kind : layout) {
    switch (kind) {
      case stark::CommittedBatch::Main: {
        OpeningRound main{proof.commitments.main_trace, {}};
        for (std::size_t i = 0; i < n; ++i) {
          const InstanceOpenedValuesTargets& ov = proof.opened_values[i];
          MatrixOpeningTargets m{out.trace_domains[i], {{zeta, ov.trace_local}}};
          // Without this claim trace_next is empty, as instance_shapes has enforced, so no opened
          // main value is left without a claim.
          if (shapes[i].reads_next) m.points.push_back({zeta_next[i], ov.trace_next});
          main.matrices.push_back(std::move(m));
        }
        out.rounds.push_back(std::move(main));
        break;
      }
      case stark::CommittedBatch::Quotient: {
        OpeningRound quotient{proof.commitments.quotient_chunks, {}};
        for (std::size_t i = 0; i < n; ++i) {
          // The quotient domain is larger than the trace domain by the quotient degree and is
          // split into one part per chunk. With 10 degree bits and a logarithm of 2, its log size
          // is 12 and it yields four domains of log size 10.
          const field::TwoAdicCoset qd =
              field::quotient_domain(out.trace_domains[i], shapes[i].log_quotient_degree);
          out.chunk_domains[i] = qd.split_domains(shapes[i].quotient_degree);
          const auto& chunks = proof.opened_values[i].quotient_chunks;
          if (out.chunk_domains[i].size() != chunks.size())
            return shape("Quotient chunk count mismatch across domains");
          for (std::size_t j = 0; j < chunks.size(); ++j) {
            // Each chunk is a matrix of its own and is opened at zeta only, since no constraint
            // reads a quotient's next row.
            quotient.matrices.push_back(MatrixOpeningTargets{out.chunk_domains[i][j], {{zeta, chunks[j]}}});
          }
        }
        out.rounds.push_back(std::move(quotient));
        break;
      }
      case stark::CommittedBatch::Preprocessed: {
        // Reads the optional without a test: the layout is built from the presence of this data,
        // and this case relies on that.
        OpeningRound pre{common.preprocessed->commitment, {}};
        const auto& matrix_to_instance = common.preprocessed->matrix_to_instance;
        // Walks matrices, not instances, because the k-th claim has to describe the k-th matrix
        // under the commitment. With matrix_to_instance {2, 0}, the first claim takes its values
        // from instance 2.
        for (std::size_t k = 0; k < matrix_to_instance.size(); ++k) {
          const std::size_t u = matrix_to_instance[k];
          const InstanceOpenedValuesTargets& ov = proof.opened_values[u];
          if (shapes[u].preprocessed_width == 0)
            return shape("Instance has preprocessed columns with zero width");
          if (!ov.preprocessed_local) return std::unexpected(RVE::missing_preprocessed_local());
          if (shapes[u].preprocessed_reads_next && !ov.preprocessed_next)
            return std::unexpected(RVE::missing_preprocessed_next());
          const auto& meta = common.preprocessed->instances[u];
          if (!meta) return std::unexpected(RVE::missing_preprocessed_meta());
          // The metadata must name this very matrix, and its height must be the one the proof
          // states. The domain below is built from the proof's degree bits, so a difference would
          // place the claim on the wrong domain.
          if (meta->matrix_index != k || meta->degree_bits != proof.degree_bits[u])
            return shape("Preprocessed instance metadata mismatch");
          MatrixOpeningTargets m{field::natural_domain_for_height(std::size_t{1} << proof.degree_bits[u]),
                                 {{zeta, *ov.preprocessed_local}}};
          // A present next list implies that the AIR reads it, as instance_shapes has refused the
          // other case.
          if (ov.preprocessed_next) m.points.push_back({zeta_next[u], *ov.preprocessed_next});
          pre.matrices.push_back(std::move(m));
        }
        out.rounds.push_back(std::move(pre));
        break;
      }
      case stark::CommittedBatch::Permutation: {
        // As with the preprocessed data, the dereference relies on the layout listing this batch
        // only when the commitment exists.
        OpeningRound perm{*proof.commitments.permutation, {}};
        for (std::size_t i = 0; i < n; ++i) {
          const InstanceOpenedValuesTargets& ov = proof.opened_values[i];
          if (ov.permutation_local.size() != ov.permutation_next.size())
            return shape("Mismatch between the lengths of permutation local and next opened values");
          // An instance without permutation values adds no matrix, so this round may hold fewer
          // matrices than there are instances. The others are claimed at both points.
          if (ov.permutation_local.empty()) continue;
          perm.matrices.push_back(MatrixOpeningTargets{
              out.trace_domains[i], {{zeta, ov.permutation_local}, {zeta_next[i], ov.permutation_next}}});
        }
        out.rounds.push_back(std::move(perm));
        break;
      }
    }
  }
  return out;
}

// Step 6: instance i's constraints at zeta, connected with its recomposed quotient.
template <class Air>
std::expected<void, RecursionVerificationError> connect_constraints_at_zeta(
    std::size_t i, const Air& air, CircuitBuilder& builder, const BatchStarkProofTargets& proof,
    const std::vector<ExprId>& public_values, const CommonDataTargets& common, const ChallengesToZeta& c,
    const OpeningClaims& claims, BatchVerifierProbes* probes) {
  const InstanceOpenedValuesTargets& ov = proof.opened_values[i];
  // The chunks cover different parts of the quotient domain; their openings and those domains are
  // combined into the single value of the quotient at zeta.
  const ExprId quotient =
      recompose_quotient_circuit(builder, claims.chunk_domains[i], ov.quotient_chunks, c.zeta);
  const std::size_t lookups = common.lookups[i].size();
  // One column per lookup and one more for the instance: 3 lookups give 4 columns, and no lookups
  // give none rather than 1.
  const std::size_t aux_width = lookups > 0 ? lookups + 1 : 0;
  auto perm_local = unflatten_permutation_openings(builder, aux_width, ov.permutation_local);
  if (!perm_local) return std::unexpected(std::move(perm_local.error()));
  auto perm_next = unflatten_permutation_openings(builder, aux_width, ov.permutation_next);
  if (!perm_next) return std::unexpected(std::move(perm_next.error()));
  // Evaluated on this instance's own trace domain, because the row selectors and the vanishing
  // polynomial depend on its height.
  const SelectorTargets selectors = selectors_at_point_circuit(builder, claims.trace_domains[i], c.zeta);
  auto periodic = eval_periodic_columns_at_point_circuit(builder, claims.trace_domains[i],
                                                         table_air_periodic_columns(air), c.zeta);
  if (!periodic) return std::unexpected(std::move(periodic.error()));

  OpenedColumnTargets columns;
  // Two entries per lookup, as derive_lookup_challenges_circuit lays them out; the list is empty
  // for an instance without lookups.
  columns.challenges = c.lookup_challenges[i];
  columns.public_values = public_values;
  columns.permutation_local = std::move(*perm_local);
  columns.permutation_next = std::move(*perm_next);
  // Present exactly when the AIR declares lookups, which instance_shapes has checked. The
  // constraints get the same target that later enters the global sum.
  if (proof.lookup_terminals[i]) columns.permutation_values.push_back(*proof.lookup_terminals[i]);
  if (ov.preprocessed_local) columns.preprocessed_local = *ov.preprocessed_local;
  if (ov.preprocessed_next) columns.preprocessed_next = *ov.preprocessed_next;
  columns.periodic_values = std::move(*periodic);
  columns.main_local = ov.trace_local;
  columns.main_next = ov.trace_next;
  const ExprId folded =
      fold_constraints_circuit(air, builder, selectors, c.alpha, common.lookups[i], columns);
  // States folded / vanishing = quotient at zeta; with small numbers, a folded value of 12 and a
  // vanishing value of 4 need a quotient of 3. Nothing is compared while building: a wrong value
  // shows when the circuit runs.
  builder.connect(builder.mul(folded, selectors.inv_vanishing), quotient);
  // Probes record expressions that exist already, so the circuit is the same with or without them.
  if (probes) {
    probes->folded_constraints.push_back(folded);
    probes->inv_vanishing.push_back(selectors.inv_vanishing);
    probes->quotients.push_back(quotient);
  }
  return {};
}

}  // namespace detail

// The two shape steps do not touch the builder, so an error from them leaves it unchanged. A later
// error can return after expressions have been added, and the builder then holds an incomplete
// verifier that must not be used.
template <class Air>
std::expected<PathOpIds, RecursionVerificationError> verify_batch_stark_circuit(
    std::span<const Air> airs, CircuitBuilder& builder, const BatchStarkProofTargets& proof,
    std::span<const std::vector<ExprId>> public_values, const FriVerifierParams& fri_params,
    const CommonDataTargets& common, const circuit::Tip5Config& challenger_config,
    BatchVerifierProbes* probes) {
  using RVE = RecursionVerificationError;
  const std::size_t n = airs.size();

  if (auto ok = detail::check_batch_shape(n, proof, public_values, common); !ok)
    return std::unexpected(ok.error());
  const auto shapes = detail::instance_shapes(airs, proof, public_values, common);
  if (!shapes) return std::unexpected(shapes.error());

  CircuitChallenger challenger(challenger_config);
  const auto challenges = detail::observe_to_zeta(builder, challenger, proof, public_values, common, *shapes);
  if (!challenges) return std::unexpected(challenges.error());

  // The flags come from the common data and the proof's commitments. The same layout object goes
  // to the claims and to the absorption of openings, which keeps their batch order equal.
  const stark::BatchLayout layout(common.preprocessed.has_value(), proof.commitments.permutation.has_value());
  const auto claims = detail::opening_claims(builder, layout, challenges->zeta, proof, common, *shapes);
  if (!claims) return std::unexpected(claims.error());

  // Step 5: openings, FRI challenges, FRI.
  std::vector<std::size_t> chunk_counts;
  for (const auto& s : *shapes) chunk_counts.push_back(s.quotient_degree);
  // The opened values are absorbed before the FRI challenges are drawn, so the proof is committed
  // to them by the time FRI combines them.
  observe_openings_in_circuit(builder, challenger, proof.opened_values, chunk_counts, layout);
  auto fri_challenges = sample_fri_challenges_in_circuit(builder, challenger, proof.fri_proof, fri_params);
  if (!fri_challenges) return std::unexpected(RVE::builder(std::move(fri_challenges.error())));
  // The challenger is passed on with its current state, because the FRI check continues the same
  // transcript. The claims tie the opened values to the commitments; without them, step 6 would
  // hold for freely chosen values.
  auto path_ops = verify_fri_entry(builder, *fri_challenges, challenger, claims->rounds, proof.fri_proof,
                                   fri_params, probes ? &probes->fri : nullptr);
  if (!path_ops) return std::unexpected(std::move(path_ops.error()));

  if (probes) {
    probes->lookup_challenges = challenges->lookup_challenges;
    probes->alpha = challenges->alpha;
    probes->zeta = challenges->zeta;
    probes->fri_challenges = *fri_challenges;
    // Copied after the FRI step, so that samples drawn there are included.
    probes->samples.assign(challenger.samples().begin(), challenger.samples().end());
  }
  // Runs in instance order, and the probe lists are appended to, so a caller should pass empty
  // probes for entry i to belong to instance i.
  for (std::size_t i = 0; i < n; ++i) {
    if (auto ok = detail::connect_constraints_at_zeta(i, airs[i], builder, proof, public_values[i], common,
                                                      *challenges, *claims, probes);
        !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  // A single terminal may be non-zero, because one instance can send what another receives. Only
  // the sum over the batch has to vanish: 5, -2 and -3 are accepted together.
  std::vector<ExprId> terminals;
  for (const auto& t : proof.lookup_terminals)
    if (t) terminals.push_back(*t);
  connect_sum(builder, terminals);
  return std::move(*path_ops);
}

}  // namespace gq::recursion
