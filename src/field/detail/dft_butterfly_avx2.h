#pragma once
// The DFT butterflies on four lanes at a time (AVX2). Included by detail/dft_butterfly.h (after
// `DftButterflyPortable`, the twin every result is tested against) only when the build targets
// AVX2; since both return canonical words they agree word for word.
//
// Inside a butterfly values are canonical (below p), which makes every addition and subtraction
// one compare and one conditional correction. Unsigned comparisons are signed comparisons of
// "shifted" words (x xor 2^63); products leave their reduction shifted, so that the additions
// after them need no conversion.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "field/goldilocks.h"

namespace gq::field::detail {

// The helpers are forced inline: a radix-4 butterfly makes four products, and a call left in
// the middle of it would serialise them and spill every live vector.

struct Avx2Twiddle {
  __m256i lo;  // the twiddle in every lane
  __m256i hi;  // its high half, in the low half of every lane
};

[[gnu::always_inline]] inline Avx2Twiddle avx2_twiddle(Goldilocks t) {
  const __m256i v = _mm256_set1_epi64x(static_cast<long long>(t.word()));
  return {v, _mm256_srli_epi64(v, 32)};
}

struct Avx2DftConstants {
  __m256i sign = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL));
  __m256i p = _mm256_set1_epi64x(static_cast<long long>(goldilocks_p));
  __m256i p_minus_one_shifted =
      _mm256_set1_epi64x(static_cast<long long>((goldilocks_p - 1) ^ 0x8000000000000000ULL));
  __m256i epsilon = _mm256_set1_epi64x(static_cast<long long>(goldilocks_epsilon));
};

