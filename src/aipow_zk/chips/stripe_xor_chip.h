#pragma once
// StripeXorChip: the per-stripe XOR transcript words on the sub-block-major path.
//
// The chip keeps 64 accumulators, one per stripe (`stripe_acc`). On an active row
// (a = `stripe_active`; the last row of a stripe for a sub-block) it takes the four entries of the
// sub-block after this row, which the matmul constraints leave in the next row's `cumsum`, as
// signed 32-bit words W with two's-complement bits B, and sets the selected accumulator (s one-hot)
// on the next row to N = old XOR W_0 XOR W_1 XOR W_2 XOR W_3, proved bit by bit with carries C in
// {0, 1, 2}; O are the bits of the old value. A clear row (K = `stripe_clear`) holds all
// accumulators at zero and frees the transition into it. The word bits share columns 467..594
// with the BLAKE3 snapshots and are constrained only on active rows. Sums run from the first term;
// bits are weighted bit first. Constraints, in order (526):
//   1          assert_bool(K)
//   2..65      K * S_j                                                j = 0..63
//   66         assert_bool(a)
//   67..130    assert_bool(s_j)
//   131        assert_eq(s_0 + ... + s_63, a)
//   132..163   C_b * (C_b - 1) * (C_b - 2)                            b = 0..31 (not gated)
//   164..295   per word w: a * (B * (B - 1)) for its 32 bits, then a * (W_w - (sum B 2^b - B_31 2^32))
//   296..328   a * (O * (O - 1)) x 32, then a * (sum O_b 2^b - sum s_j S_j)
//   329..361   a * (N_b * (N_b - 1)) x 32, then a * (N - sum N_b 2^b)
//   362..393   a * ((O_b + B_0b + B_1b + B_2b + B_3b) - (N_b + C_b 2))
//   394..457   IF * S_j
//   458        IT * (sum s_j S'_j - N)
//   459..522   IT * (((1 - K') * (1 - s_j)) * (S'_j - S_j))
//   523..526   IT * (a * (W_w - U'_w))                                w = 0..3

#include <cstddef>

#include "aipow_zk/chips/detail/chip_instantiations.h"
#include "aipow_zk/composite_layout.h"

namespace gq::aipow_zk::chips {

struct StripeXorChip {
  static constexpr std::size_t clear = col::stripe_clear;
  static constexpr std::size_t active = col::stripe_active;
  static constexpr std::size_t sel = col::stripe_sel;          // 64
  static constexpr std::size_t words = col::stripe_xor_a;      // 4 signed words
  static constexpr std::size_t word_bits = col::snapshots;     // 4 x 32, in the BLAKE3 snapshot region
  static constexpr std::size_t old_bits = word_bits + 4 * 32;  // 32
  static constexpr std::size_t new_bits = old_bits + 32;       // 32
  static constexpr std::size_t acc = col::stripe_acc;          // 64
  static constexpr std::size_t new_value = col::stripe_xor_b;
  static constexpr std::size_t carry = col::stripe_xor_b + 1;  // 32
  static constexpr std::size_t cumsum = col::cumsum;           // 4, read on the next row
  static constexpr std::size_t stripes = 64;

  static constexpr std::size_t num_constraints = 526;

  template <class AB>
  static void eval(AB& builder);
};

GQ_CHIP_EVAL_INSTANTIATIONS(extern, StripeXorChip);

}  // namespace gq::aipow_zk::chips
