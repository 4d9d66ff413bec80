/*
 * Evaluates all columns of a coset matrix at one point, as a weighted sum of rows times a common
 * factor. The self-weighting overload derives points, denominators and weights, then hands them to
 * the precomputed-weight overload; the grouping function turns ready denominators into the same
 * kind of weights. Both routes need a nonzero z, since 1/z enters the weights.
 */
#include "field/coset_interpolation.h"

#include <algorithm>

#include "field/batch_inverse.h"
#include "field/log2.h"
#include "field/matrix_ops.h"
#include "field/powers.h"
#include "field/vector_ops.h"
#include "platform/check.h"

namespace gq::field {

std::vector<BinomialExtension> interpolate_coset_columns(MatrixView<Goldilocks> matrix, Goldilocks shift,
                                                         const BinomialExtension& z,
                                                         std::span<const BinomialExtension> weights,
                                                         std::size_t count) {
  const std::size_t h = matrix.height();
  const std::size_t log_h = log2_strict(h);
  const BinomialExtension z_h = z.exp_power_of_2(log_h);
  const Goldilocks s_h = shift.exp_power_of_2(log_h);
  // H taken as the field element 2^L.
  const Goldilocks inv = (s_h * Goldilocks::two().exp_u64(log_h)).inverse();
  // For H = 2, s = 1, z = 2 this is 2 * (4 - 1) / 2 = 3. A column 5, 1 (3 + 2x at 1, -1) has
  // weights 1/2, -1/6 and sum 7/3, giving 7.
  const BinomialExtension scale = BinomialExtension::mul(z, z_h - s_h) * inv;
  const std::size_t rows = std::min({count, h, weights.size()});
  const std::vector<BinomialExtension> sums = columnwise_dot_product(matrix, weights.first(rows));
  std::vector<BinomialExtension> out(sums.size());
  for (std::size_t c = 0; c < sums.size(); ++c) out[c] = sums[c] * scale;
  return out;
}

std::vector<BinomialExtension> interpolate_coset_columns(const RowMajorMatrix<Goldilocks>& matrix, Goldilocks shift,
                                                         const BinomialExtension& z) {
  const std::size_t h = matrix.height();
  const std::size_t log_h = log2_strict(h);
  // With a zero shift the points are all 0, so z = 0 would match row 0 and return before any
  // inversion aborts.
  GQ_CHECK(!shift.is_zero(), "Tried to invert zero");
  const std::vector<Goldilocks> points = collect_powers(Goldilocks::two_adic_generator(log_h), shift, h);
  const std::vector<BinomialExtension> deltas = collect_point_minus(points, z);
  for (std::size_t i = 0; i < h; ++i) {
    // A zero difference has no inverse, so this must precede the batch inversion.
    if (deltas[i].is_zero()) {
      const std::span<const Goldilocks> row = matrix.row_slice(i);
      std::vector<BinomialExtension> lifted(row.size());
      for (std::size_t c = 0; c < row.size(); ++c) lifted[c] = BinomialExtension(row[c]);
      return lifted;
    }
  }
  const std::vector<BinomialExtension> d = batch_multiplicative_inverse(deltas);
  const std::vector<BinomialExtension> w = collect_minus_point(d, z.inverse());
  return interpolate_coset_columns(matrix.as_view(), shift, z, w, h);
}

std::vector<OpeningPoint> group_opening_points(std::vector<OpeningPoint> entries) {
  std::vector<OpeningPoint> table;
  for (OpeningPoint& entry : entries) {
    const BinomialExtension& z = entry.first;
    std::vector<BinomialExtension> w = collect_minus_point(entry.second, z.inverse());
    auto it = std::find_if(table.begin(), table.end(), [&](const OpeningPoint& p) { return p.first == z; });
    if (it != table.end()) {
      it->second = std::move(w);
    } else {
      // z refers into entries, so growth of the table cannot invalidate it.
      table.emplace_back(z, std::move(w));
    }
  }
  return table;
}

}  // namespace gq::field
