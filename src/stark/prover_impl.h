#pragma once
// Template definitions of prover.h.
//
// `prove_batch` runs the protocol's rounds in order, one named step each: the batch's shape, the
// trace commitment, the lookup challenges with the permutation traces, the quotient, the opening
// batches and the FRI proof of their openings. Each step observes and samples exactly what its
// round puts on the transcript; the order of the opening batches is stark/batch_layout.h's.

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
#include "stark/batch_layout.h"
#include "stark/lookup_columns.h"
#include "stark/lookup_setup.h"
#include "stark/next_row_openings.h"
#include "stark/quotient.h"
#include "stark/trace_domain.h"

namespace gq::stark {
namespace detail {

using ProverMatrix = field::RowMajorMatrix<field::Goldilocks>;

// What the prover knows of the batch before it commits anything.
struct ProverBatchShape {
  std::vector<std::size_t> degree_bits;
  std::vector<std::uint64_t> heights;
  std::vector<std::size_t> log_quotient_degrees;
  std::vector<std::size_t> preprocessed_widths;
  // Whether no extension of the traces is ever held: every trace handed over, all of one height,
  // and a Merkle scheme that hashes rows a band of columns at a time.
  bool streamed = false;
};

template <class Config>
struct CommittedTraces {
  typename Config::Commitment cap;
  typename Config::ProverData data;
  // Streamed, per instance the main columns its lookups read: they keep their values until the
  // permutation traces are built.
  std::vector<std::vector<std::size_t>> lookup_columns;
};

template <class Config>
struct CommittedPermutationTraces {
  std::vector<std::vector<field::BinomialExtension>> challenges;
  std::vector<std::optional<field::BinomialExtension>> global_sums;
  // Kept only when streamed (as coefficients); otherwise released once committed.
  std::vector<field::RowMajorMatrix<field::BinomialExtension>> traces;
  // Per instance, the position of its matrix in the permutation commitment.
  std::vector<std::size_t> matrix_index;
  std::optional<typename Config::Commitment> cap;
  std::optional<typename Config::ProverData> data;
  field::BinomialExtension alpha;
};

// Streamed, the traces' coefficients the openings and the quotient read; empty otherwise.
struct TraceCoefficients {
  std::vector<field::MatrixView<field::Goldilocks>> main, permutation;
};

template <class Config>
struct CommittedQuotients {
  // Per instance, the range of its chunks in the quotient commitment.
  std::vector<std::pair<std::size_t, std::size_t>> chunk_range;
  typename Config::Commitment cap;
  typename Config::ProverData data;
};

// Step 1: heights, degrees and widths, and the batch's shape on the transcript. Blinding is off,
// so the extended degree bits, which stand first, equal the degree bits.
template <class Config, class Air>
ProverBatchShape observe_batch_shape(typename Config::Challenger& challenger,
                                     std::span<const ProverInstance<Air>> instances,
                                     const typename Config::Common& common) {
  const std::size_t n = instances.size();
  ProverBatchShape s;
  s.degree_bits.resize(n);
  s.heights.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    s.heights[i] = instances[i].trace->height();
    s.degree_bits[i] = field::log2_strict(s.heights[i]);
    GQ_CHECK(s.degree_bits[i] <= field::Goldilocks::TWO_ADICITY,
             "assertion failed: bits <= Self::TWO_ADICITY");
  }

  // Also aborts, naming both counts, unless the common data holds one lookup list per instance.
  if (auto aligned = air::check_lookups_aligned(common.lookups, s.heights); !aligned) {
    platform::invariant_failed("LogUp multiplicity height-bound violated: {}",
                               error_message(aligned.error()));
  }

  s.log_quotient_degrees.resize(n);
  s.preprocessed_widths.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    s.log_quotient_degrees[i] = infer_log_of_constraint_degree(i, *instances[i].air, common);
    s.preprocessed_widths[i] = common.preprocessed_width(i);
  }

  challenger.observe_lifted_value(field::Goldilocks(n));
  for (std::size_t i = 0; i < n; ++i) {
    challenger.observe_instance_shape(s.degree_bits[i], s.degree_bits[i], instances[i].air->width(),
                                      std::uint64_t{1} << s.log_quotient_degrees[i]);
  }