[[gnu::always_inline]] inline __m256i avx2_load(const Goldilocks* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[gnu::always_inline]] inline void avx2_store(Goldilocks* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// x xor 2^63 for canonical x.
[[gnu::always_inline]] inline __m256i avx2_shift(__m256i x, const Avx2DftConstants& k) {
  return _mm256_xor_si256(x, k.sign);
}

// Any word in, its canonical value out (shifted).
[[gnu::always_inline]] inline __m256i avx2_shift_canonical(__m256i x, const Avx2DftConstants& k) {
  const __m256i s = _mm256_xor_si256(x, k.sign);
  const __m256i ge = _mm256_cmpgt_epi64(s, k.p_minus_one_shifted);
  return _mm256_sub_epi64(s, _mm256_and_si256(ge, k.p));
}

// A butterfly's input, shifted: canonicalised first when it may be any word (CanonIn).
template <bool CanonIn>
[[gnu::always_inline]] inline __m256i avx2_shift_input(__m256i x, const Avx2DftConstants& k) {
  if constexpr (CanonIn) {
    return avx2_shift_canonical(x, k);
  } else {
    return avx2_shift(x, k);
  }
}

// The canonical value of lo + hi_lo (2^32 - 1) - hi_hi (the fold of a 128-bit value with high
// word hi, by 2^64 = 2^32 - 1 and 2^96 = -1 mod p), shifted; lo comes shifted, hi_hi < 2^32,
// hi_lo_eps = (hi mod 2^32)(2^32 - 1). The carry of the addition and the borrow of the
// subtraction are both detected before either is corrected: their corrections (+- 2^32 - 1)
// cannot overflow again, and the dependency chain stays short.
[[gnu::always_inline]] inline __m256i avx2_fold_shifted(__m256i lo_s, __m256i hi_hi, __m256i hi_lo_eps,
                                                        const Avx2DftConstants& k) {
  const __m256i t1_s = _mm256_add_epi64(lo_s, hi_lo_eps);
  const __m256i carry = _mm256_cmpgt_epi64(lo_s, t1_s);
  const __m256i t2_s = _mm256_sub_epi64(t1_s, hi_hi);
  const __m256i borrow = _mm256_cmpgt_epi64(t2_s, t1_s);
  __m256i r_s = _mm256_add_epi64(t2_s, _mm256_and_si256(carry, k.epsilon));
  r_s = _mm256_sub_epi64(r_s, _mm256_and_si256(borrow, k.epsilon));
  const __m256i ge = _mm256_cmpgt_epi64(r_s, k.p_minus_one_shifted);
  return _mm256_sub_epi64(r_s, _mm256_and_si256(ge, k.p));
}

// b * t for any word b: the canonical product, shifted. The 128-bit product is assembled from
// four 32 x 32-bit products.
[[gnu::always_inline]] inline __m256i avx2_mul_shifted(__m256i b, const Avx2Twiddle& t,
                                                       const Avx2DftConstants& k) {
  const __m256i b_hi = _mm256_srli_epi64(b, 32);
  const __m256i ll = _mm256_mul_epu32(b, t.lo);
  const __m256i lh = _mm256_mul_epu32(b, t.hi);
  const __m256i hl = _mm256_mul_epu32(b_hi, t.lo);
  const __m256i hh = _mm256_mul_epu32(b_hi, t.hi);
  // mid and u cannot overflow: (2^32 - 1)^2 + 2 (2^32 - 1) < 2^64.
  const __m256i mid = _mm256_add_epi64(hl, _mm256_srli_epi64(ll, 32));
  const __m256i u = _mm256_add_epi64(lh, _mm256_and_si256(mid, k.epsilon));
  const __m256i lo = _mm256_blend_epi32(ll, _mm256_slli_epi64(u, 32), 0b10101010);
  const __m256i hi =
      _mm256_add_epi64(hh, _mm256_add_epi64(_mm256_srli_epi64(mid, 32), _mm256_srli_epi64(u, 32)));
  return avx2_fold_shifted(_mm256_xor_si256(lo, k.sign), _mm256_srli_epi64(hi, 32),
                           _mm256_mul_epu32(hi, k.epsilon), k);
}

// x * 2^48 (the fourth root of unity) for canonical x: shifts instead of a product.
[[gnu::always_inline]] inline __m256i avx2_mul_root4_shifted(__m256i x, const Avx2DftConstants& k) {
  const __m256i lo_s = _mm256_xor_si256(_mm256_slli_epi64(x, 48), k.sign);
  return avx2_fold_shifted(lo_s, _mm256_srli_epi64(x, 48),
                           _mm256_mul_epu32(_mm256_srli_epi64(x, 16), k.epsilon), k);
}

// x * 2^24 for canonical x: the high word x >> 40 is below 2^24, so the fold has no borrow.
[[gnu::always_inline]] inline __m256i avx2_mul_2pow24_shifted(__m256i x, const Avx2DftConstants& k) {
  const __m256i lo_s = _mm256_xor_si256(_mm256_slli_epi64(x, 24), k.sign);
  const __m256i t_s = _mm256_add_epi64(lo_s, _mm256_mul_epu32(_mm256_srli_epi64(x, 40), k.epsilon));
  const __m256i carry = _mm256_cmpgt_epi64(lo_s, t_s);
  const __m256i r_s = _mm256_add_epi64(t_s, _mm256_and_si256(carry, k.epsilon));
  const __m256i ge = _mm256_cmpgt_epi64(r_s, k.p_minus_one_shifted);
  return _mm256_sub_epi64(r_s, _mm256_and_si256(ge, k.p));
}

// a + m and a - m for canonical a and m, both given shifted; the results are canonical and not
// shifted.
[[gnu::always_inline]] inline void avx2_add_sub(__m256i a_s, __m256i m_s, __m256i& sum, __m256i& diff,
                                                const Avx2DftConstants& k) {
  // a - m, plus p on a borrow.
  const __m256i borrow = _mm256_cmpgt_epi64(m_s, a_s);
  diff = _mm256_add_epi64(_mm256_sub_epi64(a_s, m_s), _mm256_and_si256(borrow, k.p));
  // a + m = a - (p - m): the same with p - m (in [1, p]; its shifted form is p - m_s).
  const __m256i neg_s = _mm256_sub_epi64(k.p, m_s);
  const __m256i below = _mm256_cmpgt_epi64(neg_s, a_s);
  sum = _mm256_add_epi64(_mm256_sub_epi64(a_s, neg_s), _mm256_and_si256(below, k.p));
}

// The same with shifted results: the correction adds p + 2^63 or 2^63 instead of p or 0.
[[gnu::always_inline]] inline void avx2_add_sub_shifted(__m256i a_s, __m256i m_s, __m256i& sum_s,
                                                        __m256i& diff_s, const Avx2DftConstants& k) {
  const __m256i p_s = _mm256_xor_si256(k.p, k.sign);
  const __m256i borrow = _mm256_cmpgt_epi64(m_s, a_s);
  diff_s = _mm256_add_epi64(_mm256_sub_epi64(a_s, m_s), _mm256_blendv_epi8(k.sign, p_s, borrow));
  const __m256i neg_s = _mm256_sub_epi64(k.p, m_s);
  const __m256i below = _mm256_cmpgt_epi64(neg_s, a_s);
  sum_s = _mm256_add_epi64(_mm256_sub_epi64(a_s, neg_s), _mm256_blendv_epi8(k.sign, p_s, below));
}

// The vector part of a radix-2 butterfly run: one(x, y, out0, out1) on every four values of
// rows x and y into rows a and b; returns how many values it covered (len rounded down to 4).
// Two butterflies per iteration with all loads first: in place, the first one's stores would
// otherwise hold back the second one's loads, and one product's long dependency chain alone
// leaves the vector units idle.
template <class One>
[[gnu::always_inline]] inline std::size_t avx2_radix2_run(const Goldilocks* x, const Goldilocks* y,
                                                          Goldilocks* a, Goldilocks* b, std::size_t len,
                                                          One&& one) {
  std::size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    const __m256i x0 = avx2_load(x + i), y0 = avx2_load(y + i);
    const __m256i x1 = avx2_load(x + i + 4), y1 = avx2_load(y + i + 4);
    __m256i a0, b0, a1, b1;
    one(x0, y0, a0, b0);
    one(x1, y1, a1, b1);
    avx2_store(a + i, a0);
    avx2_store(b + i, b0);
    avx2_store(a + i + 4, a1);
    avx2_store(b + i + 4, b1);
  }
  if (i + 4 <= len) {
    __m256i a0, b0;
    one(avx2_load(x + i), avx2_load(y + i), a0, b0);
    avx2_store(a + i, a0);
    avx2_store(b + i, b0);
    i += 4;
  }
  return i;
}

