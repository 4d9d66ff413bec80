/*
 * Ties the rows of a BLAKE3 compression together: a row holds four snapshots of one round, and the
 * next row's first snapshot closes it. One selector switches the round, the message order and the
 * copied chaining value on between rows of the same compression. The first row's flag binds the
 * starting state to its inputs, the final row's flag the output cells.
 */
#pragma once
// The definition of Blake3Chip::eval; included by blake3_chip.cpp, which instantiates it for the
// builders of src/air, and by code that needs it for another builder.

#include <array>
#include <cstddef>

#include "aipow_zk/chips/blake3_chip.h"
#include "aipow_zk/chips/blake3_compression.h"
#include "aipow_zk/chips/blake3_round_air.h"
#include "aipow_zk/chips/blake3_state.h"
#include "aipow_zk/chips/detail/bit_constraints.h"

namespace gq::aipow_zk::chips {

template <class AB>
void Blake3Chip::eval(AB& builder) {
  using Expr = typename AB::Expr;
  using Var = typename AB::Var;
  const auto window = builder.main();
  detail::check_window(window, cv_out_col + 8, state_col + blake3_state_width);
  const auto local = window.local();
  const auto next = window.next();
  const Expr one = detail::constant<Expr>(1);

  const Expr first(local[first_flag_col]);
  const Expr last(local[final_flag_col]);
  builder.assert_bool(first);
  builder.assert_bool(last);

  const std::array<Blake3State<Var>, 5> s = {
      Blake3State<Var>::from_slice(local.subspan(state_col, blake3_state_width)),
      Blake3State<Var>::from_slice(local.subspan(state_col + blake3_state_width, blake3_state_width)),
      Blake3State<Var>::from_slice(local.subspan(state_col + 2 * blake3_state_width, blake3_state_width)),
      Blake3State<Var>::from_slice(local.subspan(state_col + 3 * blake3_state_width, blake3_state_width)),
      Blake3State<Var>::from_slice(next.subspan(state_col, blake3_state_width)),
  };
  const auto msg = local.subspan(msg_col, 16);
  const auto cv = local.subspan(cv_in_col, 8);

  // Matmul and key-pin rows (flags 0..3) and compression boundaries switch the rounds off.
  Expr local_factor = one - Expr(local[final_flag_col]);
  // The next row is tested for the first flag, not the final one: the last round still writes its
  // result into the output row, but a row that opens a new compression must not be linked to the
  // one above.
  Expr next_factor = one - Expr(next[first_flag_col]);
  for (std::size_t f = 0; f < 4; ++f) {
    local_factor = local_factor - Expr(local[col::flag(f)]);
    next_factor = next_factor - Expr(next[col::flag(f)]);
  }
  const Expr sigma = local_factor * next_factor;

  auto transition = builder.when_transition();
  // The bit checks inside are not multiplied by sigma, so the bit vectors of S1..S3 and of the
  // next row's S0 must hold 0 or 1 even where sigma is 0.
  eval_round(transition, s, msg, sigma);
  // The filter is the outer factor; the rest multiply left to right.
  const Expr schedule = sigma * (one - Expr(next[final_flag_col]));
  // The step into the output row is exempt, since seven rounds need six reorderings. Elsewhere
  // message cell 0 of the next row must equal cell 2 of this one, as in blake3_permute.
  for (std::size_t i = 0; i < 16; ++i) {
    transition.assert_zero(schedule *
                           (Expr(next[msg_col + i]) - Expr(local[msg_col + blake3_msg_permutation[i]])));
  }
  for (std::size_t i = 0; i < 8; ++i)
    transition.assert_zero(sigma * (Expr(next[cv_in_col + i]) - Expr(local[cv_in_col + i])));

  eval_init_state(builder, s[0], first, cv, Expr(local[param_col]));
  const std::array<Expr, 8> out = eval_output(builder, s[0], s[1], last);
  for (std::size_t i = 0; i < 8; ++i) builder.assert_zero(last * (out[i] - Expr(local[cv_out_col + i])));
}

}  // namespace gq::aipow_zk::chips