  s.streamed = [&] {
    if constexpr (hash::StreamingMerkleHasher<typename Config::Mmcs::Hasher>) {
      for (const auto& inst : instances)
        if (inst.consumable_trace == nullptr || inst.consumable_trace != inst.trace) return false;
      return n > 0 && std::all_of(s.heights.begin(), s.heights.end(),
                                  [&](std::uint64_t h) { return h == s.heights[0]; });
    } else {
      return false;
    }
  }();
  return s;
}

// Step 2: the main commitment, then the public values and the preprocessed commitment on the
// transcript. Each trace is extended straight from the caller's matrix, which the permutation
// traces read again afterwards; no copy of it is made. Streamed, no extension is held at all,
// and each trace turns into its coefficients as it is committed, but for the columns its lookups
// read (turned once the permutation trace is built).
template <class Config, class Air>
CommittedTraces<Config> commit_traces(const Config& config, typename Config::Challenger& challenger,
                                      std::span<const ProverInstance<Air>> instances,
                                      const typename Config::Common& common, const ProverBatchShape& s) {
  const std::size_t n = instances.size();
  std::vector<std::vector<std::size_t>> lookup_columns(n);
  if (s.streamed)
    for (std::size_t i = 0; i < n; ++i) lookup_columns[i] = main_columns_read(common.lookups[i]);
  auto [cap, data] = [&] {
    if constexpr (hash::StreamingMerkleHasher<typename Config::Mmcs::Hasher>) {
      if (s.streamed) {
        GQ_SPAN(Debug, "qn_batch_stark::prover", "commit main traces streamed");
        std::vector<field::MatrixViewMut<field::Goldilocks>> views;
        for (const auto& inst : instances) views.push_back(inst.consumable_trace->as_view_mut());
        return fri::commit_traces_streamed_to_coefficients(
            config.pcs, std::span<const field::MatrixViewMut<field::Goldilocks>>(views),
            std::span<const std::vector<std::size_t>>(lookup_columns));
      }
    }
    std::vector<ProverMatrix> ldes;
    {
      GQ_SPAN(Debug, "qn_batch_stark::prover", "extend main traces");
      std::vector<std::pair<field::TwoAdicCoset, field::MatrixView<field::Goldilocks>>> pairs;
      pairs.reserve(n);
      for (std::size_t i = 0; i < n; ++i)
        pairs.emplace_back(trace_domain(s.degree_bits[i]), instances[i].trace->as_view());
      ldes = fri::compute_commit_ldes(config.pcs, std::span(std::as_const(pairs)));
    }
    GQ_SPAN(Debug, "qn_batch_stark::prover", "commit main traces");
    return config.pcs.mmcs.commit(std::move(ldes));
  }();
  {
    std::vector<std::vector<field::Goldilocks>> public_values;
    public_values.reserve(n);
    for (const auto& inst : instances) public_values.push_back(inst.public_values);
    challenger.observe_commitment_and_public_values(cap, public_values);
  }
  {
    const std::vector<std::uint64_t> widths(s.preprocessed_widths.begin(), s.preprocessed_widths.end());
    challenger.observe_lifted_slice_and_cap(widths,
                                            common.preprocessed ? &common.preprocessed->commitment : nullptr);
  }
  return {std::move(cap), std::move(data), std::move(lookup_columns)};
}

