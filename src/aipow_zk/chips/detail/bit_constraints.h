#pragma once
// Building blocks shared by the fold, jackpot, stripe XOR and tile reduction chips.
//
// Every helper is generic over the builder's expression type and builds its sums in one fixed
// shape, because the symbolic trees reach the recursive verifier: sums run from the first term
// upward (((t0 + t1) + t2) ...), starting from the constant 0 so that the symbolic folding turns
// 0 + t0 into t0; a bit recomposition multiplies each bit by the constant 2^i, bit first, so the
// folding turns b0 * 1 into b0. (The BLAKE3 round constraints put the constant first instead; see
// blake3_round_ops.h.) Numbers (field values, packed lanes) need no fixed shape, only the same
// value: there the weighted sums of bits run by doubling (`doubling_sum`), without a product by
// each constant 2^i.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "air/row_window.h"
#include "air/symbolic_expression.h"
#include "field/goldilocks.h"
#include "platform/check.h"

namespace gq::aipow_zk::chips::detail {

inline constexpr std::size_t word_bits = 32;

template <class Expr>
Expr constant(std::uint64_t value) {
  return Expr(field::Goldilocks(value));
}

// Whether Expr is a number rather than a symbolic tree: only the trees' shape reaches degree
// inference and the recursive verifier, and a field gives the same value in any order.
template <class Expr>
inline constexpr bool is_numeric = !std::is_same_v<Expr, air::SymbolicExpression>;

// term(0) * 2^0 + term(1) * 2^1 + ... + term(31) * 2^31 on numbers, by Horner's rule in 2:
// ((term(31) * 2 + term(30)) * 2 + ...) + term(0), each doubling an addition.
template <class Expr, class Term>
Expr doubling_sum(Term&& term) {
  Expr acc = constant<Expr>(0);
  for (std::size_t i = word_bits; i-- > 0;) acc = (acc + acc) + term(i);
  return acc;
}

// The bit XOR x + y - 2 x y on numbers, the doubled product an addition.
template <class Expr>
Expr xor_bit(const Expr& x, const Expr& y) {
  const Expr xy = x * y;
  return (x + y) - (xy + xy);
}

// The abort of check_window, out of line: the chips compile into the kernel files of every lane
// type, the message's formatting once (`row` is "local" or "next").
[[noreturn]] void main_column_outside_row(const char* row, std::size_t column, std::size_t width);

// Stops when a row of the window is too short for the columns a chip reads: the local row must
// hold column local_end - 1 and the next row column next_end - 1.
template <class Var>
void check_window(const air::RowWindow<Var>& window, std::size_t local_end, std::size_t next_end) {
  if (window.local().size() < local_end) [[unlikely]]
    main_column_outside_row("local", local_end - 1, window.local().size());
  if (window.next().size() < next_end) [[unlikely]]
    main_column_outside_row("next", next_end - 1, window.next().size());
}

// cells[0] + cells[1] + ... , left to right.
template <class Expr, class Var>
Expr sum_cells(std::span<const Var> cells) {
  Expr acc = constant<Expr>(0);
  for (const Var& c : cells) acc = acc + Expr(c);
  return acc;
}

// sel[0] * values[0] + sel[1] * values[1] + ... , left to right.
template <class Expr, class Var>
Expr selected_sum(std::span<const Var> sel, std::span<const Var> values) {
  Expr acc = constant<Expr>(0);
  for (std::size_t j = 0; j < sel.size(); ++j) acc = acc + Expr(sel[j]) * Expr(values[j]);
  return acc;
}

// The unsigned value of 32 bit cells: bits[0] * 2^0 + bits[1] * 2^1 + ... + bits[31] * 2^31.
template <class Expr, class Var>
Expr weighted_bits(std::span<const Var> bits) {
  platform::check_sizes_equal(bits.size(), word_bits);
  if constexpr (is_numeric<Expr>) {
    return doubling_sum<Expr>([&](std::size_t i) { return Expr(bits[i]); });
  } else {
    Expr acc = constant<Expr>(0);
    for (std::size_t i = 0; i < word_bits; ++i)
      acc = acc + Expr(bits[i]) * constant<Expr>(std::uint64_t{1} << i);
    return acc;
  }
}

// The two's-complement value of 32 bit cells: weighted_bits - bits[31] * 2^32.
template <class Expr, class Var>
Expr signed_weighted_bits(std::span<const Var> bits) {
  return weighted_bits<Expr>(bits) - Expr(bits[31]) * constant<Expr>(std::uint64_t{1} << 32);
}

// v XOR rotl32(q, 13) from the bits of v and q: the sum over i of
// ((v_i + q_r) - (v_i * q_r) * 2) * 2^i with r = (i + 19) mod 32, the bit of q that a left
// rotation by 13 brings to position i.
template <class Expr, class Var>
Expr xor_rotl13(std::span<const Var> v, std::span<const Var> q) {
  platform::check_sizes_equal(v.size(), word_bits);
  platform::check_sizes_equal(q.size(), word_bits);
  if constexpr (is_numeric<Expr>) {
    return doubling_sum<Expr>([&](std::size_t i) { return xor_bit(Expr(v[i]), Expr(q[(i + 19) % word_bits])); });
  } else {
    Expr acc = constant<Expr>(0);
    for (std::size_t i = 0; i < word_bits; ++i) {
      const Expr vi(v[i]);
      const Expr qi(q[(i + 19) % word_bits]);
      acc = acc + ((vi + qi) - (vi * qi) * constant<Expr>(2)) * constant<Expr>(std::uint64_t{1} << i);
    }
    return acc;
  }
}

// 32 constraints: under `active`, each bit cell is 0 or 1 (active * (b * (b - 1))).
template <class AB, class Var>
void assert_bits_when(AB& builder, const typename AB::Expr& active, std::span<const Var> bits) {
  platform::check_sizes_equal(bits.size(), word_bits);
  auto when_active = builder.when(active);
  for (const Var& b : bits) when_active.assert_bool(b);
}

// 33 constraints: under `active`, 32 bit cells and a signed word equal to their two's-complement
// value: active * (word - (sum b_i 2^i - b_31 2^32)).
template <class AB, class Var>
void assert_signed_word(AB& builder, const typename AB::Expr& active, const Var& word,
                        std::span<const Var> bits) {
  using Expr = typename AB::Expr;
  assert_bits_when(builder, active, bits);
  builder.assert_zero(active * (Expr(word) - signed_weighted_bits<Expr>(bits)));
}

// 32 constraints, one per bit position and not gated: carry * (carry - 1) * (carry - 2), so every
// carry cell holds 0, 1 or 2.
template <class AB, class Var>
void assert_carries(AB& builder, std::span<const Var> carries) {
  using Expr = typename AB::Expr;
  platform::check_sizes_equal(carries.size(), word_bits);
  for (const Var& c : carries) {
    const Expr x(c);
    builder.assert_zero((x * (x - constant<Expr>(1))) * (x - constant<Expr>(2)));
  }
}

// 32 constraints, the XOR of five bit patterns proved bit by bit: under `active`,
// (prev_b + w0_b + w1_b + w2_b + w3_b) - (out_b + carry_b * 2). With the carries in {0, 1, 2} and
// the output bits boolean, out_b is the parity of the five input bits.
template <class AB, class Var>
void assert_five_way_xor(AB& builder, const typename AB::Expr& active, std::span<const Var> prev,
                         std::span<const Var> words_bits, std::span<const Var> out,
                         std::span<const Var> carries) {
  using Expr = typename AB::Expr;
  platform::check_sizes_equal(words_bits.size(), 4 * word_bits);
  for (std::size_t b = 0; b < word_bits; ++b) {
    Expr inputs = Expr(prev[b]);
    for (std::size_t w = 0; w < 4; ++w) inputs = inputs + Expr(words_bits[w * word_bits + b]);
    builder.assert_zero(active * (inputs - (Expr(out[b]) + Expr(carries[b]) * constant<Expr>(2))));
  }
}

}  // namespace gq::aipow_zk::chips::detail
