/*
 * Runs whole-matrix passes over row-major field matrices: in-place row reordering, copies,
 * weighted sums down the columns and along the rows, and row reads that wrap around. The weighted
 * sums go to the kernel table returned by matrix_kernels.active(), which receives bare pointers,
 * so lengths and row ranges are settled here before each call. Passes that produce rows write
 * straight into disjoint parts of the output, while column sums need every row and therefore go
 * through private partials that sum_row_chunks adds up. Column sums with extension weights stay in
 * separate c0 and c1 planes of base values until the end, when they are joined into pairs.
 */
#include "field/matrix_ops.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "field/bit_reverse.h"
#include "field/detail/matrix_kernels.h"
#include "field/vector_ops.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::field {

namespace {

using detail::matrix_kernels;
using detail::MatrixKernel;
using detail::points_band;

// Bit reversal is its own inverse, so each row has exactly one partner and swapping in place needs
// no scratch copy. With 8 rows, i = 1 swaps with 4, i = 4 then finds j = 1 and skips, and i = 2
// maps to itself and stays. A task may write a row outside its own range, but no other task
// touches that pair.
template <class T>
void reverse_rows_impl(MatrixViewMut<T> m) {
  GQ_SPAN(Debug, "qn_matrix::util", "reverse_matrix_index_bits");
  const std::size_t h = m.height();
  const std::size_t bits = log2_strict(h);
  const std::size_t w = m.width();
  T* data = m.values().data();
  // Each pair {i, rev(i)} is exchanged by the task holding the smaller index.
  const std::size_t grain = rows_for_cells(w, row_task_cells);
  platform::parallel_for_ranges(0, h, grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const std::size_t j = reverse_bits_len(i, bits);
      if (i < j) std::swap_ranges(data + i * w, data + (i + 1) * w, data + j * w);
    }
  });
}

template <class T>
void copy_impl(MatrixViewMut<T> dst, MatrixView<T> src) {
  // Two views of width 0 pass this test, both being 0 by 0, and are stopped by the next one.
  // Height rounds down, so values after the last full row are not copied.
  GQ_CHECK(dst.dimensions() == src.dimensions(), "assertion `left == right` failed: copy between matrices of different dimensions");
  GQ_CHECK(src.width() != 0, "chunk_size must not be zero");
  const std::size_t w = src.width();
  const std::size_t grain = rows_for_cells(w, row_task_cells);
  platform::parallel_for_ranges(0, src.height(), grain, [&](std::size_t lo, std::size_t hi) {
    std::copy(src.values().begin() + lo * w, src.values().begin() + hi * w, dst.values().begin() + lo * w);
  });
}

// Sums of rows [lo, hi) times their weights into acc (width entries per coefficient plane).
template <class W>
void accumulate_rows(const MatrixKernel& k, MatrixView<Goldilocks> m, std::span<const W> weights,
                     std::size_t lo, std::size_t hi, std::vector<Goldilocks>& acc) {
  if constexpr (std::is_same_v<W, Goldilocks>) {
    k.accumulate_rows(m.values().data(), m.width(), weights.data(), lo, hi, acc.data());
  } else {
    k.accumulate_rows_ext(m.values().data(), m.width(), weights.data(), lo, hi, acc.data());
  }
}

// The `size` sums of rows [0, n) of a matrix of width w, chunk_sums(lo, hi) giving those of rows
// [lo, hi), from zero: fixed row chunks of at least min_chunk_cells, and at most max_partials of
// them, each chunk's partial sums a fresh vector, added serially in chunk order, so the words do
// not depend on the worker count. A few rows per chunk would make the partials cost more than the
// products (at 2^16 x 2478, 200 MB of them).
template <class F>
std::vector<Goldilocks> sum_row_chunks(std::size_t n, std::size_t w, std::size_t size, F&& chunk_sums) {
  constexpr std::size_t min_chunk_cells = std::size_t{1} << 15;
  constexpr std::size_t max_partials = 64;
  // The larger of two bounds wins. For n = 1000 and w = 100 the cell minimum gives 327 rows
  // against 16, hence 4 chunks; for n = 65536 and w = 2478 it gives 13 against 1024, hence 64
  // chunks. The result is at least 1, so the division below is defined.
  const std::size_t rows_per_chunk =
      std::max(rows_for_cells(w, min_chunk_cells), (n + max_partials - 1) / max_partials);
  const std::size_t chunks = (n + rows_per_chunk - 1) / rows_per_chunk;
  std::vector<std::vector<Goldilocks>> partial(chunks);
  platform::parallel_chunks(n, rows_per_chunk, [&](std::size_t chunk, std::size_t lo, std::size_t hi) {
    // Each chunk assigns only its own slot of a vector sized beforehand, so the tasks need no
    // lock.
    partial[chunk] = chunk_sums(lo, hi);
  });
  std::vector<Goldilocks> total(size);
  for (std::vector<Goldilocks>& p : partial) total = add_vectors_mod_p(std::move(total), std::move(p));
  return total;
}

