#pragma once
// Bit-reversal permutations between natural and bit-reversed order, in place and without
// allocation. Both are involutions, so one operation serves in both directions.
//
// rev_k(i): the k-bit reversal of i (bit k - 1 - t of the result is bit t of i); rev_0(0) = 0.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"

namespace gq::field {

constexpr std::size_t reverse_bits_len(std::size_t i, std::size_t bits) {
  if (bits == 0) return 0;
  std::uint64_t x = i;
  // Full 64-bit reversal, then keep the top `bits` bits.
  x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
  x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
  x = std::byteswap(x);
  return static_cast<std::size_t>(x >> (64 - bits));
}

// Entry i holds rev_6(i); rev_L(i) = table[i] >> (6 - L) for L <= 6.
inline constexpr std::array<std::uint8_t, 64> bit_reverse_6bit_table = [] {
  std::array<std::uint8_t, 64> t{};
  for (std::size_t i = 0; i < 64; ++i) t[i] = static_cast<std::uint8_t>(reverse_bits_len(i, 6));
  return t;
}();

// values[i] <- values[rev_L(i)] for n = 2^L values; n = 0 returns at once, any other length that
// is not a power of two aborts with "Not a power of two". Runs on the calling thread. Slices of
// 128 KiB or more go through a row exchange / square transpose / row exchange scheme that moves
// whole rows and cache-sized blocks instead of scattered single elements.
void reverse_slice_index_bits(std::span<Goldilocks> values);
void reverse_slice_index_bits(std::span<BinomialExtension> values);

namespace detail {

// Transposes in place the 2^log_size square whose top-left corner is element (start, start) of
// a row-major array with row stride 2^log_stride.
template <class T>
void transpose_swap_recursive(T* base, std::size_t log_stride, std::size_t log_size, std::size_t start);

// Exchanges x[i * stride + j] with y[j * stride + i] for i < rows, j < cols (disjoint blocks).
template <class T>
void swap_transposed_blocks(T* x, T* y, std::size_t stride, std::size_t rows, std::size_t cols);

}  // namespace detail

}  // namespace gq::field
