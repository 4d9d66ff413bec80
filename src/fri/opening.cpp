#include "fri/opening.h"

#include <algorithm>
#include <array>
#include <optional>

#include "field/batch_inverse.h"
#include "field/bit_reverse.h"
#include "field/coset_interpolation.h"
#include "field/log2.h"
#include "field/matrix_ops.h"
#include "field/parallel_dft.h"
#include "field/powers.h"
#include "field/row_major_matrix.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::fri {

namespace {

using field::BinomialExtension;
using field::Goldilocks;

constexpr std::size_t slot_grain = 4096;
constexpr std::size_t max_log_slots = 32;

const PointVector* find_point(std::span<const PointVector> table, const BinomialExtension& z) {
  for (const PointVector& e : table)
    if (e.point == z) return &e;
  return nullptr;
}

field::MatrixView<Goldilocks> view_of(const MatrixRef& m, std::size_t rows) {
  return field::MatrixView<Goldilocks>(m.values.first(rows * m.width), m.width);
}

}  // namespace

std::vector<Goldilocks> standard_coset_points(std::size_t log_n) {
  std::vector<Goldilocks> points = field::collect_powers(field::Powers<Goldilocks>{
      Goldilocks::two_adic_generator(log_n), Goldilocks::generator(), std::size_t{1} << log_n});
  field::reverse_slice_index_bits(std::span<Goldilocks>(points));
  return points;
}

std::vector<PointVector> lagrange_weights(std::span<const PointVector> inverse_denominators, std::size_t log_blowup) {
  std::vector<field::OpeningPoint> entries;
  entries.reserve(inverse_denominators.size());
  for (const PointVector& e : inverse_denominators) {
    const std::size_t n = e.values.size() >> log_blowup;
    entries.emplace_back(e.point, std::vector<BinomialExtension>(e.values.begin(), e.values.begin() + n));
  }
  std::vector<PointVector> table;
  for (auto& [z, w] : field::group_opening_points(std::move(entries))) table.push_back({z, std::move(w)});
  return table;
}

std::vector<PointVector> compute_inverse_denominators(std::span<const std::vector<MatrixOpening>> batches,
                                                      std::span<const Goldilocks> coset_points) {
  GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "compute_inverse_denominators");
  // Each distinct point with the tallest log height it is opened at.
  std::vector<std::pair<BinomialExtension, std::size_t>> heights;
  for (const std::vector<MatrixOpening>& batch : batches) {
    for (const MatrixOpening& mo : batch) {
      const std::size_t h = field::log2_strict(mo.matrix.height());
      for (const BinomialExtension& z : mo.points) {
        auto it = std::find_if(heights.begin(), heights.end(), [&](const auto& e) { return e.first == z; });
        if (it == heights.end()) {
          heights.emplace_back(z, h);
        } else {
          it->second = std::max(it->second, h);
        }
      }
    }
  }
  std::vector<PointVector> table;
  table.reserve(heights.size());
  for (const auto& [z, h] : heights) {
    const std::size_t n = std::size_t{1} << h;
    GQ_CHECK(n <= coset_points.size(), "an opened matrix is taller than the coset");
    // The differences of a chunk are made where they are inverted, the chunks of
    // batch_multiplicative_inverse: one pass over the table instead of two.
    std::vector<BinomialExtension> inverses(n);
    platform::parallel_chunks(
        n, field::batch_inverse_chunk_size, [&](std::size_t, std::size_t lo, std::size_t hi) {
          std::array<BinomialExtension, field::batch_inverse_chunk_size> diffs;
          for (std::size_t j = lo; j < hi; ++j) diffs[j - lo] = z - coset_points[j];
          field::batch_inverse_chunk(std::span<const BinomialExtension>(diffs.data(), hi - lo),
                                     std::span(inverses).subspan(lo, hi - lo));
        });
    table.push_back({z, std::move(inverses)});
  }
  return table;
}

