#pragma once
// Bulk operations on matrices: row bit reversal, copies, the two matrix-vector products, wrapped
// row reads and log heights. Parallel ones run on the shared pool, each task owning disjoint
// rows or its own accumulator; reductions combine fixed row chunks in index order, so the words
// of every result are independent of the worker count.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/log2.h"
#include "field/matrix_view.h"
#include "field/row_major_matrix.h"

namespace gq::field {

// Rows of a matrix of the given width that hold about `cells` values, at least one (width 0
// counts as 1): the rows per task of the parallel row loops.
constexpr std::size_t rows_for_cells(std::size_t width, std::size_t cells) {
  return std::max<std::size_t>(1, cells / std::max<std::size_t>(width, 1));
}

// Values a task of the row loops that touch each value once (bit reversal, copies, rowwise
// products) takes: 128 KiB, enough that a task's start costs little beside it, and small enough
// that a matrix of a few megabytes still spreads over every worker.
inline constexpr std::size_t row_task_cells = std::size_t{1} << 14;

// Row i <- row rev_L(i) for a height of 2^L ("Not a power of two" otherwise, 0 and width 0
// included). Row pairs are exchanged in parallel.
void reverse_matrix_index_bits(MatrixViewMut<Goldilocks> m);
void reverse_matrix_index_bits(MatrixViewMut<BinomialExtension> m);
template <class T>
void reverse_matrix_index_bits(RowMajorMatrix<T>& m) {
  reverse_matrix_index_bits(m.as_view_mut());
}

// Copies every row of src into dst, in parallel; dimensions must be equal and the width
// positive ("chunk_size must not be zero").
void copy_from(MatrixViewMut<Goldilocks> dst, MatrixView<Goldilocks> src);
void copy_from(MatrixViewMut<BinomialExtension> dst, MatrixView<BinomialExtension> src);

// v[c] = sum over r < min(height, len(weights)) of m[r][c] * weights[r]. At most 256 cells are
// summed on the calling thread; larger matrices in fixed row chunks on the pool.
std::vector<Goldilocks> columnwise_dot_product(MatrixView<Goldilocks> m, std::span<const Goldilocks> weights);
std::vector<BinomialExtension> columnwise_dot_product(MatrixView<Goldilocks> m,
                                                      std::span<const BinomialExtension> weights);

// The same with extension weights for several points at once: out[k][c] = sum over
// r < min(height, every len(weights[j])) of m[r][c] * weights[k][r]. The matrix is read once for
// all of them (a band of columns and a row chunk at a time, on the pool); the words do not depend
// on the worker count.
std::vector<std::vector<BinomialExtension>> columnwise_dot_products(
    MatrixView<Goldilocks> m, std::span<const std::span<const BinomialExtension>> weights);

// u[r] = sum over c of m[r][c] * v[c], one value per row in row order; v needs at least width
// entries (extra ones are ignored).
std::vector<BinomialExtension> rowwise_dot_product(MatrixView<Goldilocks> m, std::span<const BinomialExtension> v);

// The same with the powers of alpha as the vector: sum over j of alpha^j * m[i][j].
inline std::vector<BinomialExtension> packed_row_access(MatrixView<Goldilocks> m,
                                                      std::span<const BinomialExtension> alpha_powers) {
  return rowwise_dot_product(m, alpha_powers);
}

// The vector of a rowwise dot product split into its two coefficient planes, so that a register
// of columns loads at once; made once and applied to any range of rows.
class RowwiseWeights {
 public:
  explicit RowwiseWeights(std::span<const BinomialExtension> v);
  // out[r - lo] = sum over c of m[r][c] * v[c] for r in [lo, hi), on the calling thread, the words
  // of rowwise_dot_product. Needs v to have at least m.width() entries, hi <= m.height() and
  // out.size() >= hi - lo.
  void apply(MatrixView<Goldilocks> m, std::size_t lo, std::size_t hi,
             std::span<BinomialExtension> out) const;

 private:
  std::vector<Goldilocks> c0_, c1_;
};

// Rows (start + j) mod height for j < count, each flattened to base values. A matrix without
// rows aborts.
std::vector<std::vector<Goldilocks>> collect_wrapped_rows(MatrixView<BinomialExtension> m, std::size_t start,
                                                          std::size_t count);
std::vector<std::vector<Goldilocks>> collect_wrapped_rows(MatrixView<Goldilocks> m, std::size_t start,
                                                          std::size_t count);

// log2 of each matrix's height ("Not a power of two" otherwise; width 0 counts as height 0).
template <class Range>
std::vector<std::size_t> collect_matrix_log_heights(const Range& matrices) {
  std::vector<std::size_t> out;
  for (const auto& m : matrices) {
    if constexpr (requires { m->height(); }) {
      out.push_back(log2_strict(m->height()));
    } else {
      out.push_back(log2_strict(m.height()));
    }
  }
  return out;
}

}  // namespace gq::field
