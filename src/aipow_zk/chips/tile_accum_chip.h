#pragma once
// TileAccumChip: the whole output tile of the matrix product, on the stripe-major path.
//
// 64 groups of four accumulators (`tile_acc`, group g = columns 1988 + 4g .. 1988 + 4g + 3, one per
// 2 x 2 sub-block). An active row (a = `accum_active`) selects one group (s one-hot) and adds its
// four products P (`accum_prod`, entry q pairs with accumulator 4g + q) into it on the next row,
// or replaces the group's values with them when f = `accum_first`. Every other group passes
// unchanged; all start at zero on row 0. Values are exact field sums of signed integers, never
// reduced to 32 bits. Constraints, in order (580):
//   1        assert_bool(a)
//   2        assert_bool(f)
//   3..66    assert_bool(s_g)                                        g = 0..63
//   67       assert_eq(s_0 + ... + s_63, a)
//   68       f * (1 - a)
//   69..324  IF * A_i                                                i = 0..255
//   325..580 IT * (A'_i - (A_i * (1 - s_g f) + s_g P_q))             g = i / 4, q = i mod 4

#include <cstddef>

#include "aipow_zk/chips/detail/chip_instantiations.h"
#include "aipow_zk/composite_layout.h"

namespace gq::aipow_zk::chips {

// The columns of the tile accumulation chip, in the order the chip's record lists them.
struct TileAccumLayout {
  std::size_t active;
  std::size_t first;
  std::size_t group_sel;
  std::size_t prod;
  std::size_t acc;
  std::size_t groups;
};

struct TileAccumChip {
  static constexpr TileAccumLayout layout{col::accum_active, col::accum_first, col::group_sel,
                                          col::accum_prod,   col::tile_acc,    64};

  static constexpr std::size_t num_constraints = 580;

  template <class AB>
  static void eval(AB& builder);
};

GQ_CHIP_EVAL_INSTANTIATIONS(extern, TileAccumChip);

}  // namespace gq::aipow_zk::chips
