#pragma once
// MatmulChip: the running 2 x 2 dot sums. A matmul row holds two A operand rows and two B operand
// columns of 16 signed bytes; its four dot products D0 = a0.b0, D1 = a0.b1, D2 = a1.b0, D3 = a1.b1
// restart the sums (flag 0), are added to them (flag 1), or the sums carry over unchanged (neither):
//   next cumsum[k] = (f0 + f1) * Dk + (1 - f0) * cumsum[k].

#include <array>
#include <cstddef>

#include "aipow_zk/chips/row_access.h"
#include "aipow_zk/composite_layout.h"
#include "aipow_zk/control_flags.h"

namespace gq::aipow_zk::chips {

// The dot product of A operand row h and B operand column w of the local row, accumulated from 0 in
// lane order.
template <class AB>
typename AB::Expr tile_dot(const RowAccess<AB>& x, std::size_t h, std::size_t w) {
  typename AB::Expr acc = constant<AB>(0);
  for (std::size_t i = 0; i < 16; ++i) acc = std::move(acc) + x[col::a_lanes + 16 * h + i] * x[col::b_lanes + 16 * w + i];
  return acc;
}

struct MatmulChip {
  static constexpr std::size_t num_constraints = 6;

  template <class AB>
  static void eval(AB& b) {
    using Expr = typename AB::Expr;
    const RowAccess<AB> x(b, col::cumsum + 4);
    const Expr start = x[flag_column(Flag::MatmulStart)];
    const Expr accumulate = x[flag_column(Flag::MatmulAccumulate)];
    b.assert_bool(start);
    b.assert_bool(accumulate);
    const std::array<Expr, 4> dots = {tile_dot(x, 0, 0), tile_dot(x, 0, 1), tile_dot(x, 1, 0), tile_dot(x, 1, 1)};
    for (std::size_t k = 0; k < 4; ++k) {
      b.when_transition().assert_zero(x.next(col::cumsum + k) -
                                      ((start + accumulate) * dots[k] + (constant<AB>(1) - start) * x[col::cumsum + k]));
    }
  }
};

}  // namespace gq::aipow_zk::chips
