/*
 * Turns a trace row and its successor into the stripe accumulator constraints. On active rows,
 * local checks tie the words, the old value and the new value to bits; transition checks then
 * carry the new value into the selected accumulator of the next row. The order of the assertions
 * fixes each constraint's position, so it must not change.
 */
#pragma once
// The definition of StripeXorChip::eval; included by stripe_xor_chip.cpp and by code that needs
// it for another builder.

#include <cstddef>

#include "aipow_zk/chips/detail/bit_constraints.h"
#include "aipow_zk/chips/stripe_xor_chip.h"

namespace gq::aipow_zk::chips {

template <class AB>
void StripeXorChip::eval(AB& builder) {
  using Expr = typename AB::Expr;
  const auto window = builder.main();
  detail::check_window(window, clear + 1, clear + 1);
  const auto local = window.local();
  const auto next = window.next();
  const auto s = local.subspan(sel, stripes);
  const auto accs = local.subspan(acc, stripes);
  const auto accs_next = next.subspan(acc, stripes);
  const auto b = local.subspan(word_bits, 4 * 32);
  const auto o = local.subspan(old_bits, 32);
  const auto nb = local.subspan(new_bits, 32);
  const auto c = local.subspan(carry, 32);
  const Expr k(local[clear]);
  const Expr a(local[active]);
  const Expr n(local[new_value]);
  const Expr one = detail::constant<Expr>(1);

  builder.assert_bool(k);
  for (const auto& x : accs) builder.assert_zero(k * Expr(x));
  builder.assert_bool(a);
  for (const auto& x : s) builder.assert_bool(x);
  // With the selectors boolean, this leaves exactly one set on an active row and none on an idle
  // one.
  builder.assert_eq(detail::sum_cells<Expr>(s), a);
  detail::assert_carries(builder, c);
  for (std::size_t w = 0; w < 4; ++w)
    detail::assert_signed_word(builder, a, local[words + w], b.subspan(32 * w, 32));
  detail::assert_bits_when(builder, a, o);
  builder.assert_zero(a * (detail::weighted_bits<Expr>(o) - detail::selected_sum<Expr>(s, accs)));
  detail::assert_bits_when(builder, a, nb);
  builder.assert_zero(a * (n - detail::weighted_bits<Expr>(nb)));
  // Five bits sum to at most 5 = 1 + 2 * 2, which is why a carry may reach 2.
  detail::assert_five_way_xor(builder, a, o, b, nb, c);

  auto first = builder.when_first_row();
  for (const auto& x : accs) first.assert_zero(x);
  auto transition = builder.when_transition();
  // Not gated by a: on an idle row no selector is set, the sum is 0, and n must be 0 too.
  transition.assert_zero(detail::selected_sum<Expr>(s, accs_next) - n);
  const Expr not_next_clear = one - Expr(next[clear]);
  // Unselected accumulators are copied forward. A clear next row lifts the copy, since its
  // accumulators must be zero whatever they held before.
  for (std::size_t j = 0; j < stripes; ++j)
    transition.assert_zero((not_next_clear * (one - Expr(s[j]))) * (Expr(accs_next[j]) - Expr(accs[j])));
  for (std::size_t w = 0; w < 4; ++w)
    transition.assert_zero(a * (Expr(local[words + w]) - Expr(next[cumsum + w])));
}

}  // namespace gq::aipow_zk::chips
