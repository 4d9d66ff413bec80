#pragma once
// The AVX2 Tip5 rounds: one state held in four 256-bit registers (lanes 0-3, 4-7, 8-11,
// 12-15), canonical lanes in and out, bit for bit the function of the portable kernel.
// Included only when the build targets AVX2.
//
// The kernel is bound by instruction throughput, not latency (interleaving two states or moving
// power lanes to scalar mulx does not help), so every step is written for the fewest vector
// instructions:
// - S-box on lanes 0-3: their 32 bytes are exactly one register. The 256-entry byte table is
//   sixteen 16-entry tables, one per high nibble; all sixteen are looked up by the low nibble
//   and a tree of byte blends picks the right one by bits 4, 5, 6 and 7 (35 instructions).
// - x^7 on lanes 4-15: packed products on any 64-bit words (x^2, x^3, x^4, x^7; squares need
//   three 32-bit products, not four), reduced to some 64-bit word, not to canonical form: the
//   linear layer takes any word.
// - Linear layer: the low and high 32-bit halves of every lane are converted exactly to doubles
//   and convolved with fused multiply-adds. The length-16 cyclic convolution is split by
//   x^16 - 1 = (x^8 - 1)(x^8 + 1) into a cyclic one of s_lo + s_hi with c_lo + c_hi and a
//   negacyclic one of s_lo - s_hi with c_lo - c_hi (s_lo, s_hi: lanes 0-7 and 8-15); the two
//   results A and B give lanes i and i + 8 as (A + B) / 2 and (A - B) / 2. The halving is
//   folded into the coefficient tables, so A / 2 and B / 2 accumulate in multiples of 1/2. The
//   16 coefficients sum to less than 2^19.01 and the halves are below 2^32, so every partial sum
//   stays below 2^51.02 in magnitude: all exact in a double. The accumulators start from the
//   round constants (split into halves the same way), which makes the constant layer free.
// - Back to integers: adding 2^52 leaves each result's integer in the low mantissa bits; the
//   exponent bits above are not cleared, they add the fixed amount C 2^32 + C 2^64 (C =
//   0x43300000) to every recombined lane, and the constants are lowered by that amount instead.
//   One reduction per lane turns hi 2^32 + lo into a 64-bit word; only lanes 0-3 (the next
//   S-box reads their bytes) and the last round's output are made canonical.

#include <immintrin.h>

#include <cstdint>

#include "hash/detail/tip5_kernels.h"

namespace gq::hash::detail {

// The exponent bits of the double 2^52 seen as an integer, shifted down by 32.
inline constexpr std::uint64_t tip5_avx2_magic_high = 0x43300000ULL;

struct Tip5Avx2Tables {
  // cyclic[j][i] = (c_lo + c_hi)[(i - j) mod 8] / 2; negacyclic[j][i] = (c_lo - c_hi)[(i - j) mod 8] / 2,
  // negated where i < j (x^8 = -1).
  alignas(32) double cyclic[8][8];
  alignas(32) double negacyclic[8][8];
  // Accumulator starts per round (the last entry: no constant, for the bare linear layer), per
  // 32-bit half (low, high): the cyclic halves (k_lo + k_hi) / 2 of lanes 0-7 then the negacyclic
  // halves (k_lo - k_hi) / 2, of the constants lowered by the decoding offset.
  alignas(32) double start[tip5_rounds + 1][2][16];
  alignas(32) std::uint8_t lookup[16][32];
};

inline constexpr Tip5Avx2Tables tip5_avx2_tables = [] {
  Tip5Avx2Tables t{};
  for (std::size_t j = 0; j < 8; ++j) {
    for (std::size_t i = 0; i < 8; ++i) {
      const std::size_t k = (i + 8 - j) % 8;
      const double sum = static_cast<double>(tip5_mds_column[k] + tip5_mds_column[k + 8]);
      const double difference = static_cast<double>(tip5_mds_column[k]) - static_cast<double>(tip5_mds_column[k + 8]);
      t.cyclic[j][i] = sum / 2;
      t.negacyclic[j][i] = (i >= j ? difference : -difference) / 2;
    }
  }
  const u128 p = tip5_modulus;
  const auto offset = static_cast<std::uint64_t>(
      ((static_cast<u128>(tip5_avx2_magic_high) << 32) + (static_cast<u128>(tip5_avx2_magic_high) << 64)) % p);
  for (std::size_t r = 0; r <= tip5_rounds; ++r) {
    for (std::size_t half = 0; half < 2; ++half) {
      const auto part = [&](std::size_t lane) {
        const std::uint64_t k = r < tip5_rounds ? tip5_round_constants[r][lane] : 0;
        const auto lowered = static_cast<std::uint64_t>((k + p - offset) % p);
        return static_cast<double>(half == 0 ? (lowered & 0xFFFFFFFFULL) : (lowered >> 32));
      };
      for (std::size_t i = 0; i < 8; ++i) {
        t.start[r][half][i] = (part(i) + part(i + 8)) / 2;
        t.start[r][half][8 + i] = (part(i) - part(i + 8)) / 2;
      }
    }
  }
  for (std::size_t h = 0; h < 16; ++h)
    for (std::size_t k = 0; k < 32; ++k) t.lookup[h][k] = tip5_lookup_table[16 * h + (k & 15)];
  return t;
}();

[[gnu::always_inline]] inline __m256i tip5_avx2_sign() {
  return _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL));
}
[[gnu::always_inline]] inline __m256i tip5_avx2_low32() { return _mm256_set1_epi64x(0xFFFFFFFFLL); }

