#pragma once
// The set-up data of a batch, computed once from the AIRs and the trace heights (never from the
// witness) and shared by prover and verifier: the final lookup lists of all AIRs and the one
// commitment to all preprocessed traces, with where each instance's matrix sits inside it.
//
// The verifier needs only `lookups` and `preprocessed`; the prover also reads the commitment's
// prover data, which is the largest part and may be released once proving is done.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "air/lookup.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "field/two_adic_coset.h"
#include "fri/two_adic_pcs.h"
#include "stark/prover_instance.h"

namespace gq::stark {

struct PreprocessedInstanceMeta {
  // Position of the instance's matrix in the preprocessed commitment.
  std::size_t matrix_index = 0;
  // Number of preprocessed columns, at least 1.
  std::size_t width = 0;
  // log2 of the matrix height, the instance's trace degree bits.
  std::size_t degree_bits = 0;

  friend bool operator==(const PreprocessedInstanceMeta&, const PreprocessedInstanceMeta&) = default;
};

template <class Commitment>
struct PreprocessedVerifierKey {
  Commitment commitment;
  // One entry per instance; absent for an instance without preprocessed columns.
  std::vector<std::optional<PreprocessedInstanceMeta>> instances;
  // For each committed matrix, in commitment order, its instance (strictly increasing).
  std::vector<std::size_t> matrix_to_instance;

  friend bool operator==(const PreprocessedVerifierKey&, const PreprocessedVerifierKey&) = default;
};

template <class Commitment, class ProverData>
struct BatchStarkCommon {
  // One final lookup list per AIR, in instance order.
  std::vector<std::vector<air::Lookup>> lookups;
  // Absent when no instance has a preprocessed matrix.
  std::optional<PreprocessedVerifierKey<Commitment>> preprocessed;
  // The prover data of the preprocessed commitment; present exactly when `preprocessed` is as
  // built here.
  std::optional<ProverData> preprocessed_prover_data;

  // The committed preprocessed width of instance i: its meta's width, 0 when it has none.
  std::size_t preprocessed_width(std::size_t i) const;
  const PreprocessedInstanceMeta* preprocessed_meta(std::size_t i) const;
};

// The log quotient degree of instance i: its AIR's symbolic run with the instance's lookups and
// its committed preprocessed width (0 without a preprocessed matrix), without blinding.
template <class Air, class Commitment, class ProverData>
std::size_t infer_log_of_constraint_degree(std::size_t i, const Air& air,
                                           const BatchStarkCommon<Commitment, ProverData>& common);

// A table's preprocessed values as a matrix of `width` columns: a partial last row completed with
// zeros, then zero rows up to the larger of the next powers of two of the row count and of
// `min_height` (both at least 1). A width of 0 stops with "width must be positive".
field::RowMajorMatrix<field::Goldilocks> build_padded_preprocessed_trace(
    std::span<const field::Goldilocks> values, std::size_t width, std::size_t min_height);

// The low-degree extension of each (domain, matrix) pair, in order, ready to be committed in one
// tree; each matrix is consumed by its extension.
template <class Mmcs>
std::vector<field::RowMajorMatrix<field::Goldilocks>> commit_domains_and_matrices(
    const fri::TwoAdicPcs<Mmcs>& pcs,
    std::vector<std::pair<field::TwoAdicCoset, field::RowMajorMatrix<field::Goldilocks>>> pairs);

// The common data of a batch of AIRs with the given trace degree bits (one entry per AIR):
// commits the preprocessed trace of every AIR that has one, and builds the final lookup lists.
template <class Config, class Air>
typename Config::Common build_common_data(const Config& config, std::span<const Air> airs,
                                          std::span<const std::size_t> trace_ext_degree_bits);

// The degree bits of each instance's trace height, then `build_common_data` over their AIRs.
template <class Config, class Air>
typename Config::Common common_data_from_instances(const Config& config,
                                                   std::span<const ProverInstance<Air>> instances);

}  // namespace gq::stark

#include "stark/batch_stark_common_impl.h"
