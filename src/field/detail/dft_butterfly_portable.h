#pragma once
// The butterflies of the DFT engine, applied to runs of values (row segments of a strip), and
// their portable form.
//
// Two butterflies, on rows in[0], in[1] into out[0], out[1], inverse to each other up to a
// factor 2:
// - ct2: a, b -> a + t b, a - t b (the forward transform);
// - gs2: x, y -> x + y, (x - y) t (the inverse transform, with t the inverse twiddle); the scaled
//   form multiplies x + y by c as well (t then already includes c);
// and their radix-4 forms ct4 and gs4, two stages in one pass over four rows, and radix-8 forms
// ct8 and gs8, three stages over eight rows.
// Inputs must be canonical unless `CanonIn` is set (then any word is accepted); outputs are
// always canonical. Since a canonical result is unique, every kernel returns the very words of
// the portable one. Runs of any length are accepted; input and output runs are either the same
// or disjoint.
//
// `DftButterflyScalar` is the plain scalar form: the portable kernel (`DftButterflyPortable`)
// and the oracle of the vector ones (detail/dft_butterfly_vector.h), which also hand it the few
// values of a run their registers leave over. Its parameter only names the kernel that uses it,
// so that each instruction set's files compile a copy of their own.

#include <cstddef>
#include <cstdint>

#include "field/goldilocks.h"

namespace gq::field::detail {

template <class Tag = void>
struct DftButterflyScalar {
  template <bool CanonIn>
  static void ct2(const Goldilocks* const in[2], Goldilocks* const out[2], std::size_t len, Goldilocks t) {
    for (std::size_t i = 0; i < len; ++i) {
      const Goldilocks a = in[0][i], m = in[1][i] * t;
      out[0][i] = (a + m).canonical();
      out[1][i] = (a - m).canonical();
    }
  }

  template <bool CanonIn, bool Scaled>
  static void gs2(const Goldilocks* const in[2], Goldilocks* const out[2], std::size_t len, Goldilocks t,
                  Goldilocks c) {
    for (std::size_t i = 0; i < len; ++i) {
      const Goldilocks x = in[0][i], y = in[1][i];
      out[0][i] = (Scaled ? (x + y) * c : x + y).canonical();
      out[1][i] = ((x - y) * t).canonical();
    }
  }

  // Two ct stages at once on rows in[0..3] = a0..a3 (a0, a2 and a1, a3 paired with twiddle t2,
  // then the results of a0 and a1 with t1, those of a2 and a3 with t1 times the fourth root of
  // unity r = 2^48), for t2 = t1^2, t3 = t1^3: with b_k = t_k a_k,
  //   y0 = a0 + b2 + (b1 + b3), y1 = a0 + b2 - (b1 + b3),
  //   y2 = a0 - b2 + r (b1 - b3), y3 = a0 - b2 - r (b1 - b3).
  // Three products and one multiplication by 2^48 instead of four products.
  template <bool CanonIn>
  static void ct4(const Goldilocks* const in[4], Goldilocks* const out[4], std::size_t len, Goldilocks t1,
                  Goldilocks t2, Goldilocks t3) {
    for (std::size_t i = 0; i < len; ++i) {
      const Goldilocks a0 = in[0][i], b1 = in[1][i] * t1, b2 = in[2][i] * t2, b3 = in[3][i] * t3;
      const Goldilocks s02 = a0 + b2, d02 = a0 - b2, s13 = b1 + b3, e13 = (b1 - b3) * root4;
      out[0][i] = (s02 + s13).canonical();
      out[1][i] = (s02 - s13).canonical();
      out[2][i] = (d02 + e13).canonical();
      out[3][i] = (d02 - e13).canonical();
    }
  }

  // The inverse of ct4 up to the factor 4 (times c when Scaled; t1..t3 then include c): with
  // t1 the inverse twiddle of the lower stage,
  //   z0 = y0 + y1 + (y2 + y3),            z2 = (y0 + y1 - (y2 + y3)) t2,
  //   z1 = (y0 - y1 + (y2 - y3) / r) t1,   z3 = (y0 - y1 - (y2 - y3) / r) t3.
  template <bool CanonIn, bool Scaled>
  static void gs4(const Goldilocks* const in[4], Goldilocks* const out[4], std::size_t len, Goldilocks t1,
                  Goldilocks t2, Goldilocks t3, Goldilocks c) {
    for (std::size_t i = 0; i < len; ++i) {
      const Goldilocks y0 = in[0][i], y1 = in[1][i], y2 = in[2][i], y3 = in[3][i];
      const Goldilocks s01 = y0 + y1, d01 = y0 - y1, s23 = y2 + y3, q = (y3 - y2) * root4;
      const Goldilocks z0 = s01 + s23;
      out[0][i] = (Scaled ? z0 * c : z0).canonical();
      out[1][i] = ((d01 + q) * t1).canonical();
      out[2][i] = ((s01 - s23) * t2).canonical();
      out[3][i] = ((d01 - q) * t3).canonical();
    }
  }

