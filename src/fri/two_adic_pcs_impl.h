#pragma once
// The generic half of the PCS opening: the transcript steps and the hand-over to FRI.
// Instantiated once per layer configuration (fri/configurations).

#include <algorithm>

#include "field/coset_interpolation.h"
#include "field/log2.h"
#include "fri/detail/transcript.h"
#include "fri/opening.h"
#include "fri/prover_impl.h"
#include "fri/two_adic_pcs.h"
#include "platform/check.h"

namespace gq::fri {

namespace detail {

// The matrices of every batch paired with their point lists, in commit order; a matrix beyond
// its batch's point lists is not opened. `max_height` is the tallest committed height (point
// lists or not), `any_matrix` whether any batch commits a matrix at all.
struct OpeningRequests {
  std::vector<std::vector<MatrixOpening>> requests;
  std::size_t max_height = 0;
  bool any_matrix = false;
};

template <class Mmcs>
OpeningRequests opening_requests(std::span<const OpeningBatch<Mmcs>> batches) {
  OpeningRequests out;
  out.requests.reserve(batches.size());
  for (const OpeningBatch<Mmcs>& batch : batches) {
    const auto& matrices = batch.prover_data->leaves;
    auto& batch_requests = out.requests.emplace_back();
    for (std::size_t k = 0; k < matrices.size(); ++k) {
      const MatrixRef m{matrices[k].values(), matrices[k].width()};
      out.any_matrix = true;
      out.max_height = std::max(out.max_height, m.height());
      if (k < batch.points.size()) batch_requests.push_back({m, batch.points[k]});
    }
  }
  return out;
}

// The opened values of `requests` (observed on `challenger`, value by value) and the reduced
// openings at the alpha sampled after them: the FRI inputs.
struct ReducedOpenings {
  OpenedValues opened_values;
  std::vector<Codeword> fri_inputs;
};

template <class Challenger>
ReducedOpenings open_and_reduce(std::span<const std::vector<MatrixOpening>> requests, std::size_t log_max_height,
                                std::size_t log_blowup, Challenger& challenger) {
  ReducedOpenings out;
  const std::vector<field::Goldilocks> coset_points = standard_coset_points(log_max_height);
  const std::vector<PointVector> denominators = compute_inverse_denominators(requests, coset_points);
  const std::vector<PointVector> weights = lagrange_weights(denominators, log_blowup);
  out.opened_values = compute_opened_values(requests, weights, log_blowup);

  for (const auto& batch_values : out.opened_values)
    for (const auto& matrix_values_at_points : batch_values)
      for (const auto& values : matrix_values_at_points) observe_ext_slice(challenger, values);
  const field::BinomialExtension alpha = challenger.sample_ext_element();
  out.fri_inputs = compute_reduced_openings(requests, out.opened_values, denominators, alpha);
  return out;
}

// Opens every batch at a query index into the tallest matrix (of log height `log_max_height`),
// shifted down to each batch's own tallest height. `batches` must outlive the opener.
template <class Mmcs>
InputOpener<Mmcs> batch_input_opener(const TwoAdicPcs<Mmcs>& pcs, std::span<const OpeningBatch<Mmcs>> batches,
                                     std::size_t log_max_height) {
  return [&pcs, batches, log_max_height](std::size_t index) {
    std::vector<hash::BatchOpening<DigestOf<Mmcs>>> openings;
    openings.reserve(batches.size());
    for (const OpeningBatch<Mmcs>& batch : batches) {
      GQ_CHECK(!batch.prover_data->leaves.empty(), "No committed matrices?");
      const std::size_t batch_height = Mmcs::get_max_height(*batch.prover_data);
      const std::size_t log_batch_height = field::log2_strict(batch_height);
      openings.push_back(pcs.mmcs.open_batch(index >> (log_max_height - log_batch_height), *batch.prover_data));
    }
    return openings;
  };
}

}  // namespace detail

template <class Mmcs, class Challenger>
OpeningResult<Mmcs> open_and_prove_fri(const TwoAdicPcs<Mmcs>& pcs, std::span<const OpeningBatch<Mmcs>> batches,
                                       Challenger& challenger) {
  const detail::OpeningRequests requests = detail::opening_requests(batches);
  GQ_CHECK(requests.any_matrix, "No Matrices Supplied?");
  const std::size_t log_max_height = field::log2_strict(requests.max_height);
  GQ_CHECK(log_max_height <= field::Goldilocks::TWO_ADICITY, "assertion failed: bits <= Self::TWO_ADICITY");

  detail::ReducedOpenings reduced =
      detail::open_and_reduce(std::span<const std::vector<MatrixOpening>>(requests.requests), log_max_height,
                              pcs.fri_params.log_blowup, challenger);
  // The queries address rows of the tallest matrix: folding must start at its height, which
  // only a point list for it (possibly empty) provides.
  GQ_CHECK(reduced.fri_inputs.empty() || reduced.fri_inputs.front().size() == requests.max_height,
           "the tallest committed matrix has no list of opening points");

  FriProof<DigestOf<Mmcs>> proof = prove_fri(pcs.fri_params, std::move(reduced.fri_inputs), challenger,
                                             detail::batch_input_opener(pcs, batches, log_max_height));
  return {std::move(reduced.opened_values), std::move(proof)};
}

}  // namespace gq::fri