// Step 3: the lookup challenges, the permutation traces of the instances with lookups (in
// instance order, committed where they are as base columns: c0 then c1 of each extension
// column), their commitment and terminals on the transcript, and alpha.
template <class Config, class Air>
CommittedPermutationTraces<Config> commit_permutation_traces(const Config& config,
                                                             typename Config::Challenger& challenger,
                                                             std::span<const ProverInstance<Air>> instances,
                                                             const typename Config::Common& common,
                                                             const ProverBatchShape& s) {
  const std::size_t n = instances.size();
  CommittedPermutationTraces<Config> p;
  p.challenges = sample_lookup_challenges(challenger, common.lookups);
  p.global_sums.resize(n);
  p.matrix_index.assign(n, 0);
  std::vector<std::size_t> perm_degree_bits;
  for (std::size_t i = 0; i < n; ++i) {
    p.matrix_index[i] = p.traces.size();
    if (common.lookups[i].empty()) continue;
    air::LookupPermutationTrace perm = [&] {
      // The preprocessed trace lives only until the permutation trace is built.
      const std::optional<ProverMatrix> prep = instances[i].air->preprocessed_trace();
      std::optional<field::MatrixView<field::Goldilocks>> prep_view;
      if (prep.has_value()) prep_view = prep->as_view();
      return air::generate_lookup_permutation(instances[i].trace->as_view(), prep_view,
                                              instances[i].public_values, common.lookups[i], p.challenges[i]);
    }();
    GQ_CHECK(perm.terminal.has_value(), "a non-empty lookup list yields a terminal");
    p.global_sums[i] = perm.terminal;
    p.traces.push_back(std::move(perm.trace));
    perm_degree_bits.push_back(s.degree_bits[i]);
  }
  if (!p.traces.empty()) {
    std::vector<field::MatrixView<field::Goldilocks>> base;
    for (const auto& t : p.traces) base.push_back(field::as_base_view(t.as_view()));
    auto [cap, data] = [&] {
      if constexpr (hash::StreamingMerkleHasher<typename Config::Mmcs::Hasher>) {
        if (s.streamed) {
          // Left holding their coefficients: nothing reads their values again.
          GQ_SPAN(Debug, "qn_batch_stark::prover", "commit permutation traces streamed");
          std::vector<field::MatrixViewMut<field::Goldilocks>> mutable_base;
          for (auto& t : p.traces) mutable_base.push_back(field::as_base_view_mut(t.as_view_mut()));
          const std::vector<std::vector<std::size_t>> none(p.traces.size());
          return fri::commit_traces_streamed_to_coefficients(
              config.pcs, std::span<const field::MatrixViewMut<field::Goldilocks>>(mutable_base),
              std::span<const std::vector<std::size_t>>(none));
        }
      }
      std::vector<std::pair<field::TwoAdicCoset, field::MatrixView<field::Goldilocks>>> pairs;
      for (std::size_t k = 0; k < base.size(); ++k) pairs.emplace_back(trace_domain(perm_degree_bits[k]), base[k]);
      std::vector<ProverMatrix> ldes = fri::compute_commit_ldes(config.pcs, std::span(std::as_const(pairs)));
      if (!s.streamed) std::vector<field::RowMajorMatrix<field::BinomialExtension>>().swap(p.traces);
      return fri::commit_lde_matrices(config.pcs, std::move(ldes));
    }();
    p.cap.emplace(std::move(cap));
    p.data.emplace(std::move(data));
  }
  p.alpha = challenger.observe_lookup_commitment_and_sample(p.cap ? &*p.cap : nullptr, p.global_sums);
  return p;
}

// Streamed, the columns the lookups read now turn into their coefficients too: the traces hold
// the one form the rest reads.
template <class Config, class Air>
TraceCoefficients lookup_columns_to_coefficients(const Config& config,
                                                 std::span<const ProverInstance<Air>> instances,
                                                 const CommittedTraces<Config>& traces,
                                                 const CommittedPermutationTraces<Config>& perms) {
  TraceCoefficients c;
  GQ_SPAN(Debug, "qn_batch_stark::prover", "lookup columns to coefficients");
  for (std::size_t i = 0; i < instances.size(); ++i) {
    field::coset_idft_columns_in_place(config.pcs.dft, instances[i].consumable_trace->as_view_mut(),
                                       traces.lookup_columns[i], field::Goldilocks::one());
    c.main.push_back(instances[i].consumable_trace->as_view());
  }
  for (const auto& t : perms.traces) c.permutation.push_back(field::as_base_view(t.as_view()));
  return c;
}