// The values from i on of R rows, through the portable twin: portable(in, out, count) on the
// rows advanced by i.
template <std::size_t R, class Portable>
[[gnu::always_inline]] inline void avx2_portable_tail(const Goldilocks* const in[R], Goldilocks* const out[R],
                                                      std::size_t i, std::size_t len, Portable&& portable) {
  if (i == len) return;
  const Goldilocks* tail_in[R];
  Goldilocks* tail_out[R];
  for (std::size_t j = 0; j < R; ++j) {
    tail_in[j] = in[j] + i;
    tail_out[j] = out[j] + i;
  }
  portable(tail_in, tail_out, len - i);
}

// What a radix-8 butterfly keeps at hand: local copies of its row pointers (stores through
// the rows could otherwise alias the arrays) and the seven twiddles t^1..t^7.
struct Avx2Radix8Rows {
  const Goldilocks* in[8];
  Goldilocks* out[8];
  Avx2Twiddle w[7];

  [[gnu::always_inline]] Avx2Radix8Rows(const Goldilocks* const rows_in[8], Goldilocks* const rows_out[8],
                                        const Goldilocks* tk) {
    for (std::size_t j = 0; j < 8; ++j) {
      in[j] = rows_in[j];
      out[j] = rows_out[j];
    }
    for (std::size_t j = 0; j < 7; ++j) w[j] = avx2_twiddle(tk[j]);
  }
};

// The vector kernel; runs of any length, the last len % 4 values through the portable twin.
struct DftButterflyAvx2 {
  template <bool CanonIn>
  [[gnu::always_inline]] static void ct2(const Goldilocks* const in[2], Goldilocks* const out[2],
                                         std::size_t len, Goldilocks t) {
    const Avx2DftConstants k;
    const Avx2Twiddle tw = avx2_twiddle(t);
    const std::size_t i = avx2_radix2_run(
        in[0], in[1], out[0], out[1], len, [&](__m256i va, __m256i vb, __m256i& sum, __m256i& diff) {
          avx2_add_sub(avx2_shift_input<CanonIn>(va, k), avx2_mul_shifted(vb, tw, k), sum, diff, k);
        });
    avx2_portable_tail<2>(in, out, i, len, [&](const Goldilocks* const* x, Goldilocks* const* y, std::size_t n) {
      DftButterflyPortable::ct2<CanonIn>(x, y, n, t);
    });
  }

