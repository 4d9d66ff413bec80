#pragma once
// The arithmetic of the PCS opening, apart from the transcript and the Merkle scheme: opened
// values by barycentric interpolation, and the reduction of all claims to one codeword per
// height.
//
// Notation: N is the tallest committed height over all batches; the coset points are
// x_j = 7 * g_N^rev(j), j < N (the standard coset in bit-reversed order). A matrix of height
// H = 2^h stores at row j the values at x_j for j < H, because the first 2^h bit-reversed
// points of the large coset are the bit-reversed points of the coset of size 2^h.
//
// The reduced opening of log height h is, at row i,
//   RO_h(x_i) = sum over (matrix M of height 2^h, point z) pairs in scan order of
//               alpha^o * sum_j alpha^j * (M_j(z) - M_j(x_i)) / (z - x_i),
// with o the number of columns of the earlier pairs of the same height: each height has its
// own run of alpha powers.

#include <cstddef>
#include <span>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/parallel_dft.h"
#include "fri/fold.h"
#include "fri/fri_proof.h"

namespace gq::fri {

// A committed matrix as the opening reads it: row-major values and a width. The values are the
// committed extension itself, or, for a batch committed without keeping its extensions, the
// coefficients of its columns (row i = coefficient of x^i), 2^log_blowup times fewer rows.
struct MatrixRef {
  std::span<const field::Goldilocks> values;
  std::size_t width = 0;
  bool coefficients = false;
  std::size_t log_blowup = 0;
  // Rows of `values`: number of values / width, 0 for width 0.
  std::size_t stored_height() const { return width == 0 ? 0 : values.size() / width; }
  // The committed extension's height.
  std::size_t height() const { return coefficients ? stored_height() << log_blowup : stored_height(); }
};

// One matrix of a batch with its opening points.
struct MatrixOpening {
  MatrixRef matrix;
  std::span<const field::BinomialExtension> points;
};

// An opening point with a vector of values over the first coset points: 1/(z - x_j) for the
// inverse denominators, 1/(z - x_j) - 1/z for the barycentric weights.
struct PointVector {
  field::BinomialExtension point;
  std::vector<field::BinomialExtension> values;
};

// The N points 7 * g_N^rev(j), N = 2^log_n (at most 2^32).
std::vector<field::Goldilocks> standard_coset_points(std::size_t log_n);

// One entry per distinct point (canonical equality), in order of first appearance over
// batches, matrices and points; each holds 1/(z - x_j) for j below the tallest height at which
// z is opened. A height that is not a power of two aborts; so does z equal to a coset point.
std::vector<PointVector> compute_inverse_denominators(std::span<const std::vector<MatrixOpening>> batches,
                                                      std::span<const field::Goldilocks> coset_points);

// The barycentric weights 1/(z - x_j) - 1/z of every entry of the denominator table, same
// order, for j below len >> log_blowup: interpolation reads only the first height / blowup rows
// of a matrix, so the rest of a denominator vector never meets a weight. z = 0 aborts with
// "Tried to invert zero".
std::vector<PointVector> lagrange_weights(std::span<const PointVector> inverse_denominators, std::size_t log_blowup);

// The values of every opened matrix at each of its points, nested per batch, matrix, point and
// column: the polynomial of degree below n = height / 2^log_blowup through the matrix's first n
// rows (the evaluations on 7 * <g_n>), evaluated with the weights of `lagrange_weights`; for a
// matrix given by its coefficients, the same polynomial evaluated from them directly.
OpenedValues compute_opened_values(std::span<const std::vector<MatrixOpening>> batches,
                                   std::span<const PointVector> lagrange_weights, std::size_t log_blowup);

// The reduced openings at alpha, from log height 31 down to 0, empty heights left out: the FRI
// inputs. Every matrix makes its height present, even without points. The rows' sums
// sum_j alpha^j M_j(x_i) of a matrix given by its coefficients are the extension (on `dft`) of
// the one polynomial sum_j alpha^j M_j, so its extension is never computed.
std::vector<Codeword> compute_reduced_openings(
    const field::ParallelDft& dft, std::span<const std::vector<MatrixOpening>> batches,
    const OpenedValues& opened_values, std::span<const PointVector> inverse_denominators,
    const field::BinomialExtension& alpha);

}  // namespace gq::fri