[[gnu::always_inline]] inline __m256i tip5_avx2_lookup(__m256i x) {
  const __m256i nibble = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
  const auto table = [&](int h) {
    return _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(tip5_avx2_tables.lookup[h])), nibble);
  };
  // Byte blends select on the top bit of each mask byte: shifting 16-bit lanes left by 3, 2, 1
  // brings bits 4, 5, 6 of every byte there.
  const __m256i bit4 = _mm256_slli_epi16(x, 3), bit5 = _mm256_slli_epi16(x, 2), bit6 = _mm256_slli_epi16(x, 1);
  __m256i quarter[4];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const __m256i a = _mm256_blendv_epi8(table(4 * k), table(4 * k + 1), bit4);
    const __m256i b = _mm256_blendv_epi8(table(4 * k + 2), table(4 * k + 3), bit4);
    quarter[k] = _mm256_blendv_epi8(a, b, bit5);
  }
  const __m256i low = _mm256_blendv_epi8(quarter[0], quarter[1], bit6);
  const __m256i high = _mm256_blendv_epi8(quarter[2], quarter[3], bit6);
  return _mm256_blendv_epi8(low, high, x);
}

// A 64-bit word congruent to hi 2^64 + lo. Comparisons run on sign-flipped words (unsigned order
// as signed order); a borrow or carry of 2^64 is worth 2^32 - 1.
[[gnu::always_inline]] inline __m256i tip5_avx2_reduce128(__m256i hi, __m256i lo) {
  const __m256i sign = tip5_avx2_sign();
  const __m256i lo_s = _mm256_xor_si256(lo, sign);
  __m256i t_s = _mm256_sub_epi64(lo_s, _mm256_srli_epi64(hi, 32));  // 2^96 = -1
  t_s = _mm256_sub_epi64(t_s, _mm256_srli_epi64(_mm256_cmpgt_epi64(t_s, lo_s), 32));
  const __m256i m = _mm256_mul_epu32(hi, tip5_avx2_low32());  // hi_lo (2^32 - 1)
  __m256i r_s = _mm256_add_epi64(t_s, m);
  r_s = _mm256_add_epi64(r_s, _mm256_srli_epi64(_mm256_cmpgt_epi64(t_s, r_s), 32));
  return _mm256_xor_si256(r_s, sign);
}

// The 128-bit product of (a, a_hi) and (b, b_hi) from 32-bit products (a_hi = a >> 32), reduced.
[[gnu::always_inline]] inline __m256i tip5_avx2_mul(__m256i a, __m256i a_hi, __m256i b, __m256i b_hi) {
  const __m256i ll = _mm256_mul_epu32(a, b), lh = _mm256_mul_epu32(a, b_hi);
  const __m256i hl = _mm256_mul_epu32(a_hi, b), hh = _mm256_mul_epu32(a_hi, b_hi);
  const __m256i t = _mm256_add_epi64(hl, _mm256_srli_epi64(ll, 32));  // below 2^64
  const __m256i u = _mm256_add_epi64(lh, _mm256_and_si256(t, tip5_avx2_low32()));
  const __m256i lo = _mm256_blend_epi32(ll, _mm256_slli_epi64(u, 32), 0b10101010);
  const __m256i hi = _mm256_add_epi64(_mm256_add_epi64(hh, _mm256_srli_epi64(t, 32)), _mm256_srli_epi64(u, 32));
  return tip5_avx2_reduce128(hi, lo);
}

