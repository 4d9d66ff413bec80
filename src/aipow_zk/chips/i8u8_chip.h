#pragma once
// I8U8Chip: the signed/unsigned byte pair table. Column 8 runs through 256 s + (s mod 256) for
// s = -128..127: from -32640 up by 257 (or 0) per row to -1 while the sign column 9 is 0, a step of
// exactly 1 from -1 to 0 where column 9 switches to 1, then up by 257 (or 0) to 32639.

#include <cstddef>

#include "aipow_zk/chips/row_access.h"
#include "aipow_zk/composite_layout.h"

namespace gq::aipow_zk::chips {

struct I8U8Chip {
  static constexpr std::size_t num_constraints = 8;

  template <class AB>
  static void eval(AB& b) {
    using Expr = typename AB::Expr;
    const RowAccess<AB> x(b, col::pair_sign + 1);
    const Expr value = x[col::pair_value];
    const Expr sign = x[col::pair_sign];
    const Expr d_sign = x.next(col::pair_sign) - sign;
    const Expr d_value = x.next(col::pair_value) - value;
    b.assert_bool(sign);
    b.when_first_row().assert_zero(sign);
    b.when_last_row().assert_zero(sign - constant<AB>(1));
    b.when_transition().assert_bool(d_sign);
    b.when_transition().assert_zero(d_sign * (value - signed_constant<AB>(-1)));
    b.when_first_row().assert_zero(value - signed_constant<AB>(-32640));
    b.when_last_row().assert_zero(value - constant<AB>(32639));
    b.when_transition().assert_zero((d_value - d_sign) *
                                    ((d_value + constant<AB>(256) * d_sign) - constant<AB>(257)));
  }
};

}  // namespace gq::aipow_zk::chips
