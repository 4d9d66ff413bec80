#pragma once
// JackpotChip: the jackpot output row, where the 16-word jackpot message is read out.
//
// On a row with flag 6 (F, the last row of the trace in every trace the writers produce) exactly
// one of the 16 `jackpot_words` is selected and equals the 32-bit value of `jackpot_word_bits`;
// towards the next row the selected word would become v XOR rotl32(word, 13), v given by
// `jackpot_in_bits`, the others unchanged. On the last row the transition selector is zero, so
// what holds there is the selection and the decomposition. Sums run from the first term; bits are
// weighted bit first; r(i) = (i + 19) mod 32. Constraints, in order (99):
//   1       assert_bool(F)
//   2..17   assert_bool(s_j)                      j = 0..15
//   18..49  assert_bool(q_i)                      i = 0..31
//   50..81  assert_bool(v_i)                      i = 0..31
//   82      assert_eq(s_0 + ... + s_15, F)
//   83      F * (sum s_j J_j - sum q_i 2^i)
//   84..99  IT * (F * (J'_j - ((1 - s_j) * J_j + s_j * X)))   X = sum ((v_i + q_r(i)) - (v_i q_r(i)) 2) 2^i

#include <cstddef>

#include "aipow_zk/chips/detail/chip_instantiations.h"
#include "aipow_zk/composite_layout.h"

namespace gq::aipow_zk::chips {

struct JackpotChip {
  static constexpr std::size_t row_flag = col::flag(6);
  static constexpr std::size_t words = col::jackpot_words;     // 16
  static constexpr std::size_t word_bits = col::jackpot_bits;  // 32: bits of the selected word
  static constexpr std::size_t in_bits = col::jackpot_chip;    // 32: bits of v
  static constexpr std::size_t sel = col::jackpot_chip + 32;   // 16, one-hot
  static constexpr std::size_t end = sel + 16;

  static constexpr std::size_t num_constraints = 99;

  template <class AB>
  static void eval(AB& builder);
};

GQ_CHIP_EVAL_INSTANTIATIONS(extern, JackpotChip);

}  // namespace gq::aipow_zk::chips