// Step 4: the quotients, one job per instance on the pool, committed in instance order, and
// their commitment on the transcript.
template <class Config, class Air>
CommittedQuotients<Config> commit_quotients(const Config& config, typename Config::Challenger& challenger,
                                            std::span<const ProverInstance<Air>> instances,
                                            const typename Config::Common& common, const ProverBatchShape& s,
                                            const CommittedTraces<Config>& traces,
                                            const CommittedPermutationTraces<Config>& perms,
                                            const TraceCoefficients& coefficients) {
  const std::size_t n = instances.size();
  std::vector<QuotientChunks> quotients(n);
  std::optional<platform::Span> quotient_span(std::in_place, platform::LogLevel::Debug,
                                              "qn_batch_stark::prover", "quotients");
  platform::parallel_for(0, n, [&](std::size_t i) {
    QuotientInputs<Config, Air> in;
    in.air_idx = i;
    in.log_quotient_degree = s.log_quotient_degrees[i];
    in.log_degree = s.degree_bits[i];
    in.preprocessed_width = s.preprocessed_widths[i];
    in.air = instances[i].air;
    in.lookups = common.lookups[i];
    in.pcs = &config.pcs;
    in.main_data = &traces.data;
    if (perms.data.has_value() && !common.lookups[i].empty()) {
      in.permutation_data = &*perms.data;
      in.permutation_index = perms.matrix_index[i];
    }
    if (s.preprocessed_widths[i] != 0) {
      GQ_CHECK(common.preprocessed_prover_data.has_value(),
               "preprocessed_prover_data must exist when preprocessed columns exist");
      in.preprocessed_data = &*common.preprocessed_prover_data;
      in.preprocessed_index = common.preprocessed_meta(i)->matrix_index;
    }
    in.global_sum = perms.global_sums[i];
    in.public_values = instances[i].public_values;
    in.challenges = perms.challenges[i];
    in.alpha = perms.alpha;
    if (s.streamed) {
      in.main_coefficients = coefficients.main[i];
      if (in.permutation_data != nullptr)
        in.permutation_coefficients = coefficients.permutation[perms.matrix_index[i]];
    }
    quotients[i] = compute_quotient(in);
  });

  quotient_span.reset();
  std::vector<std::pair<std::size_t, std::size_t>> chunk_range(n);
  std::vector<ProverMatrix> chunk_ldes;
  for (std::size_t i = 0; i < n; ++i) {
    chunk_range[i] = {chunk_ldes.size(), chunk_ldes.size() + quotients[i].ldes.size()};
    for (ProverMatrix& m : quotients[i].ldes) chunk_ldes.push_back(std::move(m));
  }
  std::vector<QuotientChunks>().swap(quotients);
  auto [cap, data] = [&] {
    GQ_SPAN(Debug, "qn_batch_stark::prover", "commit quotient chunks");
    return fri::commit_lde_matrices(config.pcs, std::move(chunk_ldes));
  }();
  challenger.observe_cap_ref(cap);
  return {std::move(chunk_range), std::move(cap), std::move(data)};
}

// Step 5: the opening batches at zeta (and zeta_next where the rows after are read), in the
// layout's order.
template <class Config, class Air>
std::vector<fri::OpeningBatch<typename Config::Mmcs>> opening_batches(
    const BatchLayout& layout, field::BinomialExtension zeta, std::span<const ProverInstance<Air>> instances,
    const typename Config::Common& common, const ProverBatchShape& s, const CommittedTraces<Config>& traces,
    const CommittedPermutationTraces<Config>& perms, const TraceCoefficients& coefficients,
    const CommittedQuotients<Config>& quotients) {
  using Ext = field::BinomialExtension;
  using Batch = fri::OpeningBatch<typename Config::Mmcs>;
  const std::size_t n = instances.size();
  std::vector<Ext> zeta_next(n);
  for (std::size_t i = 0; i < n; ++i) zeta_next[i] = trace_domain(s.degree_bits[i]).next_point(zeta);
  std::vector<Batch> batches;
  for (const CommittedBatch kind : layout) {
    switch (kind) {
      case CommittedBatch::Main: {
        Batch b{&traces.data, {}, coefficients.main};
        for (std::size_t i = 0; i < n; ++i) {
          b.points.push_back(main_reads_next(*instances[i].air) ? std::vector<Ext>{zeta, zeta_next[i]}
                                                                : std::vector<Ext>{zeta});
        }
        batches.push_back(std::move(b));
        break;
      }
      case CommittedBatch::Quotient: {
        Batch b{&quotients.data, {}, {}};
        b.points.assign(quotients.chunk_range.empty() ? 0 : quotients.chunk_range.back().second,
                        std::vector<Ext>{zeta});
        batches.push_back(std::move(b));
        break;
      }
      case CommittedBatch::Preprocessed: {
        GQ_CHECK(common.preprocessed_prover_data.has_value(),
                 "preprocessed_prover_data must exist when preprocessed columns exist");
        Batch b{&*common.preprocessed_prover_data, {}, {}};
        for (const std::size_t inst : common.preprocessed->matrix_to_instance) {
          b.points.push_back(preprocessed_reads_next(*instances[inst].air)
                                 ? std::vector<Ext>{zeta, zeta_next[inst]}
                                 : std::vector<Ext>{zeta});
        }
        batches.push_back(std::move(b));
        break;
      }
      case CommittedBatch::Permutation: {
        Batch b{&*perms.data, {}, coefficients.permutation};
        for (std::size_t i = 0; i < n; ++i) {
          if (!common.lookups[i].empty()) b.points.push_back({zeta, zeta_next[i]});
        }
        batches.push_back(std::move(b));
        break;
      }
    }
  }
  return batches;
}

