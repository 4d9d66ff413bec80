/*
 * Constrains how 64 groups of four accumulators evolve from one row to the next. The selector
 * checks come first, because the update formula relies on at most one group being selected; the
 * first-row and transition checks then fix the start values and each later step.
 */
#pragma once
// The definition of TileAccumChip::eval; included by tile_accum_chip.cpp and by code that needs it
// for another builder.

#include <cstddef>

#include "aipow_zk/chips/detail/bit_constraints.h"
#include "aipow_zk/chips/tile_accum_chip.h"

namespace gq::aipow_zk::chips {

template <class AB>
void TileAccumChip::eval(AB& builder) {
  using Expr = typename AB::Expr;
  constexpr TileAccumLayout l = layout;
  const auto window = builder.main();
  detail::check_window(window, l.acc + 4 * l.groups, l.acc + 4 * l.groups);
  const auto local = window.local();
  const auto next = window.next();
  const auto s = local.subspan(l.group_sel, l.groups);
  const auto p = local.subspan(l.prod, 4);
  const auto acc = local.subspan(l.acc, 4 * l.groups);
  const auto acc_next = next.subspan(l.acc, 4 * l.groups);
  const Expr a(local[l.active]);
  const Expr f(local[l.first]);
  const Expr one = detail::constant<Expr>(1);

  builder.assert_bool(a);
  builder.assert_bool(f);
  for (const auto& x : s) builder.assert_bool(x);
  builder.assert_eq(detail::sum_cells<Expr>(s), a);
  // The first flag may be set only on an active row, where a group is selected for it to act on.
  builder.assert_zero(f * (one - a));
  auto first = builder.when_first_row();
  for (const auto& x : acc) first.assert_zero(x);
  auto transition = builder.when_transition();
  for (std::size_t i = 0; i < 4 * l.groups; ++i) {
    const Expr sg(s[i / 4]);
    // For i = 6 this is group 1, entry 2. If selected with f = 0 the next value is old + P_2; with
    // f = 1 the old factor is 1 - 1 = 0 and only P_2 remains. Unselected, it is the old value.
    transition.assert_zero(Expr(acc_next[i]) - (Expr(acc[i]) * (one - sg * f) + sg * Expr(p[i % 4])));
  }
}

}  // namespace gq::aipow_zk::chips
