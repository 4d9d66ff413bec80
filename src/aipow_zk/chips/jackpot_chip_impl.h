/*
 * Ties one selected message word to its bits on a flagged row, then uses those bits to constrain
 * the next row's sixteen words.
 */
#pragma once
// The definition of JackpotChip::eval; included by jackpot_chip.cpp and by code that needs it for
// another builder.

#include <cstddef>

#include "aipow_zk/chips/detail/bit_constraints.h"
#include "aipow_zk/chips/jackpot_chip.h"

namespace gq::aipow_zk::chips {

template <class AB>
void JackpotChip::eval(AB& builder) {
  using Expr = typename AB::Expr;
  const auto window = builder.main();
  detail::check_window(window, end, words + 16);
  const auto local = window.local();
  const auto next = window.next();
  const auto s = local.subspan(sel, 16);
  const auto j = local.subspan(words, 16);
  const auto q = local.subspan(word_bits, 32);
  const auto v = local.subspan(in_bits, 32);
  const Expr f(local[row_flag]);

  builder.assert_bool(f);
  for (const auto& x : s) builder.assert_bool(x);
  for (const auto& x : q) builder.assert_bool(x);
  for (const auto& x : v) builder.assert_bool(x);
  builder.assert_eq(detail::sum_cells<Expr>(s), f);
  // Gated by f: on an unflagged row the q bits need only be boolean, whatever the words hold.
  builder.assert_zero(f * (detail::selected_sum<Expr>(s, j) - detail::weighted_bits<Expr>(q)));

  // With v = 0 and q = 1, only position 13 reads bit 0 of q, so x = 2^13 = 8192.
  const Expr x = detail::xor_rotl13<Expr>(v, q);
  auto transition = builder.when_transition();
  for (std::size_t i = 0; i < 16; ++i) {
    const Expr si(s[i]);
    // With f = 1, si picks x or the old word; with f = 0 the next words are unconstrained here.
    transition.assert_zero(
        f * (Expr(next[words + i]) - ((detail::constant<Expr>(1) - si) * Expr(j[i]) + si * x)));
  }
}

}  // namespace gq::aipow_zk::chips