// Base weights need one plane of w sums, extension weights two laid end to end. Surplus rows or
// surplus weights are ignored.
template <class W>
std::vector<W> columnwise_impl(MatrixView<Goldilocks> m, std::span<const W> weights) {
  GQ_SPAN(Debug, "qn_matrix", "columnwise_dot_product");
  constexpr std::size_t planes = std::is_same_v<W, Goldilocks> ? 1 : 2;
  const std::size_t w = m.width();
  const std::size_t n = std::min(m.height(), weights.size());
  std::vector<Goldilocks> total(planes * w);
  const MatrixKernel& k = matrix_kernels.active();
  // A matrix this small is summed faster than a task is handed to the pool.
  constexpr std::size_t serial_cells = 256;
  // The full height counts here, not n, so a tall matrix with few weights still takes the chunked
  // path. Width 0 lands in this branch and gives an empty result.
  if (w * m.height() <= serial_cells) {
    accumulate_rows(k, m, weights, 0, n, total);
  } else {
    total = sum_row_chunks(n, w, total.size(), [&](std::size_t lo, std::size_t hi) {
      std::vector<Goldilocks> acc(planes * w);
      accumulate_rows(k, m, weights, lo, hi, acc);
      return acc;
    });
  }
  if constexpr (planes == 1) {
    return total;
  } else {
    std::vector<BinomialExtension> out(w);
    // With w = 3, column 1 is joined from total[1] and total[4].
    for (std::size_t c = 0; c < w; ++c) out[c] = {total[c], total[w + c]};
    return out;
  }
}

template <class T>
std::vector<std::vector<Goldilocks>> wrapped_rows_impl(MatrixView<T> m, std::size_t start, std::size_t count) {
  const std::size_t h = m.height();
  GQ_CHECK(h != 0, "attempt to calculate the remainder with a divisor of zero");
  std::vector<std::vector<Goldilocks>> out;
  out.reserve(count);
  // With 8 rows, start = 6 and count = 4 read rows 6, 7, 0 and 1; a count above the height repeats
  // rows.
  for (std::size_t j = 0; j < count; ++j) {
    const std::span<const T> row = m.row_slice((start + j) % h);
    if constexpr (std::is_same_v<T, Goldilocks>) {
      out.emplace_back(row.begin(), row.end());
    } else {
      out.push_back(flatten_ext_row(row));
    }
  }
  return out;
}

}  // namespace

void reverse_matrix_index_bits(MatrixViewMut<Goldilocks> m) { reverse_rows_impl(m); }
void reverse_matrix_index_bits(MatrixViewMut<BinomialExtension> m) { reverse_rows_impl(m); }

void copy_from(MatrixViewMut<Goldilocks> dst, MatrixView<Goldilocks> src) { copy_impl(dst, src); }
void copy_from(MatrixViewMut<BinomialExtension> dst, MatrixView<BinomialExtension> src) { copy_impl(dst, src); }

std::vector<Goldilocks> columnwise_dot_product(MatrixView<Goldilocks> m, std::span<const Goldilocks> weights) {
  return columnwise_impl(m, weights);
}
std::vector<BinomialExtension> columnwise_dot_product(MatrixView<Goldilocks> m,
                                                      std::span<const BinomialExtension> weights) {
  return columnwise_impl(m, weights);
}

