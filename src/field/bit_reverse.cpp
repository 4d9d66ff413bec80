/*
 * Permutes a slice in place so that the value at index i moves to the index with i's bits
 * reversed. reverse_slice_impl picks one of three ways by size: table swaps up to 64 values,
 * blocks of 64 above that, and from 128 KiB on row exchanges around a recursive transpose, which
 * keeps accesses in small blocks.
 */
#include "field/bit_reverse.h"

#include <utility>

#include "field/log2.h"

namespace gq::field {

namespace detail {

// Exchanges x[i][j] with y[j][i], where x is rows by cols, y is cols by rows, and the two must not
// overlap. One half goes to a recursive call and the loop keeps the other: 16x16 is cut to 16x8,
// 8x8 and then 8x4, which is swapped directly.
template <class T>
void swap_transposed_blocks(T* x, T* y, std::size_t stride, std::size_t rows, std::size_t cols) {
  // Halve the longer side until a block has fewer than 64 elements.
  while (rows * cols >= 64) {
    if (cols < rows) {
      const std::size_t half = rows / 2;
      swap_transposed_blocks(x, y, stride, half, cols);
      // y is the transposed block, so a step down the rows of x is a step along the columns of y.
      x += half * stride;
      y += half;
      rows -= half;
    } else {
      const std::size_t half = cols / 2;
      swap_transposed_blocks(x, y, stride, rows, half);
      x += half;
      y += half * stride;
      cols -= half;
    }
  }
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) std::swap(x[i * stride + j], y[j * stride + i]);
}

// Transposes in place the square of side 2^log_size whose corner lies on the diagonal at (start,
// start), inside rows of 2^log_stride values.
template <class T>
void transpose_swap_recursive(T* base, std::size_t log_stride, std::size_t log_size, std::size_t start) {
  const std::size_t stride = std::size_t{1} << log_stride;
  std::size_t k = log_size;
  // Transpose the top-left quadrant, swap the off-diagonal quadrants transposed, then continue
  // with the bottom-right quadrant.
  while (k > 3) {
    --k;
    transpose_swap_recursive(base, log_stride, k, start);
    const std::size_t c = std::size_t{1} << k;
    swap_transposed_blocks(base + start * stride + start + c, base + (start + c) * stride + start, stride, c, c);
    start += c;
  }
  const std::size_t size = std::size_t{1} << k;
  // Visits only pairs above the diagonal; visiting both halves would swap everything back.
  for (std::size_t j = 1; j < size; ++j)
    for (std::size_t t = 0; t < j; ++t)
      std::swap(base[(start + t) * stride + start + j], base[(start + j) * stride + start + t]);
}

template void transpose_swap_recursive<Goldilocks>(Goldilocks*, std::size_t, std::size_t, std::size_t);
template void transpose_swap_recursive<BinomialExtension>(BinomialExtension*, std::size_t, std::size_t,
                                                          std::size_t);
template void swap_transposed_blocks<Goldilocks>(Goldilocks*, Goldilocks*, std::size_t, std::size_t, std::size_t);
template void swap_transposed_blocks<BinomialExtension>(BinomialExtension*, BinomialExtension*, std::size_t,
                                                        std::size_t, std::size_t);

}  // namespace detail

namespace {

template <class T>
void swap_rows(T* values, std::size_t h, std::size_t row_len) {
  for (std::size_t r = 0; r < (std::size_t{1} << h); ++r) {
    const std::size_t s = reverse_bits_len(r, h);
    // Swaps each pair once and skips rows that map to themselves: for h = 2, rows 1 and 2 change
    // places while 0 and 3 stay.
    if (r < s) std::swap_ranges(values + r * row_len, values + (r + 1) * row_len, values + s * row_len);
  }
}

template <class T>
void reverse_slice_impl(std::span<T> values) {
  const std::size_t n = values.size();
  // Zero has no logarithm, so an empty slice leaves before log2_strict.
  if (n == 0) return;
  const std::size_t bits = log2_strict(n);
  T* v = values.data();
  if (n * sizeof(T) >= (std::size_t{1} << 17)) {
    // Rows of 2^w values, 2^h rows: exchange rows by rev_h, transpose the square(s), exchange again.
    const std::size_t h = bits / 2;
    // With an odd bit count w is h + 1, and the middle bit of the index stays put under reversal.
    // It selects one of two squares side by side, each transposed alone: 15 bits give two of
    // 128x128.
    const std::size_t w = bits - h;
    swap_rows(v, h, std::size_t{1} << w);
    detail::transpose_swap_recursive(v, w, h, 0);
    if (w == h + 1) detail::transpose_swap_recursive(v + (std::size_t{1} << h), w, h, 0);
    swap_rows(v, h, std::size_t{1} << w);
  } else if (bits <= 6) {
    for (std::size_t i = 0; i < n; ++i) {
      // The shift drops the zeros a short index gains in a 6-bit reversal: for 3 bits, 1 becomes
      // 32, then 4.
      const std::size_t j = bit_reverse_6bit_table[i] >> (6 - bits);
      if (i < j) std::swap(v[i], v[j]);
    }
  } else {
    // Blocks of 64: position j of block b goes to rev_(L-6)(b) + rev_6(j) << (L - 6).
    const std::size_t shift = bits - 6;
    for (std::size_t b = 0; b < (n >> 6); ++b) {
      const std::size_t r = reverse_bits_len(b, shift);
      for (std::size_t j = 0; j < 64; ++j) {
        const std::size_t i = 64 * b + j;
        const std::size_t p = r + (std::size_t{bit_reverse_6bit_table[j]} << shift);
        // For 256 values, i = 65 (b = 1, j = 1) gives p = 2 + (32 << 2) = 130 and is swapped; i =
        // 130 gives 65 and is skipped, so the pair is not undone.
        if (i < p) std::swap(v[i], v[p]);
      }
    }
  }
}

}  // namespace

void reverse_slice_index_bits(std::span<Goldilocks> values) { reverse_slice_impl(values); }
void reverse_slice_index_bits(std::span<BinomialExtension> values) { reverse_slice_impl(values); }

}  // namespace gq::field
