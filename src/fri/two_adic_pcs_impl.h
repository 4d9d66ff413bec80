#pragma once
// The generic half of the PCS opening: the transcript steps and the hand-over to FRI.
// Instantiated once per layer configuration (fri/configurations).

#include <algorithm>

#include "field/bit_reverse.h"
#include "field/coset_interpolation.h"
#include "field/extension_rows.h"
#include "field/log2.h"
#include "fri/detail/transcript.h"
#include "fri/opening.h"
#include "fri/prover_impl.h"
#include "fri/two_adic_pcs.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/pool.h"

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

// The matrices of a batch as the opening reads them: the kept extensions, or the coefficients
// of a batch whose tree keeps none.
template <class Mmcs>
std::vector<MatrixRef> batch_matrices(const OpeningBatch<Mmcs>& batch, std::size_t log_blowup) {
  std::vector<MatrixRef> out;
  const auto& tree = *batch.prover_data;
  if (tree.leaves.size() == tree.dimensions.size()) {
    for (const auto& m : tree.leaves) out.push_back({m.values(), m.width()});
    return out;
  }
  GQ_CHECK(batch.coefficients.size() == tree.dimensions.size(),
           "a batch committed without its extensions names the coefficients of every matrix");
  for (std::size_t k = 0; k < batch.coefficients.size(); ++k) {
    const field::MatrixView<field::Goldilocks> c = batch.coefficients[k];
    GQ_CHECK(c.width() == tree.dimensions[k].width && (c.height() << log_blowup) == tree.dimensions[k].height,
             "the coefficients of a committed matrix have its width and 1 / blowup of its height");
    out.push_back({c.values(), c.width(), true, log_blowup});
  }
  return out;
}

