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

template <class Mmcs, class Challenger>
OpeningResult<Mmcs> open_and_prove_fri(const TwoAdicPcs<Mmcs>& pcs, std::span<const OpeningBatch<Mmcs>> batches,
                                       Challenger& challenger) {
  // Pair each batch's matrices with their point lists, in commit order.
  std::vector<std::vector<MatrixOpening>> requests;
  requests.reserve(batches.size());
  std::size_t max_height = 0;
  bool any_matrix = false;
  for (const OpeningBatch<Mmcs>& batch : batches) {
    const auto& matrices = batch.prover_data->leaves;
    auto& batch_requests = requests.emplace_back();
    for (std::size_t k = 0; k < matrices.size(); ++k) {
      const MatrixRef m{matrices[k].values(), matrices[k].width()};
      any_matrix = true;
      max_height = std::max(max_height, m.height());
      if (k < batch.points.size()) batch_requests.push_back({m, batch.points[k]});
    }
  }
  GQ_CHECK(any_matrix, "No Matrices Supplied?");
  const std::size_t log_max_height = field::log2_strict(max_height);
  GQ_CHECK(log_max_height <= field::Goldilocks::TWO_ADICITY, "assertion failed: bits <= Self::TWO_ADICITY");

  std::vector<Codeword> fri_inputs;
  OpenedValues opened_values;
  {
    const std::vector<field::Goldilocks> coset_points = standard_coset_points(log_max_height);
    const std::vector<PointVector> denominators = compute_inverse_denominators(requests, coset_points);
    const std::vector<PointVector> weights = lagrange_weights(denominators, pcs.fri_params.log_blowup);
    opened_values = compute_opened_values(requests, weights, pcs.fri_params.log_blowup);

    for (const auto& batch_values : opened_values)
      for (const auto& matrix_values_at_points : batch_values)
        for (const auto& values : matrix_values_at_points) detail::observe_ext_slice(challenger, values);
    const field::BinomialExtension alpha = challenger.sample_ext_element();
    fri_inputs = compute_reduced_openings(requests, opened_values, denominators, alpha);
  }
  // The queries address rows of the tallest matrix: folding must start at its height, which
  // only a point list for it (possibly empty) provides.
  GQ_CHECK(fri_inputs.empty() || fri_inputs.front().size() == max_height,
           "the tallest committed matrix has no list of opening points");

  const InputOpener<Mmcs> open_inputs = [&](std::size_t index) {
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
  FriProof<DigestOf<Mmcs>> proof = prove_fri(pcs.fri_params, std::move(fri_inputs), challenger, open_inputs);
  return {std::move(opened_values), std::move(proof)};
}

}  // namespace gq::fri