// Per-instance opened values, cut from the FRI step's nesting: batch, matrix, point, column.
template <class Config, class Air>
std::vector<InstanceOpenedValues> cut_opened_values(const BatchLayout& layout,
                                                    const fri::OpenedValues& opened,
                                                    std::span<const ProverInstance<Air>> instances,
                                                    const typename Config::Common& common,
                                                    const CommittedQuotients<Config>& quotients) {
  const std::size_t n = instances.size();
  const auto& main = opened[layout.position(CommittedBatch::Main)];
  const auto& chunks = opened[layout.position(CommittedBatch::Quotient)];
  GQ_CHECK(main.size() == n, "the main batch holds one matrix per instance");
  std::vector<InstanceOpenedValues> opened_values(n);
  std::size_t perm_matrix = 0;
  for (std::size_t i = 0; i < n; ++i) {
    InstanceOpenedValues& ov = opened_values[i];
    ov.trace_local = main[i][0];
    if (main_reads_next(*instances[i].air)) ov.trace_next = main[i][1];
    GQ_CHECK(quotients.chunk_range[i].second <= chunks.size(), "chunk index in bounds");
    for (std::size_t c = quotients.chunk_range[i].first; c < quotients.chunk_range[i].second; ++c) {
      ov.quotient_chunks.push_back(chunks[c][0]);
    }
    if (const PreprocessedInstanceMeta* meta = common.preprocessed_meta(i); meta != nullptr) {
      const auto& points = opened[layout.position(CommittedBatch::Preprocessed)][meta->matrix_index];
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
      GQ_CHECK(layout.has(CommittedBatch::Permutation) &&
                   perm_matrix < opened[layout.position(CommittedBatch::Permutation)].size(),
               "instance should have permutation openings");
      const auto& points = opened[layout.position(CommittedBatch::Permutation)][perm_matrix];
      ov.permutation_local = points[0];
      ov.permutation_next = points[1];
      ++perm_matrix;
    }
  }
  return opened_values;
}

}  // namespace detail

template <class Config, class Air>
typename Config::Proof prove_batch(const Config& config, std::span<const ProverInstance<Air>> instances,
                                   const typename Config::Common& common) {
  GQ_SPAN(Info, "qn_batch_stark::prover", "prove_batch");
  typename Config::Challenger challenger = config.challenger;

  detail::ProverBatchShape shape = detail::observe_batch_shape<Config>(challenger, instances, common);
  detail::CommittedTraces<Config> traces =
      detail::commit_traces(config, challenger, instances, common, shape);
  detail::CommittedPermutationTraces<Config> perms =
      detail::commit_permutation_traces(config, challenger, instances, common, shape);
  const detail::TraceCoefficients coefficients =
      shape.streamed ? detail::lookup_columns_to_coefficients(config, instances, traces, perms)
                     : detail::TraceCoefficients{};
  detail::CommittedQuotients<Config> quotients =
      detail::commit_quotients(config, challenger, instances, common, shape, traces, perms, coefficients);

  const field::BinomialExtension zeta = challenger.sample_ext_element();
  const BatchLayout layout(common.preprocessed.has_value(), perms.data.has_value());
  const std::vector<fri::OpeningBatch<typename Config::Mmcs>> batches =
      detail::opening_batches(layout, zeta, instances, common, shape, traces, perms, coefficients, quotients);
  // Step 6: the values of every batch at its points and their FRI proof, then the values cut
  // per instance.
  auto [opened, opening_proof] = [&] {
    GQ_SPAN(Debug, "qn_batch_stark::prover", "open and prove");
    return fri::open_and_prove_fri(config.pcs, std::span(batches), challenger);
  }();

  typename Config::Proof proof{
      .commitments = {.main_commitment = std::move(traces.cap),
                      .permutation_commitment = std::move(perms.cap),
                      .quotient_commitment = std::move(quotients.cap),
                      .random_commitment = std::nullopt},
      .opened_values = detail::cut_opened_values(layout, opened, instances, common, quotients),
      .opening_proof = std::move(opening_proof),
      .global_lookup_sums = std::move(perms.global_sums),
      .degree_bits = std::move(shape.degree_bits),
  };
  return proof;
}

}  // namespace gq::stark
