#pragma once
// TileReduceChip: the per-stripe XOR transcript words on the stripe-major path.
//
// On a reduce row (r = `reduce_active`, the last row of a stripe for a sub-block) the chip takes
// the sub-block's four entries as signed 32-bit words W with two's-complement bits B (the composite
// body ties them to the next row's tile accumulators) and XORs them into the running value:
// Y = X XOR W_0 XOR W_1 XOR W_2 XOR W_3, proved bit by bit with carries C in {0, 1, 2}. A start row
// (t = `reduce_start`) begins a stripe's chain from X = 0. X is zero on row 0, becomes Y after a
// reduce row and passes unchanged otherwise, unless the next row starts a chain. Sums run from the
// first term; bits are weighted bit first. Constraints, in order (268):
//   1        assert_bool(r)
//   2        assert_bool(t)
//   3        t * X
//   4..35    C_b * (C_b - 1) * (C_b - 2)                            b = 0..31 (not gated)
//   36..167  per word w: r * (B * (B - 1)) for its 32 bits, then r * (W_w - (sum B 2^b - B_31 2^32))
//   168..200 r * (X_b * (X_b - 1)) x 32, then r * (sum X_b 2^b - X)
//   201..233 r * (Y_b * (Y_b - 1)) x 32, then r * (Y - sum Y_b 2^b)
//   234..265 r * ((X_b + B_0b + B_1b + B_2b + B_3b) - (Y_b + C_b 2))
//   266      IF * X
//   267      IT * (((1 - t') * r) * (X' - Y))
//   268      IT * (((1 - t') * (1 - r)) * (X' - X))

#include <cstddef>

#include "aipow_zk/chips/detail/chip_instantiations.h"
#include "aipow_zk/composite_layout.h"

namespace gq::aipow_zk::chips {

struct TileReduceChip {
  static constexpr std::size_t active = col::reduce_active;
  static constexpr std::size_t start = col::reduce_start;
  static constexpr std::size_t words = col::reduce_word;      // 4 signed words
  static constexpr std::size_t word_bits = col::tile_reduce;  // 4 x 32
  static constexpr std::size_t prev = word_bits + 4 * 32;     // X
  static constexpr std::size_t prev_bits = prev + 1;          // 32
  static constexpr std::size_t out = col::xor_out;            // Y
  static constexpr std::size_t out_bits = out + 1;            // 32
  static constexpr std::size_t carry = out_bits + 32;         // 32
  static_assert(prev_bits + 32 == out);

  static constexpr std::size_t num_constraints = 268;

  template <class AB>
  static void eval(AB& builder);
};

GQ_CHIP_EVAL_INSTANTIATIONS(extern, TileReduceChip);

}  // namespace gq::aipow_zk::chips
