/*
 * Builds a batch's common data in one pass over the AIRs: the preprocessed matrices that exist are
 * gathered with their domains, extended, and committed together, while the metadata records which
 * instance each came from. The lookup lists are then collected over all AIRs, with or without such
 * a matrix. The constraint-degree inference reads both results back by instance index, so it needs
 * a record whose lookup lists are already filled.
 */
#pragma once
// Template definitions of batch_stark_common.h.

#include <fmt/format.h>

#include <utility>

#include "air/air.h"
#include "field/log2.h"
#include "fri/mmcs_types.h"
#include "fri/two_adic_pcs.h"
#include "platform/check.h"
#include "platform/log.h"
#include "stark/lookup_setup.h"
#include "stark/symbolic_run.h"
#include "stark/trace_domain.h"

namespace gq::stark {

template <class Commitment, class ProverData>
std::size_t BatchStarkCommon<Commitment, ProverData>::preprocessed_width(std::size_t i) const {
  const PreprocessedInstanceMeta* meta = preprocessed_meta(i);
  return meta == nullptr ? 0 : meta->width;
}

template <class Commitment, class ProverData>
const PreprocessedInstanceMeta* BatchStarkCommon<Commitment, ProverData>::preprocessed_meta(
    std::size_t i) const {
  // Without a commitment every index gives null, even one past the batch; the range check applies
  // only once metadata exists. The pointer returned points into this record and lasts no longer
  // than its metadata.
  if (!preprocessed.has_value()) return nullptr;
  GQ_CHECK(i < preprocessed->instances.size(), "instance index beyond the preprocessed metadata");
  const auto& meta = preprocessed->instances[i];
  return meta.has_value() ? &*meta : nullptr;
}

template <class Air, class Commitment, class ProverData>
std::size_t infer_log_of_constraint_degree(std::size_t i, const Air& air,
                                           const BatchStarkCommon<Commitment, ProverData>& common) {
  GQ_SPAN(Info, "qn_batch_stark", "infer log of constraint degree");
  GQ_CHECK(i < common.lookups.size(), "instance index beyond the lookup lists");
  SymbolicBuilderSizes sizes = air::air_symbolic_sizes(air);
  // The committed width replaces the one the AIR reports, so the symbolic run sees the columns the
  // batch really holds.
  sizes.preprocessed_width = common.preprocessed_width(i);
  return infer_constraint_degree(air, sizes, common.lookups[i], 0);
}

template <class Mmcs>
std::vector<field::RowMajorMatrix<field::Goldilocks>> commit_domains_and_matrices(
    const fri::TwoAdicPcs<Mmcs>& pcs,
    std::vector<std::pair<field::TwoAdicCoset, field::RowMajorMatrix<field::Goldilocks>>> pairs) {
  return fri::compute_commit_ldes(pcs, std::move(pairs));
}

template <class Config, class Air>
typename Config::Common build_common_data(const Config& config, std::span<const Air> airs,
                                          std::span<const std::size_t> trace_ext_degree_bits) {
  if (airs.size() != trace_ext_degree_bits.size()) {
    platform::sizes_differ(airs.size(), trace_ext_degree_bits.size(),
                           "airs and trace_ext_degree_bits must have the same length");
  }
  typename Config::Common common;
  std::vector<std::pair<field::TwoAdicCoset, field::RowMajorMatrix<field::Goldilocks>>> to_commit;
  std::vector<std::optional<PreprocessedInstanceMeta>> metas(airs.size());
  std::vector<std::size_t> matrix_to_instance;
  for (std::size_t i = 0; i < airs.size(); ++i) {
    std::optional<field::RowMajorMatrix<field::Goldilocks>> matrix = airs[i].preprocessed_trace();
    // A matrix of width 0 counts as none: its metadata stays absent and it takes no position in
    // the commitment.
    if (!matrix.has_value() || matrix->width() == 0) continue;
    const std::size_t b = trace_ext_degree_bits[i];
    // This bound must come before the shift below, which is undefined from 64 bits on. With b = 3
    // the matrix must have exactly 8 rows.
    GQ_CHECK(b <= 32, "preprocessed trace degree bits exceed the two-adicity");
    if (matrix->height() != (std::size_t{1} << b)) {
      platform::sizes_differ(matrix->height(), std::size_t{1} << b,
                             fmt::format("preprocessed trace height must equal trace degree for instance {}", i));
    }
    // The index and width are read before the matrix is moved into the list. If only instances 0
    // and 2 of three have matrices, instance 2 gets matrix_index 1 and matrix_to_instance ends as
    // (0, 2).
    metas[i] = PreprocessedInstanceMeta{to_commit.size(), matrix->width(), b};
    matrix_to_instance.push_back(i);
    to_commit.emplace_back(trace_domain(b), std::move(*matrix));
  }
  if (!to_commit.empty()) {
    auto ldes = commit_domains_and_matrices(config.pcs, std::move(to_commit));
    auto [cap, data] = config.pcs.mmcs.commit(std::move(ldes));
    common.preprocessed = PreprocessedVerifierKey<typename Config::Commitment>{
        std::move(cap), std::move(metas), std::move(matrix_to_instance)};
    common.preprocessed_prover_data.emplace(std::move(data));
  }
  common.lookups = collect_common_lookups(airs, 0);
  return common;
}

template <class Config, class Air>
typename Config::Common common_data_from_instances(const Config& config,
                                                   std::span<const ProverInstance<Air>> instances) {
  std::vector<Air> airs;
  std::vector<std::size_t> degree_bits;
  airs.reserve(instances.size());
  // The AIRs are copied because the builder takes them contiguously, while instances only point to
  // theirs; both pointers must be set. A trace of 1024 rows gives 10 degree bits.
  for (const ProverInstance<Air>& inst : instances) {
    airs.push_back(*inst.air);
    degree_bits.push_back(field::log2_strict(inst.trace->height()));
  }
  return build_common_data<Config, Air>(config, airs, degree_bits);
}

}  // namespace gq::stark
