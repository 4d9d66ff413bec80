/*
 * Constrains one running XOR value X that passes from row to row. Local checks prove on reduce
 * rows that Y is X XORed with the four words, using bit decompositions and carries; the transition
 * checks then choose whether the next X is Y, the unchanged X, or free because a new chain starts.
 */
#pragma once
// The definition of TileReduceChip::eval; included by tile_reduce_chip.cpp and by code that needs
// it for another builder.

#include <cstddef>

#include "aipow_zk/chips/detail/bit_constraints.h"
#include "aipow_zk/chips/tile_reduce_chip.h"

namespace gq::aipow_zk::chips {

template <class AB>
void TileReduceChip::eval(AB& builder) {
  using Expr = typename AB::Expr;
  const auto window = builder.main();
  // The next row needs a smaller bound than the local one, because only its start flag and X are
  // read.
  detail::check_window(window, carry + 32, prev_bits);
  const auto local = window.local();
  const auto next = window.next();
  const auto b = local.subspan(word_bits, 4 * 32);
  const auto xb = local.subspan(prev_bits, 32);
  const auto yb = local.subspan(out_bits, 32);
  const auto c = local.subspan(carry, 32);
  const Expr r(local[active]);
  const Expr t(local[start]);
  const Expr x(local[prev]);
  const Expr y(local[out]);
  const Expr one = detail::constant<Expr>(1);

  builder.assert_bool(r);
  builder.assert_bool(t);
  // A start row must hold X = 0. The transitions below release X on entering such a row, so this
  // line alone fixes the value there.
  builder.assert_zero(t * x);
  detail::assert_carries(builder, c);
  for (std::size_t w = 0; w < 4; ++w)
    detail::assert_signed_word(builder, r, local[words + w], b.subspan(32 * w, 32));
  detail::assert_bits_when(builder, r, xb);
  builder.assert_zero(r * (detail::weighted_bits<Expr>(xb) - x));
  detail::assert_bits_when(builder, r, yb);
  builder.assert_zero(r * (y - detail::weighted_bits<Expr>(yb)));
  detail::assert_five_way_xor(builder, r, xb, b, yb, c);

  builder.when_first_row().assert_zero(x);
  auto transition = builder.when_transition();
  const Expr not_next_start = one - Expr(next[start]);
  const Expr x_next(next[prev]);
  // The two filters exclude each other: r = 1 leaves only this equation, r = 0 only the one below,
  // and a start flag on the next row switches off both.
  transition.assert_zero((not_next_start * r) * (x_next - y));
  transition.assert_zero((not_next_start * (one - r)) * (x_next - x));
}

}  // namespace gq::aipow_zk::chips
