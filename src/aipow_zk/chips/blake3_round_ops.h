#pragma once
// 32-bit word arithmetic as polynomial constraints, the pieces of the BLAKE3 round constraints.
//
// A word lives in the trace either whole (one cell holding 0 <= w < 2^32) or bit-decomposed (32
// cells holding 0 or 1, least significant first). Sums of three words stay below 3 * 2^32, far
// below the field's modulus, so no sum here wraps.
//   xor_32(x, y)                       the word x XOR y of two bit vectors (no constraint)
//   add_32(b, r, x, y, sel)            sel * (D * (D - 2^32)),                 D = (x + y) - r
//   add3_32(b, r, x, y, z, sel)        sel * ((D * (D - 2^32)) * (D - 2^33)),  D = ((x + y) + z) - r
//   xor_32_shift_if(b, r, x, y, sel, s)
//       32 bit checks y_i * (y_i - 1) (not multiplied by sel), then sel * (r - X) with
//       X = x XOR rotl(y, s) formed from the bits: r = x XOR rotl(y, s), i.e. y = rotr(r XOR x, s).
// A carry constraint only pins r = (x + y [+ z]) mod 2^32 when r is known to lie below 2^32; the
// XOR constraint that rebuilds the same r from bits provides that. Sums put the constant first
// (2^i * term) and start from the constant 0, so symbolically the first term stands alone; on
// numbers they run by doubling (detail::doubling_sum), the same values.
// Lengths are checked (a failed equality of the length found and 32); a shift of 32 or more
// stops with "xor_32_shift_if: shift must be < 32" before the lengths are looked at.

#include <cstddef>
#include <cstdint>
#include <span>

#include "aipow_zk/chips/detail/bit_constraints.h"
#include "platform/check.h"

namespace gq::aipow_zk::chips {

// The word sum of 2^i * bits[i].
template <class Expr, class Var>
Expr recompose_word(std::span<const Var> bits) {
  platform::check_sizes_equal(bits.size(), detail::word_bits);
  if constexpr (detail::is_numeric<Expr>) {
    return detail::doubling_sum<Expr>([&](std::size_t i) { return Expr(bits[i]); });
  } else {
    Expr acc = detail::constant<Expr>(0);
    for (std::size_t i = 0; i < detail::word_bits; ++i)
      acc = acc + detail::constant<Expr>(std::uint64_t{1} << i) * Expr(bits[i]);
    return acc;
  }
}

namespace detail {

// The word sum of 2^i * ((x_i + y_j) - 2 * (x_i * y_j)) with j = (i - shift) mod 32: x XOR rotl(y,
// shift) when both hold bits.
template <class Expr, class Var>
Expr xor_rotated(std::span<const Var> x, std::span<const Var> y, std::size_t shift) {
  platform::check_sizes_equal(x.size(), word_bits);
  platform::check_sizes_equal(y.size(), word_bits);
  if constexpr (is_numeric<Expr>) {
    return doubling_sum<Expr>(
        [&](std::size_t i) { return xor_bit(Expr(x[i]), Expr(y[(i + word_bits - shift) % word_bits])); });
  } else {
    Expr acc = constant<Expr>(0);
    for (std::size_t i = 0; i < word_bits; ++i) {
      const Expr xi(x[i]);
      const Expr yj(y[(i + word_bits - shift) % word_bits]);
      acc = acc + constant<Expr>(std::uint64_t{1} << i) * ((xi + yj) - constant<Expr>(2) * (xi * yj));
    }
    return acc;
  }
}

}  // namespace detail

// x XOR y of two bit vectors.
template <class Expr, class Var>
Expr xor_32(std::span<const Var> x, std::span<const Var> y) {
  return detail::xor_rotated<Expr>(x, y, 0);
}

template <class AB>
void add_32(AB& builder, const typename AB::Expr& r, const typename AB::Expr& x, const typename AB::Expr& y,
            const typename AB::Expr& sel) {
  using Expr = typename AB::Expr;
  const Expr d = (x + y) - r;
  builder.assert_zero(sel * (d * (d - detail::constant<Expr>(std::uint64_t{1} << 32))));
}

template <class AB>
void add3_32(AB& builder, const typename AB::Expr& r, const typename AB::Expr& x, const typename AB::Expr& y,
             const typename AB::Expr& z, const typename AB::Expr& sel) {
  using Expr = typename AB::Expr;
  const Expr d = ((x + y) + z) - r;
  builder.assert_zero(sel * ((d * (d - detail::constant<Expr>(std::uint64_t{1} << 32))) *
                             (d - detail::constant<Expr>(std::uint64_t{1} << 33))));
}

template <class AB, class Var>
void xor_32_shift_if(AB& builder, const typename AB::Expr& r, std::span<const Var> x, std::span<const Var> y,
                     const typename AB::Expr& sel, std::size_t shift) {
  using Expr = typename AB::Expr;
  GQ_CHECK(shift < detail::word_bits, "xor_32_shift_if: shift must be < 32");
  platform::check_sizes_equal(x.size(), detail::word_bits);
  platform::check_sizes_equal(y.size(), detail::word_bits);
  for (const Var& bit : y) builder.assert_bool(bit);
  const Expr acc = detail::xor_rotated<Expr>(x, y, shift);
  builder.assert_zero(sel * (r - acc));
}

}  // namespace gq::aipow_zk::chips
