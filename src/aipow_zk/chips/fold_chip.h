#pragma once
// FoldChip: the absorption of transcript words into the 16-word rolling state.
//
// A fold row (A = `fold_row_flag` = 1) selects one slot k (`fold_slot_sel`) and one place in the
// fold chain (`fold_lane_sel`), absorbs the 32-bit word W (`fold_word`, bits w) and sets, on the
// next row, slot k to N = W XOR rotl32(S_k, 13) (`fold_new`; o are the bits of S_k, the state
// before the update); every other slot passes unchanged. On any other row all selectors are zero,
// so o is zero and N = W. The state is zero on row 0. Sums run from the first term; bits are
// weighted bit first; r(i) = (i + 19) mod 32. Constraints, in order (183):
//   1        assert_bool(A)
//   2..17    assert_bool(s_j)                                    j = 0..15
//   18       assert_eq(s_0 + ... + s_15, A)
//   19..50   assert_bool(w_i)                                    i = 0..31
//   51       assert_eq(W, sum w_i 2^i)
//   52..83   assert_bool(o_i)
//   84       assert_eq(sum o_i 2^i, sum s_j S_j)
//   85       assert_eq(N, sum ((w_i + o_r(i)) - (w_i o_r(i)) 2) 2^i)
//   86..101  IF * S_j
//   102      IT * (sum s_j S'_j - A N)
//   103..118 IT * ((1 - s_j) * (S'_j - S_j))
//   119..182 assert_bool(l_b)                                    b = 0..63
//   183      assert_eq(l_0 + ... + l_63, A)

#include <cstddef>

#include "aipow_zk/chips/detail/chip_instantiations.h"
#include "aipow_zk/composite_layout.h"

namespace gq::aipow_zk::chips {

struct FoldChip {
  static constexpr std::size_t row_flag = col::fold_row_flag;
  static constexpr std::size_t slot_sel = col::fold_slot_sel;  // 16
  static constexpr std::size_t word = col::fold_word;
  static constexpr std::size_t word_bits = col::fold_word_bits;  // 32
  static constexpr std::size_t state = col::fold_state;          // 16
  static constexpr std::size_t old_bits = col::fold_chip;        // 32: bits of the selected word
  static constexpr std::size_t new_value = col::fold_chip + 32;
  static constexpr std::size_t lane_sel = col::fold_lane_sel;  // 64
  static constexpr std::size_t lanes = 64;

  static constexpr std::size_t num_constraints = 183;

  template <class AB>
  static void eval(AB& builder);
};

GQ_CHIP_EVAL_INSTANTIATIONS(extern, FoldChip);

}  // namespace gq::aipow_zk::chips