template <class Mmcs>
OpeningRequests opening_requests(std::span<const OpeningBatch<Mmcs>> batches, std::size_t log_blowup) {
  OpeningRequests out;
  out.requests.reserve(batches.size());
  for (const OpeningBatch<Mmcs>& batch : batches) {
    const std::vector<MatrixRef> matrices = batch_matrices(batch, log_blowup);
    auto& batch_requests = out.requests.emplace_back();
    for (std::size_t k = 0; k < matrices.size(); ++k) {
      const MatrixRef& m = matrices[k];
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
ReducedOpenings open_and_reduce(const field::ParallelDft& dft, std::span<const std::vector<MatrixOpening>> requests,
                                std::size_t log_max_height, std::size_t log_blowup, Challenger& challenger) {
  ReducedOpenings out;
  const std::vector<field::Goldilocks> coset_points = standard_coset_points(log_max_height);
  const std::vector<PointVector> denominators = compute_inverse_denominators(requests, coset_points);
  const std::vector<PointVector> weights = lagrange_weights(denominators, log_blowup);
  out.opened_values = compute_opened_values(requests, weights, log_blowup);

  for (const auto& batch_values : out.opened_values)
    for (const auto& matrix_values_at_points : batch_values)
      for (const auto& values : matrix_values_at_points) observe_ext_slice(challenger, values);
  const field::BinomialExtension alpha = challenger.sample_ext_element();
  out.fri_inputs = compute_reduced_openings(dft, requests, out.opened_values, denominators, alpha);
  return out;
}

// The openings of a batch whose tree keeps no matrices at the given rows of its extensions: the
// rows computed from the coefficients, all rows of a matrix at once.
template <class Mmcs>
std::vector<hash::BatchOpening<DigestOf<Mmcs>>> open_rows_from_coefficients(const TwoAdicPcs<Mmcs>& pcs,
                                                                            const OpeningBatch<Mmcs>& batch,
                                                                            std::span<const std::size_t> rows) {
  GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "open rows from the coefficients");
  const auto& tree = *batch.prover_data;
  const std::vector<MatrixRef> matrices = batch_matrices(batch, pcs.fri_params.log_blowup);
  std::vector<hash::BatchOpening<DigestOf<Mmcs>>> out(rows.size());
  for (std::size_t q = 0; q < rows.size(); ++q) out[q].opening_proof = pcs.mmcs.opening_proof(rows[q], tree);
  for (const MatrixRef& m : matrices) {
    // Every matrix of such a batch has the batch's height, so a row index is the same in each.
    std::vector<std::vector<field::Goldilocks>> values =
        field::extension_rows(field::MatrixView<field::Goldilocks>(m.values, m.width), m.log_blowup,
                              field::Goldilocks::generator(), rows);
    for (std::size_t q = 0; q < rows.size(); ++q) out[q].opened_values.push_back(std::move(values[q]));
  }
  return out;
}

// Opens every batch at query indices into the tallest matrix (of log height `log_max_height`),
// shifted down to each batch's own tallest height. `batches` must outlive the opener.
template <class Mmcs>
InputOpener<Mmcs> batch_input_opener(const TwoAdicPcs<Mmcs>& pcs, std::span<const OpeningBatch<Mmcs>> batches,
                                     std::size_t log_max_height) {
  return [&pcs, batches, log_max_height](std::span<const std::size_t> indices) {
    std::vector<std::vector<hash::BatchOpening<DigestOf<Mmcs>>>> openings(indices.size());
    for (auto& o : openings) o.reserve(batches.size());
    for (const OpeningBatch<Mmcs>& batch : batches) {
      GQ_CHECK(!batch.prover_data->dimensions.empty(), "No committed matrices?");
      const std::size_t batch_height = Mmcs::get_max_height(*batch.prover_data);
      const std::size_t log_batch_height = field::log2_strict(batch_height);
      std::vector<std::size_t> rows(indices.size());
      for (std::size_t q = 0; q < indices.size(); ++q) rows[q] = indices[q] >> (log_max_height - log_batch_height);
      if (batch.prover_data->leaves.size() == batch.prover_data->dimensions.size()) {
        for (std::size_t q = 0; q < indices.size(); ++q)
          openings[q].push_back(pcs.mmcs.open_batch(rows[q], *batch.prover_data));
      } else {
        std::vector<hash::BatchOpening<DigestOf<Mmcs>>> computed = open_rows_from_coefficients(pcs, batch, rows);
        for (std::size_t q = 0; q < indices.size(); ++q) openings[q].push_back(std::move(computed[q]));
      }
    }
    return openings;
  };
}

}  // namespace detail

namespace detail {

// The streamed commit over traces of the given shapes (one height): `extend(t, col0, cols, out,
// twiddles, scratch)` writes the extension of columns [col0, col0 + cols) of trace t into `out`.
template <class Mmcs, class Extend>
std::pair<CapOf<Mmcs>, BaseTreeOf<Mmcs>> commit_bands(const TwoAdicPcs<Mmcs>& pcs,
                                                      std::span<const field::Dimensions> traces, Extend&& extend) {
  using Sponges = typename Mmcs::Hasher::RowSponges;
  GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "commit traces streamed");
  GQ_CHECK(!traces.empty(), "all matrices have height 0");
  const std::size_t h = traces[0].height;
  for (const auto& t : traces) GQ_CHECK(t.height == h, "streamed traces of several heights");
  const std::size_t log_h = field::log2_strict(h);
  const std::size_t log_blowup = pcs.fri_params.log_blowup;
  const std::size_t rows = h << log_blowup;
  const field::LdeTwiddles twiddles(pcs.dft, log_h, log_blowup, field::Goldilocks::generator());

  // Bands of whole sponge chunks, wider for short traces (a band's scratch is about 2^14 rows
  // of it), one per worker at a time.
  const std::size_t band =
      Sponges::rate * std::clamp<std::size_t>((std::size_t{1} << 14) >> std::min<std::size_t>(log_h, 14), 1, 16);
  struct Strip {
    std::size_t trace, col0, cols;
  };
  std::vector<Strip> strips;
  for (std::size_t t = 0; t < traces.size(); ++t)
    for (std::size_t c = 0; c < traces[t].width; c += band) strips.push_back({t, c, std::min(band, traces[t].width - c)});
  const std::size_t wave = std::max<std::size_t>(1, std::min(platform::worker_count(), strips.size()));
  const std::size_t waves = (strips.size() + wave - 1) / wave;
  // Two sets of band buffers: the next wave is extended into one while the rows absorb the other,
  // so that neither phase waits for the slowest task of the other.
  field::FieldVector<field::Goldilocks> extended(std::min<std::size_t>(2, waves) * wave * rows * band);
  field::FieldVector<field::Goldilocks> scratch(wave * twiddles.scratch_len(band));
  auto out_of = [&](std::size_t w, std::size_t k) {
    return std::span<field::Goldilocks>(extended).subspan(((w % 2) * wave + k) * rows * band,
                                                          rows * strips[w * wave + k].cols);
  };
  auto count_of = [&](std::size_t w) { return std::min(wave, strips.size() - w * wave); };
  auto extend_wave = [&](std::size_t w) {
    platform::parallel_for(0, count_of(w), [&](std::size_t k) {
      const Strip& s = strips[w * wave + k];
      extend(s.trace, s.col0, s.cols, field::MatrixViewMut<field::Goldilocks>(out_of(w, k), s.cols), twiddles,
             std::span<field::Goldilocks>(scratch).subspan(k * twiddles.scratch_len(band),
                                                           twiddles.scratch_len(band)));
    });
  };

  Sponges sponges(rows);
  auto absorb_wave = [&](std::size_t w) {
    std::vector<field::MatrixView<field::Goldilocks>> blocks;
    for (std::size_t k = 0; k < count_of(w); ++k)
      blocks.emplace_back(out_of(w, k), strips[w * wave + k].cols);
    sponges.absorb(blocks);
  };
  // Isolated: a thread waiting for this commit's tasks takes no long task of the work running
  // beside it on the pool (the recursion's set-up beside the main commit), which would hold up
  // every wave after.
  platform::isolated([&] {
    extend_wave(0);
    for (std::size_t w = 0; w < waves; ++w) {
      if (w + 1 < waves)
        platform::join([&] { absorb_wave(w); }, [&] { extend_wave(w + 1); });
      else
        absorb_wave(w);
    }
  });
  std::vector<field::Dimensions> dimensions;
  for (const auto& t : traces) dimensions.push_back({t.width, rows});
  return pcs.mmcs.commit_leaf_digests(std::move(dimensions), sponges.finish());
}

}  // namespace detail