[[gnu::always_inline]] inline __m256i tip5_avx2_square(__m256i a, __m256i a_hi) {
  const __m256i ll = _mm256_mul_epu32(a, a), lh = _mm256_mul_epu32(a, a_hi), hh = _mm256_mul_epu32(a_hi, a_hi);
  const __m256i t = _mm256_add_epi64(lh, _mm256_srli_epi64(ll, 32));
  const __m256i u = _mm256_add_epi64(lh, _mm256_and_si256(t, tip5_avx2_low32()));
  const __m256i lo = _mm256_blend_epi32(ll, _mm256_slli_epi64(u, 32), 0b10101010);
  const __m256i hi = _mm256_add_epi64(_mm256_add_epi64(hh, _mm256_srli_epi64(t, 32)), _mm256_srli_epi64(u, 32));
  return tip5_avx2_reduce128(hi, lo);
}

[[gnu::always_inline]] inline __m256i tip5_avx2_power7(__m256i x) {
  const __m256i x_hi = _mm256_srli_epi64(x, 32);
  const __m256i x2 = tip5_avx2_square(x, x_hi);
  const __m256i x2_hi = _mm256_srli_epi64(x2, 32);
  const __m256i x3 = tip5_avx2_mul(x2, x2_hi, x, x_hi);
  const __m256i x4 = tip5_avx2_square(x2, x2_hi);
  return tip5_avx2_mul(x3, _mm256_srli_epi64(x3, 32), x4, _mm256_srli_epi64(x4, 32));
}

[[gnu::always_inline]] inline __m256i tip5_avx2_canonical(__m256i r) {
  const __m256i p = _mm256_set1_epi64x(static_cast<long long>(tip5_modulus));
  const __m256i sign = tip5_avx2_sign();
  const __m256i below = _mm256_cmpgt_epi64(_mm256_xor_si256(p, sign), _mm256_xor_si256(r, sign));
  return _mm256_sub_epi64(r, _mm256_andnot_si256(below, p));
}

// The circulant product of one half (16 lanes as doubles in four registers) plus the start.
// Lanes are broadcast from a stack copy: loads are cheaper here than cross-lane shuffles.
[[gnu::always_inline]] inline void tip5_avx2_convolve_half(const __m256d* s, const double* start, __m256d* out) {
  alignas(32) double folded[16];
  _mm256_store_pd(folded + 0, _mm256_add_pd(s[0], s[2]));
  _mm256_store_pd(folded + 4, _mm256_add_pd(s[1], s[3]));
  _mm256_store_pd(folded + 8, _mm256_sub_pd(s[0], s[2]));
  _mm256_store_pd(folded + 12, _mm256_sub_pd(s[1], s[3]));
  __m256d cyc0 = _mm256_load_pd(start + 0), cyc1 = _mm256_load_pd(start + 4);
  __m256d neg0 = _mm256_load_pd(start + 8), neg1 = _mm256_load_pd(start + 12);
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    const __m256d a = _mm256_broadcast_sd(folded + j);
    const __m256d b = _mm256_broadcast_sd(folded + 8 + j);
    cyc0 = _mm256_fmadd_pd(a, _mm256_load_pd(&tip5_avx2_tables.cyclic[j][0]), cyc0);
    cyc1 = _mm256_fmadd_pd(a, _mm256_load_pd(&tip5_avx2_tables.cyclic[j][4]), cyc1);
    neg0 = _mm256_fmadd_pd(b, _mm256_load_pd(&tip5_avx2_tables.negacyclic[j][0]), neg0);
    neg1 = _mm256_fmadd_pd(b, _mm256_load_pd(&tip5_avx2_tables.negacyclic[j][4]), neg1);
  }
  out[0] = _mm256_add_pd(cyc0, neg0);
  out[1] = _mm256_add_pd(cyc1, neg1);
  out[2] = _mm256_sub_pd(cyc0, neg0);
  out[3] = _mm256_sub_pd(cyc1, neg1);
}

