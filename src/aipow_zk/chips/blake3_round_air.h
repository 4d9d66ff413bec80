#pragma once
// The constraint groups from which the BLAKE3 chip assembles one compression in eight rows.
//
//   eval_round       one round, as four quarter-layers between five snapshots (the four of a row
//                    and the first of the next row): 16 half steps of 68 constraints, 1088.
//   eval_g_ops       one half of one G application: carry of a2 (add3_32), the 32 bits of d2 and
//                    the XOR that rebuilds a2 from them, carry of c2 (add_32), the 32 bits of b2
//                    and the XOR that rebuilds c2 from them. The new words a2 and c2 are never
//                    decomposed: carry and XOR together pin each to its exact 32-bit value; d2 and
//                    b2 exist only as bits, so their rotations are free.
//   eval_init_state  the first snapshot of a compression: chaining value, IV, and the counter,
//                    block length and flags that the parameter word packs (78 constraints, each
//                    multiplied by the flag).
//   eval_output      the output row: S1's bit vectors hold the bits of the final state's whole
//                    words; 8 checks (times the flag) and the eight output words v[i] ^ v[i + 8].
//
// A half step reads its operands at the positions of `blake3_g_positions` in the source snapshot
// and writes them at the same positions in the target snapshot: G0..G3 are the columns (a = w[g],
// b = bv[g], c = w[4 + g], d = bv[4 + g]), G4..G7 the diagonals (a = w[0..3], b = bv[1, 2, 3, 0],
// c = w[6, 7, 4, 5], d = bv[7, 4, 5, 6]); half h of G g takes message word m[2g + h] and rotates d
// by 16 or 8 and b by 12 or 7 (8t + 8 and 5t + 7 with t = 1 - h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "aipow_zk/chips/blake3_compression.h"
#include "aipow_zk/chips/blake3_round_ops.h"
#include "aipow_zk/chips/blake3_state.h"

namespace gq::aipow_zk::chips {

namespace detail {

// Where the operands of G g stand in a snapshot: a and c among the whole words, b and d among the
// bit vectors (state words 0..3 and 8..11 are w[0..7], words 4..7 and 12..15 are bv[0..7]).
struct GOperands {
  std::size_t a, b, c, d;
};
constexpr GOperands g_operands(std::size_t g) {
  const auto& v = blake3_g_positions[g];
  return {v[0], std::size_t{v[1]} - 4, std::size_t{v[2]} - 4, std::size_t{v[3]} - 8};
}

}  // namespace detail

template <class AB, class Var>
void eval_g_ops(AB& builder, const typename AB::Expr& a, std::span<const Var> b, const typename AB::Expr& c,
                std::span<const Var> d, const typename AB::Expr& m, std::size_t h,
                const typename AB::Expr& a2, std::span<const Var> b2, const typename AB::Expr& c2,
                std::span<const Var> d2, const typename AB::Expr& sel) {
  using Expr = typename AB::Expr;
  const std::size_t t = 1 - h;
  const Expr bw = recompose_word<Expr>(b);
  add3_32(builder, a2, a, bw, m, sel);
  xor_32_shift_if(builder, a2, d, d2, sel, 8 * t + 8);
  const Expr dw2 = recompose_word<Expr>(d2);
  add_32(builder, c2, c, dw2, sel);
  xor_32_shift_if(builder, c2, b, b2, sel, 5 * t + 7);
}

// s[0..4]: the five snapshots S0..S4; msg: the round's 16 message cells.
template <class AB, class Var>
void eval_round(AB& builder, const std::array<Blake3State<Var>, 5>& s, std::span<const Var> msg,
                const typename AB::Expr& sel) {
  using Expr = typename AB::Expr;
  platform::check_sizes_equal(msg.size(), 16);
  for (std::size_t layer = 0; layer < 4; ++layer) {
    const Blake3State<Var>& from = s[layer];
    const Blake3State<Var>& to = s[layer + 1];
    const std::size_t h = layer % 2;
    const std::size_t first_g = layer < 2 ? 0 : 4;
    for (std::size_t g = first_g; g < first_g + 4; ++g) {
      const detail::GOperands p = detail::g_operands(g);
      eval_g_ops(builder, Expr(from.w(p.a)), from.bv(p.b), Expr(from.w(p.c)), from.bv(p.d),
                 Expr(msg[2 * g + h]), h, Expr(to.w(p.a)), to.bv(p.b), Expr(to.w(p.c)), to.bv(p.d), sel);
    }
  }
}

// cv: the 8 chaining-value cells; param: the parameter word cell.
template <class AB, class Var>
void eval_init_state(AB& builder, const Blake3State<Var>& s, const typename AB::Expr& flag,
                     std::span<const Var> cv, const typename AB::Expr& param) {
  using Expr = typename AB::Expr;
  platform::check_sizes_equal(cv.size(), 8);
  for (std::size_t k = 0; k < 4; ++k) builder.assert_zero(flag * (Expr(s.w(k)) - Expr(cv[k])));
  for (std::size_t k = 0; k < 4; ++k)
    builder.assert_zero(flag * (Expr(s.w(4 + k)) - detail::constant<Expr>(blake3_iv[k])));
  for (std::size_t k = 0; k < 4; ++k)
    builder.assert_zero(flag * (recompose_word<Expr>(s.bv(k)) - Expr(cv[4 + k])));

  // The 63 bits the parameter word packs: counter_lo (v[12]), the low 16 bits of counter_hi
  // (v[13]), the low 8 bits of the flags (v[15]) and the low 7 bits of the block length (v[14]).
  struct Part {
    std::size_t vector, bits;
  };
  constexpr std::array<Part, 4> parts = {{{4, 32}, {5, 16}, {7, 8}, {6, 7}}};
  Expr p = detail::constant<Expr>(0);
  std::size_t j = 0;
  for (const Part& part : parts) {
    for (std::size_t i = 0; i < part.bits; ++i, ++j)
      p = p + detail::constant<Expr>(std::uint64_t{1} << j) * Expr(s.bv(part.vector)[i]);
  }
  builder.assert_zero(flag * (p - param));

  // The high bits the parameter word leaves out must be zero.
  for (std::size_t i = 16; i < 32; ++i) builder.assert_zero(flag * Expr(s.bv(5)[i]));
  for (std::size_t i = 7; i < 32; ++i) builder.assert_zero(flag * Expr(s.bv(6)[i]));
  for (std::size_t i = 8; i < 32; ++i) builder.assert_zero(flag * Expr(s.bv(7)[i]));
}

// Returns the eight output words v[i] ^ v[i + 8] of the final state in s0 (with the bits of its
// whole words in s1's bit vectors).
template <class AB, class Var>
std::array<typename AB::Expr, 8> eval_output(AB& builder, const Blake3State<Var>& s0,
                                             const Blake3State<Var>& s1, const typename AB::Expr& flag) {
  using Expr = typename AB::Expr;
  for (std::size_t k = 0; k < 8; ++k)
    builder.assert_zero(flag * (Expr(s0.w(k)) - recompose_word<Expr>(s1.bv(k))));
  std::array<Expr, 8> out;
  for (std::size_t k = 0; k < 4; ++k) out[k] = xor_32<Expr>(s1.bv(k), s1.bv(4 + k));
  for (std::size_t k = 0; k < 4; ++k) out[4 + k] = xor_32<Expr>(s0.bv(k), s0.bv(4 + k));
  return out;
}

}  // namespace gq::aipow_zk::chips