OpenedValues compute_opened_values(std::span<const std::vector<MatrixOpening>> batches,
                                   std::span<const PointVector> lagrange_weights, std::size_t log_blowup) {
  OpenedValues out;
  out.reserve(batches.size());
  for (const std::vector<MatrixOpening>& batch : batches) {
    auto& batch_out = out.emplace_back();
    batch_out.reserve(batch.size());
    for (const MatrixOpening& mo : batch) {
      GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "evaluate matrix");
      GQ_EVENT(Trace, "qn_fri::two_adic_pcs", "evaluate matrix {}x{}", mo.matrix.width, mo.matrix.height());
      auto& matrix_out = batch_out.emplace_back();
      matrix_out.reserve(mo.points.size());
      if (mo.matrix.coefficients) {
        const field::MatrixView<Goldilocks> coefficients(mo.matrix.values, mo.matrix.width);
        GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "compute opened values from the coefficients");
        // Every point's powers, then one read of the coefficients for all of them.
        std::vector<std::vector<BinomialExtension>> powers;
        powers.reserve(mo.points.size());
        for (const BinomialExtension& z : mo.points)
          powers.push_back(
              field::collect_powers(field::Powers<BinomialExtension>::of(z, coefficients.height())));
        const std::vector<std::span<const BinomialExtension>> weights(powers.begin(), powers.end());
        for (std::vector<BinomialExtension>& values : field::columnwise_dot_products(coefficients, weights)) {
          for (BinomialExtension& v : values) v = {v.c0.canonical(), v.c1.canonical()};
          matrix_out.push_back(std::move(values));
        }
        continue;
      }
      // The first height / blowup rows are the evaluations on the small coset 7 * <g_n>.
      const std::size_t n = mo.matrix.height() >> log_blowup;
      const field::MatrixView<Goldilocks> top = view_of(mo.matrix, n);
      for (const BinomialExtension& z : mo.points) {
        GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "compute opened values with Lagrange interpolation");
        const PointVector* weights = find_point(lagrange_weights, z);
        GQ_CHECK(weights != nullptr, "an opening point is missing from the weight table");
        GQ_CHECK(weights->values.size() >= n, "an opening point's weights are shorter than the matrix");
        matrix_out.push_back(field::interpolate_coset_columns(top, Goldilocks::generator(), z,
                                                              std::span<const BinomialExtension>(weights->values), n));
      }
    }
  }
  return out;
}

namespace {

// Row i: sum over j of alpha_powers[j] * M_j(x_i) over the committed extension's rows, as the
// two base columns of row i, for a matrix given by its coefficients: those of sum_j alpha^j M_j,
// extended to 7 * <g_N>.
field::RowMajorMatrix<Goldilocks> coefficient_rows(const field::ParallelDft& dft, const MatrixRef& m,
                                                   std::span<const BinomialExtension> alpha_powers) {
  const std::vector<BinomialExtension> combined =
      field::rowwise_dot_product(field::MatrixView<Goldilocks>(m.values, m.width), alpha_powers);
  const std::size_t big = m.height();
  field::FieldVector<Goldilocks> cells(2 * big);
  platform::parallel_for_ranges(0, big, slot_grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const BinomialExtension c = i < combined.size() ? combined[i] : BinomialExtension::zero();
      cells[2 * i] = c.c0;
      cells[2 * i + 1] = c.c1;
    }
  });
  return field::coset_dft_batch(dft, field::RowMajorMatrix<Goldilocks>(std::move(cells), 2),
                                Goldilocks::generator())
      .into_stored();
}

// Rows a task of the reduction takes at a time: its per-point sums stay in the core's cache.
constexpr std::size_t reduce_rows = 2048;

// One matrix of a height as the reduction reads it: its rows' sums sum_j alpha^j M_j(x_i) from
// the matrix itself, or from `from_coefficients` when it is given by its coefficients; and, for
// each of its points, the point's place in the height's point list and alpha^o.
struct ReducedMatrix {
  const MatrixRef* matrix = nullptr;
  field::RowMajorMatrix<Goldilocks> from_coefficients;
  std::vector<std::pair<std::size_t, BinomialExtension>> terms;
};

// All matrices of one height: the distinct points they are opened at with their denominators,
// and per point the claimed side sum over its (matrix, point) pairs of alpha^o * sum_j alpha^j y_j.
struct HeightReduction {
  std::vector<ReducedMatrix> matrices;
  std::vector<const PointVector*> denominators;
  std::vector<BinomialExtension> claimed;
};