// A 64-bit word congruent to hi 2^32 + lo - (C 2^32 + C 2^64), given hi and lo as the bits of the
// doubles 2^52 + h and 2^52 + l with h, l below 2^52. The exponent bits ride along as that offset:
// t = (h mod 2^32) + (l >> 32) + C, w = t 2^32 + (l mod 2^32) mod 2^64, s = (h >> 32) + C + (t >> 32)
// below 2^31, and the value is w + s 2^64 = w + s (2^32 - 1).
[[gnu::always_inline]] inline __m256i tip5_avx2_recombine(__m256i hi, __m256i lo) {
  const __m256i low32 = tip5_avx2_low32();
  const __m256i sign = tip5_avx2_sign();
  const __m256i t = _mm256_add_epi64(_mm256_and_si256(hi, low32), _mm256_srli_epi64(lo, 32));
  const __m256i w_s = _mm256_xor_si256(_mm256_blend_epi32(lo, _mm256_slli_epi64(t, 32), 0b10101010), sign);
  const __m256i s = _mm256_add_epi64(_mm256_srli_epi64(hi, 32), _mm256_srli_epi64(t, 32));
  const __m256i r_s = _mm256_add_epi64(w_s, _mm256_mul_epu32(s, low32));
  const __m256i carry = _mm256_srli_epi64(_mm256_cmpgt_epi64(w_s, r_s), 32);
  return _mm256_add_epi64(_mm256_xor_si256(r_s, sign), carry);
}

// The linear layer on any 64-bit words, plus the accumulator start `start` (a round's constants).
// Lanes 0-3 come out canonical, the others too when `all_canonical`.
template <bool AllCanonical>
[[gnu::always_inline]] inline void tip5_avx2_linear_layer(__m256i* v, const double (*start)[16]) {
  const __m256i magic_bits = _mm256_set1_epi64x(static_cast<long long>(tip5_avx2_magic_high << 32));
  const __m256d magic = _mm256_castsi256_pd(magic_bits);
  __m256d low[4], high[4], out_low[4], out_high[4];
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) {
    low[q] = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_blend_epi32(v[q], magic_bits, 0b10101010)), magic);
    high[q] = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(v[q], 32), magic_bits)), magic);
  }
  tip5_avx2_convolve_half(low, start[0], out_low);
  tip5_avx2_convolve_half(high, start[1], out_high);
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) {
    const __m256i lo = _mm256_castpd_si256(_mm256_add_pd(out_low[q], magic));
    const __m256i hi = _mm256_castpd_si256(_mm256_add_pd(out_high[q], magic));
    const __m256i w = tip5_avx2_recombine(hi, lo);
    v[q] = (AllCanonical || q == 0) ? tip5_avx2_canonical(w) : w;
  }
}

inline void tip5_rounds_avx2(std::uint64_t* state) {
  __m256i v[4];
  for (int q = 0; q < 4; ++q) v[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 4 * q));
  const auto round = [&]<bool Last>(std::size_t r) {
    v[0] = tip5_avx2_lookup(v[0]);
    v[1] = tip5_avx2_power7(v[1]);
    v[2] = tip5_avx2_power7(v[2]);
    v[3] = tip5_avx2_power7(v[3]);
    tip5_avx2_linear_layer<Last>(v, tip5_avx2_tables.start[r]);
  };
  // Unrolled: a loop makes the compiler keep table rows hoisted out of it on the stack.
#pragma GCC unroll 4
  for (std::size_t r = 0; r + 1 < tip5_rounds; ++r) round.template operator()<false>(r);
  round.template operator()<true>(tip5_rounds - 1);
  for (int q = 0; q < 4; ++q) _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 4 * q), v[q]);
}

// The linear layer alone (no constant) on any 64-bit words; canonical results.
inline void tip5_avx2_bare_linear_layer(__m256i* v) {
  tip5_avx2_linear_layer<true>(v, tip5_avx2_tables.start[tip5_rounds]);
}

}  // namespace gq::hash::detail