  template <bool CanonIn, bool Scaled>
  [[gnu::always_inline]] static void gs2(const Goldilocks* const in[2], Goldilocks* const out[2],
                                         std::size_t len, Goldilocks t, Goldilocks c) {
    const Avx2DftConstants k;
    const Avx2Twiddle tw = avx2_twiddle(t);
    const Avx2Twiddle tc = avx2_twiddle(c);
    const std::size_t i = avx2_radix2_run(
        in[0], in[1], out[0], out[1], len, [&](__m256i vx, __m256i vy, __m256i& sum, __m256i& prod) {
          __m256i diff;
          avx2_add_sub(avx2_shift_input<CanonIn>(vx, k), avx2_shift_input<CanonIn>(vy, k), sum, diff, k);
          if constexpr (Scaled) sum = avx2_shift(avx2_mul_shifted(sum, tc, k), k);
          prod = avx2_shift(avx2_mul_shifted(diff, tw, k), k);
        });
    avx2_portable_tail<2>(in, out, i, len, [&](const Goldilocks* const* x, Goldilocks* const* y, std::size_t n) {
      DftButterflyPortable::gs2<CanonIn, Scaled>(x, y, n, t, c);
    });
  }

  template <bool CanonIn>
  [[gnu::always_inline]] static void ct4(const Goldilocks* const in[4], Goldilocks* const out[4],
                                         std::size_t len, Goldilocks t1, Goldilocks t2, Goldilocks t3) {
    const Avx2DftConstants k;
    const Avx2Twiddle w1 = avx2_twiddle(t1), w2 = avx2_twiddle(t2), w3 = avx2_twiddle(t3);
    // Local copies: stores through the rows could otherwise alias the pointer arrays.
    const Goldilocks *i0 = in[0], *i1 = in[1], *i2 = in[2], *i3 = in[3];
    Goldilocks *o0 = out[0], *o1 = out[1], *o2 = out[2], *o3 = out[3];
    std::size_t i = 0;
    for (; i + 4 <= len; i += 4) {
      const __m256i a0 = avx2_load(i0 + i), a1 = avx2_load(i1 + i);
      const __m256i a2 = avx2_load(i2 + i), a3 = avx2_load(i3 + i);
      const __m256i a0_s = avx2_shift_input<CanonIn>(a0, k);
      const __m256i b1_s = avx2_mul_shifted(a1, w1, k);
      const __m256i b2_s = avx2_mul_shifted(a2, w2, k);
      const __m256i b3_s = avx2_mul_shifted(a3, w3, k);
      __m256i s02_s, d02_s, s13_s, d13;
      avx2_add_sub_shifted(a0_s, b2_s, s02_s, d02_s, k);
      avx2_add_sub(b1_s, b3_s, s13_s, d13, k);
      s13_s = avx2_shift(s13_s, k);
      const __m256i e13_s = avx2_mul_root4_shifted(d13, k);
      __m256i y0, y1, y2, y3;
      avx2_add_sub(s02_s, s13_s, y0, y1, k);
      avx2_add_sub(d02_s, e13_s, y2, y3, k);
      avx2_store(o0 + i, y0);
      avx2_store(o1 + i, y1);
      avx2_store(o2 + i, y2);
      avx2_store(o3 + i, y3);
    }
    avx2_portable_tail<4>(in, out, i, len, [&](const Goldilocks* const* x, Goldilocks* const* y, std::size_t n) {
      DftButterflyPortable::ct4<CanonIn>(x, y, n, t1, t2, t3);
    });
  }

