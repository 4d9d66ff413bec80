#pragma once
// Bulk operations on matrices: row bit reversal, copies, the two matrix-vector products, wrapped
// row reads and log heights. Parallel ones run on the shared pool, each task owning disjoint
// rows or its own accumulator; reductions combine fixed row chunks in index order, so the words
// of every result are independent of the worker count.

#include <algorithm>
#include <array>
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

// Stored rows of the extension coset_lde_batch_with_transform would give for a matrix whose
// coefficients (row i = coefficient of x^i) are `coefficients`: out[q] = stored row rows[q] of
// that extension (block c = rows[q] / h on the coset shift * g^rev(c) * <w_h>), canonical,
// without the extension. Rows of a block are read from the remainders of the polynomials
// modulo x^m - z for the 2^t parts of m = h / 2^t rows of that block (the top t stages of its
// transform, one t for all blocks, chosen from the numbers of blocks and rows asked), then each
// row from its part's remainder: far fewer products than evaluating every row in full once a
// block holds a few of them. The remainders are made a register of columns and one coefficient
// of each part at a time and never stored; the matrix is read once. Sums are exact, so the words
// do not depend on the worker count.
std::vector<std::vector<Goldilocks>> extension_rows(MatrixView<Goldilocks> coefficients, std::size_t added_bits,
                                                    Goldilocks shift, std::span<const std::size_t> rows);

// The remainder of every column polynomial of `m` (row i = coefficient of x^i, h rows) modulo
// x^k - z, k = dst.height() a power of two dividing h: row i of dst receives, in its first
// m.width() columns, sum over q < h / k of z^q * m[i + q k] (the rest of each row is left as it
// is). Its values on a coset of k points whose k-th powers are z are the polynomials' own.
void remainder_mod_binomial(MatrixView<Goldilocks> m, Goldilocks z, MatrixViewMut<Goldilocks> dst);

// The remainders modulo x^k - z[0] and x^k - z[1] into dst[0] and dst[1] (of one height k), from
// one pass over m: where the pass is bound by reading m, two remainders cost little more than one.
void remainder_mod_binomial_pair(MatrixView<Goldilocks> m, std::array<Goldilocks, 2> z,
                                 std::array<MatrixViewMut<Goldilocks>, 2> dst);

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
