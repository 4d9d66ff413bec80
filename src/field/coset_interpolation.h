#pragma once
// Evaluation of every column of a matrix of coset evaluations at an out-of-domain point z, by
// the barycentric formula, and the per-point weights that all matrices opened at z share.
//
// Coset D = s * <g_H>, H = 2^L points x_i. With inverse denominators d_i = 1 / (z - x_i) the
// weights are w_i = d_i - 1/z = x_i / (z (z - x_i)), and for each column
//   p(z) = z (z^H - s^H) / (H s^H) * sum_i M[i] w_i.

#include <span>
#include <utility>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/matrix_view.h"
#include "field/row_major_matrix.h"

namespace gq::field {

// Precomputed weights, aligned with the rows (any one-to-one assignment of rows to points of D,
// as long as the weights follow it); the sum runs over the first min(count, H) rows. A height
// that is not a power of two aborts with "Not a power of two"; a zero shift with "Tried to invert
// zero". z must not be a point of D.
std::vector<BinomialExtension> interpolate_coset_columns(MatrixView<Goldilocks> matrix, Goldilocks shift,
                                                         const BinomialExtension& z,
                                                         std::span<const BinomialExtension> weights, std::size_t count);

// Self-weighting: row i holds the values at shift * g_H^i. If z is a point x_i the result is
// row i itself, lifted to extension values. z = 0 aborts with "Tried to invert zero".
std::vector<BinomialExtension> interpolate_coset_columns(const RowMajorMatrix<Goldilocks>& matrix, Goldilocks shift,
                                                         const BinomialExtension& z);

using OpeningPoint = std::pair<BinomialExtension, std::vector<BinomialExtension>>;

// From (z, inverse denominators d) entries in order to (z, weights d_j - 1/z). A point that
// appears again (compared canonically) keeps its first position and takes the later weights.
// z = 0 aborts with "Tried to invert zero".
std::vector<OpeningPoint> group_opening_points(std::vector<OpeningPoint> entries);

}  // namespace gq::field