  // Eight rows scaled by t^1..t^7 (tk), then three stages whose own factors are roots of unity
  // of order 8: 2^48, -2^24 and -2^72, multiplied by shifts; a factor -2^24 or -2^72 swaps the
  // sum and the difference instead of negating.
  template <bool CanonIn>
  [[gnu::always_inline]] static void ct8(const Goldilocks* const in[8], Goldilocks* const out[8],
                                         std::size_t len, const Goldilocks* tk) {
    const Avx2DftConstants k;
    const Avx2Radix8Rows rows(in, out, tk);
    const auto& ip = rows.in;
    const auto& op = rows.out;
    const auto& w = rows.w;
    std::size_t i = 0;
    for (; i + 4 <= len; i += 4) {
      const __m256i a0 = avx2_load(ip[0] + i);
      const __m256i b0_s = avx2_shift_input<CanonIn>(a0, k);
      const __m256i b4_s = avx2_mul_shifted(avx2_load(ip[4] + i), w[3], k);
      __m256i u0_s, u4_s;
      avx2_add_sub_shifted(b0_s, b4_s, u0_s, u4_s, k);
      const __m256i b2_s = avx2_mul_shifted(avx2_load(ip[2] + i), w[1], k);
      const __m256i b6_s = avx2_mul_shifted(avx2_load(ip[6] + i), w[5], k);
      __m256i u2, u6;
      avx2_add_sub(b2_s, b6_s, u2, u6, k);
      const __m256i b1_s = avx2_mul_shifted(avx2_load(ip[1] + i), w[0], k);
      const __m256i b5_s = avx2_mul_shifted(avx2_load(ip[5] + i), w[4], k);
      __m256i u1_s, u5_s;
      avx2_add_sub_shifted(b1_s, b5_s, u1_s, u5_s, k);
      const __m256i b3_s = avx2_mul_shifted(avx2_load(ip[3] + i), w[2], k);
      const __m256i b7_s = avx2_mul_shifted(avx2_load(ip[7] + i), w[6], k);
      __m256i u3, u7;
      avx2_add_sub(b3_s, b7_s, u3, u7, k);

      __m256i v0_s, v2_s, v1, v3, v4_s, v6_s, v5, v7;
      avx2_add_sub_shifted(u0_s, avx2_shift(u2, k), v0_s, v2_s, k);
      avx2_add_sub(u1_s, avx2_shift(u3, k), v1, v3, k);
      avx2_add_sub_shifted(u4_s, avx2_mul_root4_shifted(u6, k), v4_s, v6_s, k);
      avx2_add_sub(u5_s, avx2_mul_root4_shifted(u7, k), v5, v7, k);

      __m256i y0, y1, y2, y3, y4, y5, y6, y7;
      avx2_add_sub(v0_s, avx2_shift(v1, k), y0, y1, k);
      avx2_add_sub(v2_s, avx2_mul_root4_shifted(v3, k), y2, y3, k);
      avx2_add_sub(v4_s, avx2_mul_2pow24_shifted(v5, k), y5, y4, k);
      const __m256i m7_s = avx2_mul_root4_shifted(avx2_shift(avx2_mul_2pow24_shifted(v7, k), k), k);
      avx2_add_sub(v6_s, m7_s, y7, y6, k);
      avx2_store(op[0] + i, y0);
      avx2_store(op[1] + i, y1);
      avx2_store(op[2] + i, y2);
      avx2_store(op[3] + i, y3);
      avx2_store(op[4] + i, y4);
      avx2_store(op[5] + i, y5);
      avx2_store(op[6] + i, y6);
      avx2_store(op[7] + i, y7);
    }
    avx2_portable_tail<8>(ip, op, i, len, [&](const Goldilocks* const* x, Goldilocks* const* y, std::size_t n) {
      DftButterflyPortable::ct8<CanonIn>(x, y, n, tk);
    });
  }

