/*
 * Emits the fold constraints in the order the header numbers them: selectors and bits first, then
 * the new word built from them, then the transition that writes it into the state. The boolean
 * checks are what make each bit sum stand for one unique 32-bit word.
 */
#pragma once
// The definition of FoldChip::eval; included by fold_chip.cpp and by code that needs it for
// another builder.

#include <cstddef>

#include "aipow_zk/chips/detail/bit_constraints.h"
#include "aipow_zk/chips/fold_chip.h"

namespace gq::aipow_zk::chips {

template <class AB>
void FoldChip::eval(AB& builder) {
  using Expr = typename AB::Expr;
  const auto window = builder.main();
  detail::check_window(window, lane_sel + lanes, state + 16);
  const auto local = window.local();
  const auto next = window.next();
  const auto s = local.subspan(slot_sel, 16);
  const auto w = local.subspan(word_bits, 32);
  const auto o = local.subspan(old_bits, 32);
  const auto st = local.subspan(state, 16);
  const auto st_next = next.subspan(state, 16);
  const auto l = local.subspan(lane_sel, lanes);
  const Expr a(local[row_flag]);
  const Expr n(local[new_value]);

  builder.assert_bool(a);
  for (const auto& x : s) builder.assert_bool(x);
  builder.assert_eq(detail::sum_cells<Expr>(s), a);
  for (const auto& x : w) builder.assert_bool(x);
  builder.assert_eq(local[word], detail::weighted_bits<Expr>(w));
  for (const auto& x : o) builder.assert_bool(x);
  builder.assert_eq(detail::weighted_bits<Expr>(o), detail::selected_sum<Expr>(s, st));
  // Bit 19 of o lands on position 0, so w = 1 with o = 2^19 gives n = 0.
  builder.assert_eq(n, detail::xor_rotl13<Expr>(w, o));

  auto first = builder.when_first_row();
  for (const auto& x : st) first.assert_zero(x);
  auto transition = builder.when_transition();
  transition.assert_zero(detail::selected_sum<Expr>(s, st_next) - a * n);
  // The selected slot's factor is 0, which leaves its next value to the sum above.
  for (std::size_t j = 0; j < 16; ++j)
    transition.assert_zero((detail::constant<Expr>(1) - Expr(s[j])) * (Expr(st_next[j]) - Expr(st[j])));

  for (const auto& x : l) builder.assert_bool(x);
  // Sixty-four booleans cannot wrap the field, so exactly one is set when a is 1, none when it is
  // 0.
  builder.assert_eq(detail::sum_cells<Expr>(l), a);
}

}  // namespace gq::aipow_zk::chips
