#pragma once
// ControlChip: the 21 flags, the row id and the control word of column 11 (layout in
// aipow_zk/control_flags.h).
//
// The control word is pinned by the program; these constraints make its decomposition unique: the
// flags, fold-active and stripe-clear bits are boolean, the id equals its two 13-bit limbs (bounded
// by "urange13"), and column 11 equals the recomposition of all fields. The one-hot groups read
// here are made one-hot by the constraints of the chips that own them.

#include <cstddef>
#include <cstdint>

#include "aipow_zk/chips/row_access.h"
#include "aipow_zk/composite_layout.h"

namespace gq::aipow_zk::chips {

// c_lo + c_hi * 8192: an id from its two 13-bit limbs.
template <class AB>
typename AB::Expr id_from_limbs(const RowAccess<AB>& x, std::size_t lo, std::size_t hi) {
  return x[lo] + x[hi] * constant<AB>(std::uint64_t{1} << bits_per_limb);
}

struct ControlChip {
  static constexpr std::size_t num_constraints = 25;

  template <class AB>
  static void eval(AB& b) {
    using Expr = typename AB::Expr;
    const RowAccess<AB> x(b, col::stripe_clear + 1);
    for (std::size_t i = 0; i < flag_count; ++i) b.assert_bool(x[col::flag(i)]);
    b.assert_zero(x[col::control_arg] - id_from_limbs(x, col::arg_lo, col::arg_hi));
    b.assert_bool(x[col::fold_row_flag]);
    b.assert_bool(x[col::stripe_clear]);

    Expr word = constant<AB>(0);
    for (std::size_t i = 0; i < flag_count; ++i)
      word = std::move(word) + x[col::flag(i)] * constant<AB>(std::uint64_t{1} << i);
    word = std::move(word) + id_from_limbs(x, col::arg_lo, col::arg_hi) * constant<AB>(std::uint64_t{1} << 21);
    word = std::move(word) + x[col::fold_row_flag] * constant<AB>(std::uint64_t{1} << 47);
    word = std::move(word) + one_hot_index(x, col::fold_slot_sel, 16) * constant<AB>(std::uint64_t{1} << 48);
    word = std::move(word) + one_hot_index(x, col::fold_lane_sel, 64) * constant<AB>(std::uint64_t{1} << 52);
    word = std::move(word) + one_hot_index(x, col::msg_slot, 8) * constant<AB>(std::uint64_t{1} << 58);
    word = std::move(word) + x[col::stripe_clear] * constant<AB>(std::uint64_t{1} << 61);
    b.assert_zero(x[col::control_word] - word);
  }
};

}  // namespace gq::aipow_zk::chips