  // The inverse of ct8: sums and differences with the inverse roots -2^48, 2^72 and 2^24 as
  // factors (shifts; -2^48 swaps a sum and a difference), then the seven products by t^k.
  template <bool CanonIn, bool Scaled>
  [[gnu::always_inline]] static void gs8(const Goldilocks* const in[8], Goldilocks* const out[8],
                                         std::size_t len, const Goldilocks* tk, Goldilocks c) {
    const Avx2DftConstants k;
    const Avx2Radix8Rows rows(in, out, tk);
    const auto& ip = rows.in;
    const auto& op = rows.out;
    const auto& w = rows.w;
    const Avx2Twiddle wc = avx2_twiddle(c);
    std::size_t i = 0;
    for (; i + 4 <= len; i += 4) {
      auto load = [&](const Goldilocks* row) { return avx2_shift_input<CanonIn>(avx2_load(row + i), k); };
      __m256i s0_s, d0_s, s2, d1, s4, d2, s6, d3;
      avx2_add_sub_shifted(load(ip[0]), load(ip[1]), s0_s, d0_s, k);
      avx2_add_sub(load(ip[2]), load(ip[3]), s2, d1, k);
      avx2_add_sub(load(ip[4]), load(ip[5]), s4, d2, k);
      avx2_add_sub(load(ip[6]), load(ip[7]), s6, d3, k);

      // d0 + d1 / r4 = d0 - 2^48 d1, and d0 - d1 / r4.
      __m256i a_alt_s, a_s;
      avx2_add_sub_shifted(d0_s, avx2_mul_root4_shifted(d1, k), a_alt_s, a_s, k);
      const __m256i q_s = avx2_mul_root4_shifted(avx2_shift(avx2_mul_2pow24_shifted(d2, k), k), k);
      __m256i b, b_diff;
      avx2_add_sub(q_s, avx2_mul_2pow24_shifted(d3, k), b, b_diff, k);
      __m256i z1, z5, z7, z3;
      avx2_add_sub(a_s, avx2_shift(b, k), z1, z5, k);
      avx2_add_sub(a_alt_s, avx2_mul_root4_shifted(b_diff, k), z7, z3, k);

      __m256i s02_s, d02_s, s46, d46;
      avx2_add_sub_shifted(s0_s, avx2_shift(s2, k), s02_s, d02_s, k);
      avx2_add_sub(avx2_shift(s4, k), avx2_shift(s6, k), s46, d46, k);
      __m256i z0, z4, z6, z2;
      avx2_add_sub(s02_s, avx2_shift(s46, k), z0, z4, k);
      avx2_add_sub(d02_s, avx2_mul_root4_shifted(d46, k), z6, z2, k);

      if constexpr (Scaled) z0 = avx2_shift(avx2_mul_shifted(z0, wc, k), k);
      avx2_store(op[0] + i, z0);
      avx2_store(op[1] + i, avx2_shift(avx2_mul_shifted(z1, w[0], k), k));
      avx2_store(op[2] + i, avx2_shift(avx2_mul_shifted(z2, w[1], k), k));
      avx2_store(op[3] + i, avx2_shift(avx2_mul_shifted(z3, w[2], k), k));
      avx2_store(op[4] + i, avx2_shift(avx2_mul_shifted(z4, w[3], k), k));
      avx2_store(op[5] + i, avx2_shift(avx2_mul_shifted(z5, w[4], k), k));
      avx2_store(op[6] + i, avx2_shift(avx2_mul_shifted(z6, w[5], k), k));
      avx2_store(op[7] + i, avx2_shift(avx2_mul_shifted(z7, w[6], k), k));
    }
    avx2_portable_tail<8>(ip, op, i, len, [&](const Goldilocks* const* x, Goldilocks* const* y, std::size_t n) {
      DftButterflyPortable::gs8<CanonIn, Scaled>(x, y, n, tk, c);
    });
  }

  template <bool CanonIn, bool Scaled>
  [[gnu::always_inline]] static void gs4(const Goldilocks* const in[4], Goldilocks* const out[4],
                                         std::size_t len, Goldilocks t1, Goldilocks t2, Goldilocks t3,
                                         Goldilocks c) {
    const Avx2DftConstants k;
    const Avx2Twiddle w1 = avx2_twiddle(t1), w2 = avx2_twiddle(t2), w3 = avx2_twiddle(t3),
                      wc = avx2_twiddle(c);
    const Goldilocks *i0 = in[0], *i1 = in[1], *i2 = in[2], *i3 = in[3];
    Goldilocks *o0 = out[0], *o1 = out[1], *o2 = out[2], *o3 = out[3];
    std::size_t i = 0;
    for (; i + 4 <= len; i += 4) {
      auto load = [&](const Goldilocks* row) { return avx2_shift_input<CanonIn>(avx2_load(row + i), k); };
      const __m256i y0_s = load(i0), y1_s = load(i1), y2_s = load(i2), y3_s = load(i3);
      __m256i s01_s, d01_s, s23, d32;
      avx2_add_sub_shifted(y0_s, y1_s, s01_s, d01_s, k);
      avx2_add_sub(y3_s, y2_s, s23, d32, k);
      // (y2 - y3) / 2^48 = (y3 - y2) * 2^48, since 2^96 = -1.
      const __m256i q_s = avx2_mul_root4_shifted(d32, k);
      __m256i z0, t02, u, v;
      avx2_add_sub(s01_s, avx2_shift(s23, k), z0, t02, k);
      avx2_add_sub(d01_s, q_s, u, v, k);
      if constexpr (Scaled) z0 = avx2_shift(avx2_mul_shifted(z0, wc, k), k);
      avx2_store(o0 + i, z0);
      avx2_store(o1 + i, avx2_shift(avx2_mul_shifted(u, w1, k), k));
      avx2_store(o2 + i, avx2_shift(avx2_mul_shifted(t02, w2, k), k));
      avx2_store(o3 + i, avx2_shift(avx2_mul_shifted(v, w3, k), k));
    }
    avx2_portable_tail<4>(in, out, i, len, [&](const Goldilocks* const* x, Goldilocks* const* y, std::size_t n) {
      DftButterflyPortable::gs4<CanonIn, Scaled>(x, y, n, t1, t2, t3, c);
    });
  }
};

}  // namespace gq::field::detail
