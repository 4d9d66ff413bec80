#pragma once
// Template definitions of verifier.h.

#include <limits>
#include <utility>

#include "air/air.h"
#include "air/logup_constraints.h"
#include "air/lookup.h"
#include "air/lookup_verification.h"
#include "air/quotient_chunks.h"
#include "air/symbolic_air_builder.h"
#include "air/verifier_folder.h"
#include "fri/periodic.h"
#include "fri/verifier.h"
#include "platform/check.h"
#include "platform/log.h"
#include "stark/air_shape.h"
#include "stark/constraint_layout.h"
#include "stark/lookup_setup.h"
#include "stark/trace_domain.h"

namespace gq::stark {

template <class Air>
std::expected<void, VerificationError> check_instance_constraints_at_zeta(
    const Air& air, std::span<const air::Lookup> lookups, const InstanceValuesAtZeta& v) {
  using Ext = field::BinomialExtension;
  const field::TwoAdicCoset domain = trace_domain(v.degree_bits);
  const Ext z = domain.vanishing_poly_at_point(v.zeta);
  if (z.c0.is_zero() && z.c1.is_zero()) return std::unexpected(VerificationError::OodPointInDomain{});
  const field::DomainSelectors<Ext> sel = domain.selectors_at_point(v.zeta);

  air::VerifierFolderInputs in;
  in.main_local = v.trace_local;
  in.main_next = v.trace_next;
  in.preprocessed_local = v.preprocessed_local;
  in.preprocessed_next = v.preprocessed_next;
  in.periodic_values = v.periodic_values;
  in.public_values = v.public_values;
  in.is_first_row = sel.is_first_row;
  in.is_last_row = sel.is_last_row;
  in.is_transition = sel.is_transition;
  in.alpha = v.alpha;
  in.permutation_local = v.permutation_local;
  in.permutation_next = v.permutation_next;
  in.permutation_challenges = v.challenges;
  in.permutation_values = v.global_sums;
  air::VerifierFolder folder(in);
  air::eval_air_with_lookups(air, folder, lookups);

  const Ext folded = folder.accumulator() * sel.inv_vanishing;
  if (folded != v.quotient) return std::unexpected(VerificationError::OodEvaluationMismatch{std::nullopt});
  return {};
}

template <class Config, class Air>
std::expected<void, BatchVerifyError> verify_batch(
    const Config& config, std::span<const Air> airs, const typename Config::Proof& proof,
    std::span<const std::vector<field::Goldilocks>> public_values, const typename Config::Common& common) {
  using Ext = field::BinomialExtension;
  using PSE = ProofShapeError;
  using Unexpected = std::unexpected<BatchVerifyError>;
  GQ_SPAN(Info, "qn_batch_stark::verifier", "verify_batch");
  typename Config::Challenger challenger = config.challenger;
  const std::size_t n = airs.size();

  // Instance counts.
  const bool counts_match = public_values.size() == n && proof.opened_values.size() == n &&
                            proof.degree_bits.size() == n && proof.global_lookup_sums.size() == n &&
                            common.lookups.size() == n &&
                            (!common.preprocessed.has_value() || common.preprocessed->instances.size() == n);
  if (!counts_match) return Unexpected(PSE{PSE::InstanceCountMismatch{}});

  if (proof.commitments.random_commitment.has_value()) {
    return Unexpected(VerificationError{VerificationError::RandomizationError{}});
  }
  for (const InstanceOpenedValues& ov : proof.opened_values) {
    if (ov.random_values.has_value())
      return Unexpected(VerificationError{VerificationError::RandomizationError{}});
  }

  // Degrees, before anything touches the transcript. Every domain a proof can ask for must fit
  // the two-adic subgroups of Goldilocks (order up to 2^32): the quotient domain and the
  // committed extension of every trace are refused here, before any of them is built.
  const std::size_t log_blowup = config.pcs.fri_params.log_blowup;
  std::vector<std::uint64_t> heights(n);
  std::vector<std::size_t> pw(n), lqd(n), qd(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t db = proof.degree_bits[i];
    if (db > 32) return Unexpected(PSE{PSE::DegreeBitsTooLarge{i, 32, db}});
    heights[i] = std::uint64_t{1} << db;
    pw[i] = common.preprocessed_width(i);
    lqd[i] = infer_log_of_constraint_degree(i, airs[i], common);
    if (lqd[i] >= 64) return Unexpected(PSE{PSE::QuotientDomainTooLarge{i, 63, lqd[i]}});
    if (db + lqd[i] > 32) return Unexpected(PSE{PSE::QuotientDomainTooLarge{i, 32, db + lqd[i]}});
    if (db + log_blowup > 32) return Unexpected(PSE{PSE::QuotientDomainTooLarge{i, 32, db + log_blowup}});
    qd[i] = std::size_t{1} << lqd[i];
  }

  if (auto aligned = air::check_lookups_aligned(common.lookups, heights); !aligned) {
    return Unexpected(BatchVerifyError(aligned.error()));
  }

  challenger.observe_lifted_value(field::Goldilocks(n));
  for (std::size_t i = 0; i < n; ++i) {
    const Air& air = airs[i];
    const InstanceOpenedValues& ov = proof.opened_values[i];
    const std::size_t w = air.width();
    if (public_values[i].size() != air.num_public_values()) {
      return Unexpected(
          PSE{PSE::PublicValuesLengthMismatch{air.num_public_values(), public_values[i].size()}});
    }
    if (ov.trace_local.size() != w)
      return Unexpected(PSE{PSE::TraceLocalWidthMismatch{i, w, ov.trace_local.size()}});
    if (main_reads_next(air)) {
      if (!ov.trace_next.has_value() || ov.trace_next->size() != w)
        return Unexpected(PSE{PSE::TraceNextMismatch{i}});
    } else if (ov.trace_next.has_value()) {
      return Unexpected(PSE{PSE::UnexpectedTraceNext{i}});
    }
    if (ov.quotient_chunks.size() != qd[i]) {
      return Unexpected(PSE{PSE::QuotientChunksCountMismatch{i, qd[i], ov.quotient_chunks.size()}});
    }
    for (const auto& chunk : ov.quotient_chunks) {
      if (chunk.size() != Ext::DIMENSION) return Unexpected(PSE{PSE::QuotientChunkDimensionMismatch{i}});
    }
    // A list the prover does not write must be absent, not present and empty: nothing observes
    // an empty list, so accepting one would give the same proof a second encoding.
    if (pw[i] == 0) {
      if (ov.preprocessed_local.has_value() || ov.preprocessed_next.has_value())
        return Unexpected(PSE{PSE::UnexpectedPreprocessedValues{i}});
    } else {
      const bool reads_next = preprocessed_reads_next(air);
      const bool local_fits = ov.preprocessed_local.has_value() && ov.preprocessed_local->size() == pw[i];
      const bool next_fits = reads_next ? ov.preprocessed_next.has_value() && ov.preprocessed_next->size() == pw[i]
                                        : !ov.preprocessed_next.has_value();
      if (!local_fits || !next_fits) return Unexpected(PSE{PSE::PreprocessedWidthMismatch{i}});
    }
    if (auto ok = air::check_terminal_presence(i, !common.lookups[i].empty(),
                                               proof.global_lookup_sums[i].has_value());
        !ok) {
      return Unexpected(BatchVerifyError(ok.error()));
    }
    // The first degree stands where the prover observes the extended degree: equal without blinding.
    challenger.observe_instance_shape(proof.degree_bits[i], proof.degree_bits[i], w, qd[i]);
  }

  challenger.observe_commitment_and_public_values(proof.commitments.main_commitment, public_values);
  {
    const std::vector<std::uint64_t> widths(pw.begin(), pw.end());
    challenger.observe_lifted_slice_and_cap(widths,
                                            common.preprocessed ? &common.preprocessed->commitment : nullptr);
  }

  const bool has_lookups = any_lookups(common.lookups);
  if (auto ok = air::check_permutation_commitment(has_lookups,
                                                  proof.commitments.permutation_commitment.has_value());
      !ok) {
    return Unexpected(BatchVerifyError(ok.error()));
  }
  const std::vector<std::vector<Ext>> challenges = sample_lookup_challenges(challenger, common.lookups);
  const auto& perm_commitment = proof.commitments.permutation_commitment;
  const Ext alpha = challenger.observe_lookup_commitment_and_sample(
      perm_commitment ? &*perm_commitment : nullptr, proof.global_lookup_sums);
  challenger.observe_cap_ref(proof.commitments.quotient_commitment);
  const Ext zeta = challenger.sample_ext_element();

  std::vector<Ext> zeta_next(n);
  for (std::size_t i = 0; i < n; ++i) zeta_next[i] = trace_domain(proof.degree_bits[i]).next_point(zeta);

  using Round = fri::VerifierBatch<fri::DigestOf<typename Config::Mmcs>>;
  std::vector<Round> rounds;
  {
    Round main_round{proof.commitments.main_commitment, {}};
    for (std::size_t i = 0; i < n; ++i) {
      const InstanceOpenedValues& ov = proof.opened_values[i];
      fri::MatrixClaims m{trace_domain(proof.degree_bits[i]), {{zeta, ov.trace_local}}};
      if (main_reads_next(airs[i])) {
        GQ_CHECK(ov.trace_next.has_value(), "checked in shape validation");
        m.claims.push_back(fri::PointClaim{zeta_next[i], *ov.trace_next});
      }
      main_round.matrices.push_back(std::move(m));
    }
    rounds.push_back(std::move(main_round));
  }

  std::vector<std::vector<field::TwoAdicCoset>> chunk_domains(n);
  {
    Round quotient_round{proof.commitments.quotient_commitment, {}};
    for (std::size_t i = 0; i < n; ++i) {
      // The degree checks above keep this domain within the two-adic subgroups.
      chunk_domains[i] = quotient_domain(proof.degree_bits[i] + lqd[i]).split_domains(qd[i]);
      if (chunk_domains[i].size() != proof.opened_values[i].quotient_chunks.size()) {
        return Unexpected(PSE{PSE::QuotientDomainsCountMismatch{i}});
      }
      for (const auto& chunk : proof.opened_values[i].quotient_chunks) {
        quotient_round.matrices.push_back(
            fri::MatrixClaims{trace_domain(proof.degree_bits[i]), {{zeta, chunk}}});
      }
    }
    rounds.push_back(std::move(quotient_round));
  }

  if (common.preprocessed.has_value()) {
    Round prep_round{common.preprocessed->commitment, {}};
    const auto& matrix_to_instance = common.preprocessed->matrix_to_instance;
    for (std::size_t k = 0; k < matrix_to_instance.size(); ++k) {
      const std::size_t inst = matrix_to_instance[k];
      GQ_CHECK(inst < n, "preprocessed matrix of an instance beyond the batch");
      const InstanceOpenedValues& ov = proof.opened_values[inst];
      if (pw[inst] == 0) return Unexpected(PSE{PSE::PreprocessedMetadataMismatch{inst}});
      if (!ov.preprocessed_local.has_value()) return Unexpected(PSE{PSE::MissingPreprocessedValues{inst}});
      const PreprocessedInstanceMeta* meta = common.preprocessed_meta(inst);
      if (meta == nullptr || meta->matrix_index != k || meta->degree_bits != proof.degree_bits[inst]) {
        return Unexpected(PSE{PSE::PreprocessedMetadataMismatch{inst}});
      }
      fri::MatrixClaims m{trace_domain(proof.degree_bits[inst]), {{zeta, *ov.preprocessed_local}}};
      if (preprocessed_reads_next(airs[inst])) {
        if (!ov.preprocessed_next.has_value()) return Unexpected(PSE{PSE::MissingPreprocessedValues{inst}});
        m.claims.push_back(fri::PointClaim{zeta_next[inst], *ov.preprocessed_next});
      }
      prep_round.matrices.push_back(std::move(m));
    }
    rounds.push_back(std::move(prep_round));
  }

  if (proof.commitments.permutation_commitment.has_value()) {
    Round perm_round{*proof.commitments.permutation_commitment, {}};
    for (std::size_t i = 0; i < n; ++i) {
      const InstanceOpenedValues& ov = proof.opened_values[i];
      if (auto ok =
              air::check_permutation_lengths(i, ov.permutation_local.size(), ov.permutation_next.size());
          !ok) {
        return Unexpected(BatchVerifyError(ok.error()));
      }
      if (ov.permutation_local.empty()) continue;
      perm_round.matrices.push_back(
          fri::MatrixClaims{trace_domain(proof.degree_bits[i]),
                            {{zeta, ov.permutation_local}, {zeta_next[i], ov.permutation_next}}});
    }
    rounds.push_back(std::move(perm_round));
  }

  if (auto opened = fri::verify_pcs_opening(config.pcs, std::span(std::as_const(rounds)), proof.opening_proof,
                                            challenger);
      !opened) {
    return Unexpected(
        VerificationError{VerificationError::InvalidOpeningArgument{std::move(opened.error())}});
  }

  for (std::size_t i = 0; i < n; ++i) {
    GQ_SPAN(Info, "qn_batch_stark::verifier", "verify constraints");
    const InstanceOpenedValues& ov = proof.opened_values[i];
    const Ext quotient = air::recompose_quotient_from_chunks(
        std::span<const field::TwoAdicCoset>(chunk_domains[i]), std::span(ov.quotient_chunks), zeta);
    const std::size_t expected_width = air::permutation_opening_width(common.lookups[i].size());
    if (auto ok = air::check_permutation_widths(i, common.lookups[i].size(), ov.permutation_local.size(),
                                                ov.permutation_next.size());
        !ok) {
      return Unexpected(BatchVerifyError(ok.error()));
    }
    std::vector<Ext> perm_local(expected_width / 2), perm_next(expected_width / 2);
    for (std::size_t k = 0; k < perm_local.size(); ++k) {
      perm_local[k] = ov.permutation_local[2 * k] + ov.permutation_local[2 * k + 1] * Ext::x();
      perm_next[k] = ov.permutation_next[2 * k] + ov.permutation_next[2 * k + 1] * Ext::x();
    }
    const std::size_t w = airs[i].width();
    std::vector<Ext> zeros_main, zeros_prep;
    std::span<const Ext> trace_next;
    if (ov.trace_next) {
      trace_next = *ov.trace_next;
    } else {
      zeros_main.assign(w, Ext::zero());
      trace_next = zeros_main;
    }
    std::span<const Ext> prep_next;
    if (ov.preprocessed_next) {
      prep_next = *ov.preprocessed_next;
    } else {
      zeros_prep.assign(pw[i], Ext::zero());
      prep_next = zeros_prep;
    }
    std::vector<Ext> sums;
    if (proof.global_lookup_sums[i]) sums.push_back(*proof.global_lookup_sums[i]);

    const std::vector<std::vector<field::Goldilocks>> periodic = airs[i].periodic_columns();
    for (const auto& col : periodic) {
      if (col.empty() || (col.size() & (col.size() - 1)) != 0) {
        return Unexpected(VerificationError{
            VerificationError::PeriodicColumn{PeriodicColumnLengthError::LengthNotPowerOfTwo{col.size()}}});
      }
      if (col.size() > heights[i]) {
        return Unexpected(VerificationError{VerificationError::PeriodicColumn{
            PeriodicColumnLengthError::LengthTooLarge{heights[i], col.size()}}});
      }
    }
    std::vector<Ext> periodic_values;
    for (const auto& col : periodic) {
      periodic_values.push_back(fri::periodic_column_at_point(trace_domain(proof.degree_bits[i]), col, zeta));
    }

    InstanceValuesAtZeta values;
    values.trace_local = ov.trace_local;
    values.trace_next = trace_next;
    if (ov.preprocessed_local) values.preprocessed_local = *ov.preprocessed_local;
    values.preprocessed_next = prep_next;
    values.permutation_local = perm_local;
    values.permutation_next = perm_next;
    values.challenges = challenges[i];
    values.global_sums = sums;
    values.periodic_values = periodic_values;
    values.public_values = public_values[i];
    values.degree_bits = proof.degree_bits[i];
    values.zeta = zeta;
    values.alpha = alpha;
    values.quotient = quotient;
    if (auto ok = check_instance_constraints_at_zeta(airs[i], common.lookups[i], values); !ok) {
      VerificationError e = std::move(ok.error());
      if (auto* m = std::get_if<VerificationError::OodEvaluationMismatch>(&e.value)) m->index = i;
      return Unexpected(BatchVerifyError(std::move(e)));
    }
  }

  if (auto sums = air::check_global_lookup_sums(proof.global_lookup_sums); !sums) {
    return Unexpected(BatchVerifyError(sums.error()));
  }
  return {};
}

}  // namespace gq::stark