std::vector<std::vector<BinomialExtension>> columnwise_dot_products(
    MatrixView<Goldilocks> m, std::span<const std::span<const BinomialExtension>> weights) {
  GQ_SPAN(Debug, "qn_matrix", "columnwise_dot_products");
  const std::size_t w = m.width();
  const std::size_t k = weights.size();
  std::size_t n = m.height();
  // The shortest weight vector limits the rows for all points, which keeps the unsized pointers
  // collected below within bounds.
  for (const std::span<const BinomialExtension> v : weights) n = std::min(n, v.size());
  // Planes of sums, point after point: 2 k rows of w.
  std::vector<Goldilocks> total(2 * k * w);
  // With nothing to sum, total keeps its initial values and the result still has k vectors of w
  // entries.
  if (k != 0 && w != 0 && n != 0) {
    const MatrixKernel& kernel = matrix_kernels.active();
    std::vector<const BinomialExtension*> points(k);
    for (std::size_t p = 0; p < k; ++p) points[p] = weights[p].data();
    // Every chunk's partials are made a band of columns at a time.
    total = sum_row_chunks(n, w, total.size(), [&](std::size_t lo, std::size_t hi) {
      std::vector<Goldilocks> sums(2 * k * w);
      std::vector<Goldilocks> acc(2 * k * points_band);
      for (std::size_t col0 = 0; col0 < w; col0 += points_band) {
        const std::size_t cols = std::min(points_band, w - col0);
        // acc is reused for every band, so without clearing, the sums of one band would leak into
        // the next columns.
        std::fill(acc.begin(), acc.end(), Goldilocks::zero());
        kernel.accumulate_rows_points(m.values().data(), w, points.data(), k, lo, hi, col0, cols, acc.data());
        // The planes lie points_band apart in acc but w apart in sums, so each is copied
        // separately, and only cols entries because the last band may be narrower.
        for (std::size_t plane = 0; plane < 2 * k; ++plane)
          std::copy_n(acc.data() + plane * points_band, cols, sums.data() + plane * w + col0);
      }
      return sums;
    });
  }
  std::vector<std::vector<BinomialExtension>> out(k, std::vector<BinomialExtension>(w));
  for (std::size_t p = 0; p < k; ++p) {
    // Point p owns planes 2p and 2p + 1: with w = 3, point 1 has its c0 sums from total[6] and its
    // c1 sums from total[9].
    const Goldilocks* c0 = total.data() + 2 * p * w;
    const Goldilocks* c1 = c0 + w;
    for (std::size_t c = 0; c < w; ++c) out[p][c] = {c0[c], c1[c]};
  }
  return out;
}

// The coefficients are copied, so v need not outlive the object.
RowwiseWeights::RowwiseWeights(std::span<const BinomialExtension> v) : c0_(v.size()), c1_(v.size()) {
  for (std::size_t c = 0; c < v.size(); ++c) {
    c0_[c] = v[c].c0;
    c1_[c] = v[c].c1;
  }
}

void RowwiseWeights::apply(MatrixView<Goldilocks> m, std::size_t lo, std::size_t hi,
                           std::span<BinomialExtension> out) const {
  const std::size_t w = m.width();
  // Both planes have the same length by construction, so testing c0_ covers c1_. A range with lo >
  // hi fails too, since the unsigned hi - lo wraps to a huge value.
  GQ_VERIFY(c0_.size() >= w && hi <= m.height() && out.size() >= hi - lo,
            "rowwise weights do not fit the rows");
  matrix_kernels.active().rowwise(m.values().data(), w, c0_.data(), c1_.data(), lo, hi, out.data());
}

std::vector<BinomialExtension> rowwise_dot_product(MatrixView<Goldilocks> m, std::span<const BinomialExtension> v) {
  const std::size_t w = m.width();
  GQ_CHECK(v.size() >= w, "assertion failed: vec.len() >= self.width().div_ceil(T::Packing::WIDTH)");
  // One split serves all tasks, which share it read-only through the const apply.
  const RowwiseWeights weights(v.first(w));
  const std::size_t h = m.height();
  std::vector<BinomialExtension> out(h);
  const std::size_t grain = rows_for_cells(w, row_task_cells);
  platform::parallel_for_ranges(0, h, grain, [&](std::size_t lo, std::size_t hi) {
    // apply writes from index 0 of the span it gets, so the subspan starting at lo puts row r at
    // out[r].
    weights.apply(m, lo, hi, std::span(out).subspan(lo, hi - lo));
  });
  return out;
}

std::vector<std::vector<Goldilocks>> collect_wrapped_rows(MatrixView<BinomialExtension> m, std::size_t start,
                                                          std::size_t count) {
  return wrapped_rows_impl(m, start, count);
}
std::vector<std::vector<Goldilocks>> collect_wrapped_rows(MatrixView<Goldilocks> m, std::size_t start,
                                                          std::size_t count) {
  return wrapped_rows_impl(m, start, count);
}

}  // namespace gq::field