  // Three ct stages at once on rows in[0..7] = a0..a7: (a_k, a_k+4) with t^4, then (a0, a2),
  // (a1, a3) with t^2 and (a4, a6), (a5, a7) with t^2 r4, then (a0, a1), (a2, a3), (a4, a5),
  // (a6, a7) with t, t r4, t r8, t r8^3 (r8 the eighth root of unity of the tower, r4 = r8^2).
  // With every row k scaled first by tk[k - 1] = t^k, the stages themselves multiply only by
  // powers of r8, which cost shifts: seven products instead of twelve.
  template <bool CanonIn>
  static void ct8(const Goldilocks* const in[8], Goldilocks* const out[8], std::size_t len, const Goldilocks* tk) {
    for (std::size_t i = 0; i < len; ++i) {
      Goldilocks b[8];
      b[0] = in[0][i];
      for (std::size_t k = 1; k < 8; ++k) b[k] = in[k][i] * tk[k - 1];
      Goldilocks u[8];
      for (std::size_t k = 0; k < 4; ++k) {
        u[k] = b[k] + b[k + 4];
        u[k + 4] = b[k] - b[k + 4];
      }
      const Goldilocks v0 = u[0] + u[2], v2 = u[0] - u[2], v1 = u[1] + u[3], v3 = u[1] - u[3];
      const Goldilocks m6 = u[6] * root4, m7 = u[7] * root4;
      const Goldilocks v4 = u[4] + m6, v6 = u[4] - m6, v5 = u[5] + m7, v7 = u[5] - m7;
      const Goldilocks m3 = v3 * root4, m5 = v5 * root8, m7b = v7 * root8_cubed;
      out[0][i] = (v0 + v1).canonical();
      out[1][i] = (v0 - v1).canonical();
      out[2][i] = (v2 + m3).canonical();
      out[3][i] = (v2 - m3).canonical();
      out[4][i] = (v4 + m5).canonical();
      out[5][i] = (v4 - m5).canonical();
      out[6][i] = (v6 + m7b).canonical();
      out[7][i] = (v6 - m7b).canonical();
    }
  }

  // The inverse of ct8 up to the factor 8: three gs stages on rows in[0..7] = y0..y7, (y0, y1),
  // (y2, y3), (y4, y5), (y6, y7) with t, t / r4, t / r8, t / r8^3 (t the inverse twiddle of the
  // lowest stage), then (y0, y2), (y1, y3) with t^2 and (y4, y6), (y5, y7) with t^2 / r4, then
  // (y_k, y_k+4) with t^4. Every output k >= 1 comes out as t^k times a sum of the inputs with
  // roots of unity as factors, so the stages multiply only by those roots (1/r4 = -2^48,
  // 1/r8 = 2^72, 1/r8^3 = 2^24) and the seven products come last; tk[k - 1] = t^k, each times
  // c when Scaled (output 0 is then multiplied by c).
  template <bool CanonIn, bool Scaled>
  static void gs8(const Goldilocks* const in[8], Goldilocks* const out[8], std::size_t len, const Goldilocks* tk,
                  Goldilocks c) {
    const Goldilocks inv_root4 = Goldilocks(goldilocks_p - (std::uint64_t{1} << 48));
    const Goldilocks inv_root8 = Goldilocks((std::uint64_t{1} << 40) - (std::uint64_t{1} << 8));
    const Goldilocks inv_root8_cubed = Goldilocks(std::uint64_t{1} << 24);
    for (std::size_t i = 0; i < len; ++i) {
      Goldilocks y[8];
      for (std::size_t k = 0; k < 8; ++k) y[k] = in[k][i];
      const Goldilocks s0 = y[0] + y[1], d0 = y[0] - y[1], s2 = y[2] + y[3], d1 = y[2] - y[3];
      const Goldilocks s4 = y[4] + y[5], d2 = y[4] - y[5], s6 = y[6] + y[7], d3 = y[6] - y[7];
      const Goldilocks p = d1 * inv_root4, a = d0 + p, a_alt = d0 - p;
      const Goldilocks q = d2 * inv_root8, r = d3 * inv_root8_cubed, b = q + r, b_alt = (q - r) * inv_root4;
      const Goldilocks s02 = s0 + s2, d02 = s0 - s2, s46 = s4 + s6, f = (s4 - s6) * inv_root4;
      const Goldilocks z[8] = {s02 + s46, a + b, d02 + f, a_alt + b_alt, s02 - s46, a - b, d02 - f, a_alt - b_alt};
      out[0][i] = (Scaled ? z[0] * c : z[0]).canonical();
      for (std::size_t k = 1; k < 8; ++k) out[k][i] = (z[k] * tk[k - 1]).canonical();
    }
  }

  // `rows` rows of `cols` values, contiguous at `src`, to rows `dst_stride` apart at `dst`: a
  // transform's finished strip into its matrix. The vector twins write whole cache lines past the
  // cache; the words are the same.
  static void store_rows(const Goldilocks* src, std::size_t cols, std::size_t rows, Goldilocks* dst,
                         std::size_t dst_stride) {
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < cols; ++c) dst[r * dst_stride + c] = src[r * cols + c];
  }

  // The roots of unity of the two-adic tower of orders 4 and 8: 2^48 (its square 2^96 is -1)
  // and -2^24; the latter's cube is -2^72 = -(2^40 - 2^8).
  static constexpr Goldilocks root4 = Goldilocks(std::uint64_t{1} << 48);
  static constexpr Goldilocks root8 = Goldilocks(goldilocks_p - (std::uint64_t{1} << 24));
  static constexpr Goldilocks root8_cubed =
      Goldilocks(goldilocks_p - ((std::uint64_t{1} << 40) - (std::uint64_t{1} << 8)));
};

using DftButterflyPortable = DftButterflyScalar<>;

}  // namespace gq::field::detail