template <class Mmcs>
  requires hash::StreamingMerkleHasher<typename Mmcs::Hasher>
std::pair<CapOf<Mmcs>, BaseTreeOf<Mmcs>> commit_traces_streamed(
    const TwoAdicPcs<Mmcs>& pcs, std::span<const field::MatrixView<field::Goldilocks>> traces) {
  std::vector<field::Dimensions> shapes;
  for (const auto& t : traces) shapes.push_back(t.dimensions());
  return detail::commit_bands(pcs, std::span<const field::Dimensions>(shapes),
                              [&](std::size_t t, std::size_t col0, std::size_t cols, field::MatrixViewMut<field::Goldilocks> out,
                                  const field::LdeTwiddles& twiddles, std::span<field::Goldilocks> scratch) {
                                field::lde_columns(twiddles, traces[t], col0, cols, out, scratch);
                              });
}

template <class Mmcs>
  requires hash::StreamingMerkleHasher<typename Mmcs::Hasher>
std::pair<CapOf<Mmcs>, BaseTreeOf<Mmcs>> commit_traces_streamed_to_coefficients(
    const TwoAdicPcs<Mmcs>& pcs, std::span<const field::MatrixViewMut<field::Goldilocks>> traces,
    std::span<const std::vector<std::size_t>> kept_columns) {
  GQ_CHECK(kept_columns.size() == traces.size(), "one list of kept columns per trace");
  std::vector<field::Dimensions> shapes;
  std::vector<std::vector<char>> turn(traces.size());
  for (std::size_t t = 0; t < traces.size(); ++t) {
    shapes.push_back(traces[t].dimensions());
    turn[t].assign(traces[t].width(), 1);
    for (std::size_t c : kept_columns[t]) {
      GQ_CHECK(c < traces[t].width(), "a kept column lies in its trace");
      turn[t][c] = 0;
    }
  }
  return detail::commit_bands(pcs, std::span<const field::Dimensions>(shapes),
                              [&](std::size_t t, std::size_t col0, std::size_t cols, field::MatrixViewMut<field::Goldilocks> out,
                                  const field::LdeTwiddles& twiddles, std::span<field::Goldilocks> scratch) {
                                field::lde_columns_to_coefficients(twiddles, traces[t], col0, cols, out, scratch,
                                                                   std::span<const char>(turn[t]).subspan(col0, cols));
                              });
}

template <class Mmcs, class Challenger>
OpeningResult<Mmcs> open_and_prove_fri(const TwoAdicPcs<Mmcs>& pcs, std::span<const OpeningBatch<Mmcs>> batches,
                                       Challenger& challenger) {
  const detail::OpeningRequests requests = detail::opening_requests(batches, pcs.fri_params.log_blowup);
  GQ_CHECK(requests.any_matrix, "No Matrices Supplied?");
  const std::size_t log_max_height = field::log2_strict(requests.max_height);
  GQ_CHECK(log_max_height <= field::Goldilocks::TWO_ADICITY, "assertion failed: bits <= Self::TWO_ADICITY");

  detail::ReducedOpenings reduced =
      detail::open_and_reduce(pcs.dft, std::span<const std::vector<MatrixOpening>>(requests.requests),
                              log_max_height, pcs.fri_params.log_blowup, challenger);
  // The queries address rows of the tallest matrix: folding must start at its height, which
  // only a point list for it (possibly empty) provides.
  GQ_CHECK(reduced.fri_inputs.empty() || reduced.fri_inputs.front().size() == requests.max_height,
           "the tallest committed matrix has no list of opening points");

  FriProof<DigestOf<Mmcs>> proof = prove_fri(pcs.fri_params, std::move(reduced.fri_inputs), challenger,
                                             detail::batch_input_opener(pcs, batches, log_max_height));
  return {std::move(reduced.opened_values), std::move(proof)};
}

}  // namespace gq::fri
