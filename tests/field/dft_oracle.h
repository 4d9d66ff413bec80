#pragma once
// Naive polynomial oracles for the transform tests: direct evaluation, O(h) per point.

#include <vector>

#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "field_test_support.h"

namespace gq::field::test {

// Column c of `coeffs` (row i = coefficient of x^i) evaluated at x, by Horner's rule.
inline Goldilocks eval_column(const RowMajorMatrix<Goldilocks>& coeffs, std::size_t c, Goldilocks x) {
  Goldilocks acc = Goldilocks::zero();
  for (std::size_t i = coeffs.height(); i-- > 0;) acc = acc * x + coeffs.get(i, c);
  return acc;
}

// Row i = the values of every column at points[i].
inline RowMajorMatrix<Goldilocks> evaluate_at(const RowMajorMatrix<Goldilocks>& coeffs,
                                              const std::vector<Goldilocks>& points) {
  RowMajorMatrix<Goldilocks> out = RowMajorMatrix<Goldilocks>::zeros(points.size(), coeffs.width());
  for (std::size_t i = 0; i < points.size(); ++i)
    for (std::size_t c = 0; c < coeffs.width(); ++c) out.get(i, c) = eval_column(coeffs, c, points[i]);
  return out;
}

inline std::vector<Goldilocks> coset_points(Goldilocks shift, std::size_t log_n) {
  std::vector<Goldilocks> pts(std::size_t{1} << log_n);
  const Goldilocks g = Goldilocks::two_adic_generator(log_n);
  Goldilocks x = shift;
  for (auto& p : pts) {
    p = x;
    x *= g;
  }
  return pts;
}

}  // namespace gq::field::test
