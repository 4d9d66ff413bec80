#pragma once
// Template definitions of prover.h.

#include <algorithm>
#include <utility>

#include "air/air.h"
#include "air/lookup.h"
#include "air/lookup_permutation_trace.h"
#include "field/log2.h"
#include "field/parallel_dft.h"
#include "fri/two_adic_pcs.h"
#include "hash/merkle_hasher.h"
#include "platform/check_format.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "stark/air_shape.h"
#include "stark/lookup_columns.h"
#include "stark/lookup_setup.h"
#include "stark/quotient.h"
#include "stark/trace_domain.h"

namespace gq::stark {
template <class Config, class Air>
typename Config::Proof prove_batch(const Config& config, std::span<const ProverInstance<Air>> instances,
                                   const typename Config::Common& common) {
  using Ext = field::BinomialExtension;
  using Matrix = field::RowMajorMatrix<field::Goldilocks>;
  GQ_SPAN(Info, "qn_batch_stark::prover", "prove_batch");
  typename Config::Challenger challenger = config.challenger;
  const std::size_t n = instances.size();

  // Heights and degrees; blinding is off, so the extended degree bits equal the degree bits.
  std::vector<std::size_t> degree_bits(n);
  std::vector<std::uint64_t> heights(n);
  for (std::size_t i = 0; i < n; ++i) {
    heights[i] = instances[i].trace->height();
    degree_bits[i] = field::log2_strict(heights[i]);
    GQ_CHECK(degree_bits[i] <= 32, "assertion failed: bits <= Self::TWO_ADICITY");
  }

  // Also aborts, naming both counts, unless the common data holds one lookup list per instance.
  if (auto aligned = air::check_lookups_aligned(common.lookups, heights); !aligned) {
    platform::invariant_failed("LogUp multiplicity height-bound violated: {}",
                               error_message(aligned.error()));
  }

  std::vector<std::size_t> log_qd(n);
  std::vector<std::size_t> pw(n);
  for (std::size_t i = 0; i < n; ++i) {
    log_qd[i] = infer_log_of_constraint_degree(i, *instances[i].air, common);
    pw[i] = common.preprocessed_width(i);
  }

  // Batch shape: the extended degree bits stand first; blinding is off, so they equal the degree bits.
  challenger.observe_lifted_value(field::Goldilocks(n));
  for (std::size_t i = 0; i < n; ++i) {
    challenger.observe_instance_shape(degree_bits[i], degree_bits[i], instances[i].air->width(),
                                      std::uint64_t{1} << log_qd[i]);
  }

  // Whether no extension of the traces is ever held: every trace handed over, all of one height,
  // and a Merkle scheme that hashes rows a band of columns at a time.
  const bool streamed = [&] {
    if constexpr (hash::StreamingMerkleHasher<typename Config::Mmcs::Hasher>) {
      for (const auto& inst : instances)
        if (inst.consumable_trace == nullptr || inst.consumable_trace != inst.trace) return false;
      return n > 0 && std::all_of(heights.begin(), heights.end(), [&](std::uint64_t h) { return h == heights[0]; });
    } else {
      return false;
    }
  }();

  // Main commitment: each trace is extended straight from the caller's matrix, which the
  // permutation traces read again afterwards; no copy of it is made. Streamed, no extension is
  // held at all, and each trace turns into its coefficients as it is committed, but for the
  // columns its lookups read (turned once the permutation trace is built).
  std::vector<std::vector<std::size_t>> lookup_columns(n);
  if (streamed)
    for (std::size_t i = 0; i < n; ++i) lookup_columns[i] = main_columns_read(common.lookups[i]);
  auto [main_cap, main_data] = [&] {
    if constexpr (hash::StreamingMerkleHasher<typename Config::Mmcs::Hasher>) {
      if (streamed) {
        GQ_SPAN(Debug, "qn_batch_stark::prover", "commit main traces streamed");
        std::vector<field::MatrixViewMut<field::Goldilocks>> views;
        for (const auto& inst : instances) views.push_back(inst.consumable_trace->as_view_mut());
        return fri::commit_traces_streamed_to_coefficients(
            config.pcs, std::span<const field::MatrixViewMut<field::Goldilocks>>(views),
            std::span<const std::vector<std::size_t>>(lookup_columns));
      }
    }
    std::vector<Matrix> ldes;
    {
      GQ_SPAN(Debug, "qn_batch_stark::prover", "extend main traces");
      std::vector<std::pair<field::TwoAdicCoset, field::MatrixView<field::Goldilocks>>> pairs;
      pairs.reserve(n);
      for (std::size_t i = 0; i < n; ++i) pairs.emplace_back(trace_domain(degree_bits[i]), instances[i].trace->as_view());
      ldes = fri::compute_commit_ldes(config.pcs, std::span(std::as_const(pairs)));
    }
    GQ_SPAN(Debug, "qn_batch_stark::prover", "commit main traces");
    return config.pcs.mmcs.commit(std::move(ldes));
  }();
  {
    std::vector<std::vector<field::Goldilocks>> public_values;
    public_values.reserve(n);
    for (const auto& inst : instances) public_values.push_back(inst.public_values);
    challenger.observe_commitment_and_public_values(main_cap, public_values);
  }
  {
    const std::vector<std::uint64_t> widths(pw.begin(), pw.end());
    challenger.observe_lifted_slice_and_cap(widths,
                                            common.preprocessed ? &common.preprocessed->commitment : nullptr);
  }

  const std::vector<std::vector<Ext>> challenges = sample_lookup_challenges(challenger, common.lookups);

  // Permutation traces of the instances with lookups, in instance order, committed where they
  // are as base columns (c0 then c1 of each extension column).
  std::vector<std::optional<Ext>> global_sums(n);
  std::vector<field::RowMajorMatrix<Ext>> perm_traces;
  std::vector<std::size_t> perm_degree_bits;
  std::vector<std::size_t> perm_index(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    perm_index[i] = perm_traces.size();
    if (common.lookups[i].empty()) continue;
    air::LookupPermutationTrace perm = [&] {
      // The preprocessed trace lives only until the permutation trace is built.
      const std::optional<Matrix> prep = instances[i].air->preprocessed_trace();
      std::optional<field::MatrixView<field::Goldilocks>> prep_view;
      if (prep.has_value()) prep_view = prep->as_view();
      return air::generate_lookup_permutation(instances[i].trace->as_view(), prep_view,
                                              instances[i].public_values, common.lookups[i], challenges[i]);
    }();
    GQ_CHECK(perm.terminal.has_value(), "a non-empty lookup list yields a terminal");
    global_sums[i] = perm.terminal;
    perm_traces.push_back(std::move(perm.trace));
    perm_degree_bits.push_back(degree_bits[i]);
  }
  std::optional<typename Config::Commitment> perm_cap;
  std::optional<typename Config::ProverData> perm_data;
  if (!perm_traces.empty()) {
    std::vector<field::MatrixView<field::Goldilocks>> base;
    for (const auto& t : perm_traces) base.push_back(field::as_base_view(t.as_view()));
    auto [cap, data] = [&] {
      if constexpr (hash::StreamingMerkleHasher<typename Config::Mmcs::Hasher>) {
        if (streamed) {
          // Left holding their coefficients: nothing reads their values again.
          GQ_SPAN(Debug, "qn_batch_stark::prover", "commit permutation traces streamed");
          std::vector<field::MatrixViewMut<field::Goldilocks>> mutable_base;
          for (auto& t : perm_traces) mutable_base.push_back(field::as_base_view_mut(t.as_view_mut()));
          const std::vector<std::vector<std::size_t>> none(perm_traces.size());
          return fri::commit_traces_streamed_to_coefficients(
              config.pcs, std::span<const field::MatrixViewMut<field::Goldilocks>>(mutable_base),
              std::span<const std::vector<std::size_t>>(none));
        }
      }
      std::vector<std::pair<field::TwoAdicCoset, field::MatrixView<field::Goldilocks>>> pairs;
      for (std::size_t k = 0; k < base.size(); ++k) pairs.emplace_back(trace_domain(perm_degree_bits[k]), base[k]);
      std::vector<Matrix> ldes = fri::compute_commit_ldes(config.pcs, std::span(std::as_const(pairs)));
      if (!streamed) std::vector<field::RowMajorMatrix<Ext>>().swap(perm_traces);
      return fri::commit_lde_matrices(config.pcs, std::move(ldes));
    }();
    perm_cap.emplace(std::move(cap));
    perm_data.emplace(std::move(data));
  }
  const Ext alpha =
      challenger.observe_lookup_commitment_and_sample(perm_cap ? &*perm_cap : nullptr, global_sums);

  // Streamed, the columns the lookups read now turn into their coefficients too: the traces hold
  // the one form the rest reads.
  std::vector<field::MatrixView<field::Goldilocks>> main_coefficients, perm_coefficients;
  if (streamed) {
    GQ_SPAN(Debug, "qn_batch_stark::prover", "lookup columns to coefficients");
    for (std::size_t i = 0; i < n; ++i) {
      field::coset_idft_columns_in_place(config.pcs.dft, instances[i].consumable_trace->as_view_mut(),
                                         lookup_columns[i], field::Goldilocks::one());
      main_coefficients.push_back(instances[i].consumable_trace->as_view());
    }
    for (const auto& t : perm_traces) perm_coefficients.push_back(field::as_base_view(t.as_view()));
  }

  // Quotients, one job per instance on the pool, gathered in instance order.
  std::vector<QuotientChunks> quotients(n);
  std::optional<platform::Span> quotient_span(std::in_place, platform::LogLevel::Debug,
                                              "qn_batch_stark::prover", "quotients");
  platform::parallel_for(0, n, [&](std::size_t i) {
    QuotientInputs<Config, Air> in;
    in.air_idx = i;
    in.log_quotient_degree = log_qd[i];
    in.log_degree = degree_bits[i];
    in.preprocessed_width = pw[i];
    in.air = instances[i].air;
    in.lookups = common.lookups[i];
    in.pcs = &config.pcs;
    in.main_data = &main_data;
    if (perm_data.has_value() && !common.lookups[i].empty()) {
      in.permutation_data = &*perm_data;
      in.permutation_index = perm_index[i];
    }
    if (pw[i] != 0) {
      GQ_CHECK(common.preprocessed_prover_data.has_value(),
               "preprocessed_prover_data must exist when preprocessed columns exist");
      in.preprocessed_data = &*common.preprocessed_prover_data;
      in.preprocessed_index = common.preprocessed_meta(i)->matrix_index;
    }
    in.global_sum = global_sums[i];
    in.public_values = instances[i].public_values;
    in.challenges = challenges[i];
    in.alpha = alpha;
    if (streamed) {
      in.main_coefficients = main_coefficients[i];
      if (in.permutation_data != nullptr) in.permutation_coefficients = perm_coefficients[perm_index[i]];
    }
    quotients[i] = compute_quotient(in);
  });

  quotient_span.reset();
  std::vector<std::pair<std::size_t, std::size_t>> chunk_range(n);
  std::vector<Matrix> chunk_ldes;
  for (std::size_t i = 0; i < n; ++i) {
    chunk_range[i] = {chunk_ldes.size(), chunk_ldes.size() + quotients[i].ldes.size()};
    for (Matrix& m : quotients[i].ldes) chunk_ldes.push_back(std::move(m));
  }
  std::vector<QuotientChunks>().swap(quotients);
  auto [quotient_cap, quotient_data] = [&] {
    GQ_SPAN(Debug, "qn_batch_stark::prover", "commit quotient chunks");
    return fri::commit_lde_matrices(config.pcs, std::move(chunk_ldes));
  }();
  challenger.observe_cap_ref(quotient_cap);

  const Ext zeta = challenger.sample_ext_element();

  // Opening batches: main, quotient, preprocessed (when committed), permutation (when committed).
  std::vector<Ext> zeta_next(n);
  for (std::size_t i = 0; i < n; ++i) zeta_next[i] = trace_domain(degree_bits[i]).next_point(zeta);
  std::vector<fri::OpeningBatch<typename Config::Mmcs>> batches;
  {
    fri::OpeningBatch<typename Config::Mmcs> main_batch{&main_data, {}, main_coefficients};
    for (std::size_t i = 0; i < n; ++i) {
      main_batch.points.push_back(main_reads_next(*instances[i].air) ? std::vector<Ext>{zeta, zeta_next[i]}
                                                                     : std::vector<Ext>{zeta});
    }
    batches.push_back(std::move(main_batch));
    fri::OpeningBatch<typename Config::Mmcs> quotient_batch{&quotient_data, {}, {}};
    quotient_batch.points.assign(chunk_range.empty() ? 0 : chunk_range.back().second, std::vector<Ext>{zeta});
    batches.push_back(std::move(quotient_batch));
  }
  if (common.preprocessed.has_value()) {
    GQ_CHECK(common.preprocessed_prover_data.has_value(),
             "preprocessed_prover_data must exist when preprocessed columns exist");
    fri::OpeningBatch<typename Config::Mmcs> prep_batch{&*common.preprocessed_prover_data, {}, {}};
    for (const std::size_t inst : common.preprocessed->matrix_to_instance) {
      prep_batch.points.push_back(preprocessed_reads_next(*instances[inst].air)
                                      ? std::vector<Ext>{zeta, zeta_next[inst]}
                                      : std::vector<Ext>{zeta});
    }
    batches.push_back(std::move(prep_batch));
  }
  if (perm_data.has_value()) {
    fri::OpeningBatch<typename Config::Mmcs> perm_batch{&*perm_data, {}, perm_coefficients};
    for (std::size_t i = 0; i < n; ++i) {
      if (!common.lookups[i].empty()) perm_batch.points.push_back({zeta, zeta_next[i]});
    }
    batches.push_back(std::move(perm_batch));
  }
  auto [opened, opening_proof] = [&] {
    GQ_SPAN(Debug, "qn_batch_stark::prover", "open and prove");
    return fri::open_and_prove_fri(config.pcs, std::span(std::as_const(batches)), challenger);
  }();

  // Per-instance opened values, cut from the nesting batch, matrix, point, column.
  const std::size_t prep_batch_index = 2;
  const std::size_t perm_batch_index = common.preprocessed.has_value() ? 3 : 2;
  GQ_CHECK(opened[0].size() == n, "the main batch holds one matrix per instance");
  std::vector<InstanceOpenedValues> opened_values(n);
  std::size_t perm_matrix = 0;
  for (std::size_t i = 0; i < n; ++i) {
    InstanceOpenedValues& ov = opened_values[i];
    ov.trace_local = opened[0][i][0];
    if (main_reads_next(*instances[i].air)) ov.trace_next = opened[0][i][1];
    GQ_CHECK(chunk_range[i].second <= opened[1].size(), "chunk index in bounds");
    for (std::size_t c = chunk_range[i].first; c < chunk_range[i].second; ++c) {
      ov.quotient_chunks.push_back(opened[1][c][0]);
    }
    if (const PreprocessedInstanceMeta* meta = common.preprocessed_meta(i); meta != nullptr) {
      const auto& points = opened[prep_batch_index][meta->matrix_index];
      if (preprocessed_reads_next(*instances[i].air)) {
        GQ_CHECK(points.size() == 2, "expected two opening points (zeta, zeta_next) for preprocessed trace");
        ov.preprocessed_local = points[0];
        ov.preprocessed_next = points[1];
      } else {
        GQ_CHECK(points.size() == 1, "expected one opening point (zeta) for preprocessed trace");
        ov.preprocessed_local = points[0];
      }
    }
    if (!common.lookups[i].empty()) {
      GQ_CHECK(perm_batch_index < opened.size() && perm_matrix < opened[perm_batch_index].size(),
               "instance should have permutation openings");
      ov.permutation_local = opened[perm_batch_index][perm_matrix][0];
      ov.permutation_next = opened[perm_batch_index][perm_matrix][1];
      ++perm_matrix;
    }
  }

  typename Config::Proof proof{
      .commitments = {.main_commitment = std::move(main_cap),
                      .permutation_commitment = std::move(perm_cap),
                      .quotient_commitment = std::move(quotient_cap),
                      .random_commitment = std::nullopt},
      .opened_values = std::move(opened_values),
      .opening_proof = std::move(opening_proof),
      .global_lookup_sums = std::move(global_sums),
      .degree_bits = std::move(degree_bits),
  };
  return proof;
}

}  // namespace gq::stark