// RO_h(x_i) = sum over the points z of the height of
//   d_z(x_i) * (claimed_z - sum over the pairs at z of alpha^o * sum_j alpha^j M_j(x_i)),
// the closed form regrouped by point: one pass over each matrix and over the codeword, every
// row written once.
Codeword reduce_height(const HeightReduction& h, std::size_t height, const field::RowwiseWeights& weights) {
  if (h.denominators.empty()) return field::zeroed_field_vector<BinomialExtension>(height);
  Codeword out = field::mapped_field_vector<BinomialExtension>(height);
  const std::size_t points = h.denominators.size();
  for (const PointVector* d : h.denominators)
    GQ_CHECK(d->values.size() >= height,
             "a denominator vector is shorter than the matrices opened at its point");
  platform::parallel_chunks(height, reduce_rows, [&](std::size_t, std::size_t lo, std::size_t hi) {
    const std::size_t n = hi - lo;
    std::vector<BinomialExtension> sums(n * points, BinomialExtension::zero());
    std::vector<BinomialExtension> rows(n);
    for (const ReducedMatrix& m : h.matrices) {
      if (m.terms.empty()) continue;
      if (m.matrix->coefficients) {
        for (std::size_t r = 0; r < n; ++r)
          rows[r] = {m.from_coefficients.get(lo + r, 0), m.from_coefficients.get(lo + r, 1)};
      } else {
        weights.apply(view_of(*m.matrix, height), lo, hi, rows);
      }
      for (std::size_t r = 0; r < n; ++r)
        for (const auto& [p, alpha_pow] : m.terms) sums[r * points + p] += alpha_pow * rows[r];
    }
    for (std::size_t r = 0; r < n; ++r) {
      BinomialExtension acc = BinomialExtension::zero();
      for (std::size_t p = 0; p < points; ++p)
        acc += (h.claimed[p] - sums[r * points + p]) * h.denominators[p]->values[lo + r];
      out[lo + r] = acc;
    }
  });
  return out;
}

}  // namespace

std::vector<Codeword> compute_reduced_openings(
    const field::ParallelDft& dft, std::span<const std::vector<MatrixOpening>> batches,
    const OpenedValues& opened_values, std::span<const PointVector> inverse_denominators,
    const BinomialExtension& alpha) {
  std::size_t max_width = 0;
  for (const std::vector<MatrixOpening>& batch : batches)
    for (const MatrixOpening& mo : batch) max_width = std::max(max_width, mo.matrix.width);
  const std::vector<BinomialExtension> alpha_powers =
      field::collect_powers(field::packed_ext_powers(alpha, max_width));
  const field::RowwiseWeights weights(alpha_powers);

  // The scan fixes every pair's alpha^o (o counts the columns of the earlier pairs of its height)
  // and the claimed sums; the codewords are then made one height at a time.
  std::array<std::optional<HeightReduction>, max_log_slots> heights;
  std::array<std::size_t, max_log_slots> num_reduced{};
  for (std::size_t b = 0; b < batches.size() && b < opened_values.size(); ++b) {
    const std::vector<MatrixOpening>& batch = batches[b];
    for (std::size_t k = 0; k < batch.size() && k < opened_values[b].size(); ++k) {
      const MatrixOpening& mo = batch[k];
      const std::size_t lh = field::log2_strict(mo.matrix.height());
      GQ_CHECK(lh < max_log_slots, "a committed matrix is taller than 2^31 rows");
      HeightReduction& h = heights[lh] ? *heights[lh] : heights[lh].emplace();
      ReducedMatrix& m = h.matrices.emplace_back();
      m.matrix = &mo.matrix;
      const auto& point_values = opened_values[b][k];
      for (std::size_t j = 0; j < mo.points.size() && j < point_values.size(); ++j) {
        const std::vector<BinomialExtension>& ys = point_values[j];
        const BinomialExtension alpha_pow = alpha.exp_u64(num_reduced[lh]);
        BinomialExtension reduced_ys = BinomialExtension::zero();
        for (std::size_t c = 0; c < ys.size(); ++c) reduced_ys += alpha_powers[c] * ys[c];
        const PointVector* d = find_point(inverse_denominators, mo.points[j]);
        GQ_CHECK(d != nullptr, "an opening point is missing from the denominator table");
        const auto at = std::find(h.denominators.begin(), h.denominators.end(), d);
        const std::size_t p = static_cast<std::size_t>(at - h.denominators.begin());
        if (at == h.denominators.end()) {
          h.denominators.push_back(d);
          h.claimed.push_back(BinomialExtension::zero());
        }
        h.claimed[p] += alpha_pow * reduced_ys;
        m.terms.emplace_back(p, alpha_pow);
        num_reduced[lh] += mo.matrix.width;
      }
      if (mo.matrix.coefficients && !m.terms.empty()) {
        GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "compress mat");
        m.from_coefficients = coefficient_rows(dft, mo.matrix, alpha_powers);
      }
    }
  }

  std::vector<Codeword> inputs;
  for (std::size_t lh = max_log_slots; lh-- > 0;) {
    if (!heights[lh]) continue;
    GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "reduce matrix quotient");
    inputs.push_back(reduce_height(*heights[lh], std::size_t{1} << lh, weights));
  }
  return inputs;
}

}  // namespace gq::fri
