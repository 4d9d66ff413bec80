#pragma once
// The AVX2 Tip5 rounds: one state held in four 256-bit registers (lanes 0-3, 4-7, 8-11,
// 12-15), canonical lanes in and out, bit for bit the function of the portable kernel.
// Only for the files of AVX2 kernels (hash/tip5_avx2.cpp), in their namespace.
//
// Two things make it fast: few vector instructions per step, and independent chains written side
// by side (the three x^7 registers step by step with the S-box lookup woven in, the two halves'
// convolutions in one loop, the four lanes' reductions in lockstep), because one state's rounds
// are a strict chain and the processor only overlaps what is near in the instruction stream.
// (Two states at once, or x^7 lanes on scalar mulx, measured no faster.)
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

#if !defined(__AVX2__)
#error "tip5_rounds_avx2.h belongs to the files compiled for avx2"
#endif

#include <immintrin.h>

#include <cstdint>

#include "hash/detail/tip5_real_tables.h"
#include "hash/tip5_constants.h"
#include "platform/inline.h"

namespace gq::hash::avx2 {

using detail::tip5_real_magic_bits;
using detail::tip5_real_tables;

// The S-box table as sixteen 16-entry tables (one per high nibble), each repeated in both
// 128-bit halves of a register for the byte shuffle.
struct Tip5Avx2Tables {
  alignas(32) std::uint8_t lookup[16][32];
};

inline constexpr Tip5Avx2Tables tip5_avx2_tables = [] {
  Tip5Avx2Tables t{};
  for (std::size_t h = 0; h < 16; ++h)
    for (std::size_t k = 0; k < 32; ++k) t.lookup[h][k] = tip5_lookup_table[16 * h + (k & 15)];
  return t;
}();

GQ_ALWAYS_INLINE inline __m256i tip5_avx2_sign() {
  return _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL));
}
GQ_ALWAYS_INLINE inline __m256i tip5_avx2_low32() { return _mm256_set1_epi64x(0xFFFFFFFFLL); }

// The S-box lookup in stages, so that the x^7 products can be woven between them.
struct Tip5Avx2Lookup {
  __m256i x, nibble, bit4, bit5, bit6, quarter[4];

  GQ_ALWAYS_INLINE void begin(__m256i word) {
    x = word;
    nibble = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
    // Byte blends select on the top bit of each mask byte: shifting 16-bit lanes left by 3, 2, 1
    // brings bits 4, 5, 6 of every byte there.
    bit4 = _mm256_slli_epi16(x, 3);
    bit5 = _mm256_slli_epi16(x, 2);
    bit6 = _mm256_slli_epi16(x, 1);
  }
  // The bytes whose high nibble is 4k .. 4k + 3.
  GQ_ALWAYS_INLINE void quarter_step(int k) {
    const auto table = [&](int h) GQ_ALWAYS_INLINE_LAMBDA {
      return _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(tip5_avx2_tables.lookup[h])), nibble);
    };
    const __m256i a = _mm256_blendv_epi8(table(4 * k), table(4 * k + 1), bit4);
    const __m256i b = _mm256_blendv_epi8(table(4 * k + 2), table(4 * k + 3), bit4);
    quarter[k] = _mm256_blendv_epi8(a, b, bit5);
  }
  GQ_ALWAYS_INLINE __m256i end() const {
    const __m256i low = _mm256_blendv_epi8(quarter[0], quarter[1], bit6);
    const __m256i high = _mm256_blendv_epi8(quarter[2], quarter[3], bit6);
    return _mm256_blendv_epi8(low, high, x);
  }
};

// A 64-bit word congruent to hi 2^64 + lo. Comparisons run on sign-flipped words (unsigned order
// as signed order); a borrow or carry of 2^64 is worth 2^32 - 1.
GQ_ALWAYS_INLINE inline __m256i tip5_avx2_reduce128(__m256i hi, __m256i lo) {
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
GQ_ALWAYS_INLINE inline __m256i tip5_avx2_mul(__m256i a, __m256i a_hi, __m256i b, __m256i b_hi) {
  const __m256i ll = _mm256_mul_epu32(a, b), lh = _mm256_mul_epu32(a, b_hi);
  const __m256i hl = _mm256_mul_epu32(a_hi, b), hh = _mm256_mul_epu32(a_hi, b_hi);
  const __m256i t = _mm256_add_epi64(hl, _mm256_srli_epi64(ll, 32));  // below 2^64
  const __m256i u = _mm256_add_epi64(lh, _mm256_and_si256(t, tip5_avx2_low32()));
  const __m256i lo = _mm256_blend_epi32(ll, _mm256_slli_epi64(u, 32), 0b10101010);
  const __m256i hi = _mm256_add_epi64(_mm256_add_epi64(hh, _mm256_srli_epi64(t, 32)), _mm256_srli_epi64(u, 32));
  return tip5_avx2_reduce128(hi, lo);
}

GQ_ALWAYS_INLINE inline __m256i tip5_avx2_square(__m256i a, __m256i a_hi) {
  const __m256i ll = _mm256_mul_epu32(a, a), lh = _mm256_mul_epu32(a, a_hi), hh = _mm256_mul_epu32(a_hi, a_hi);
  const __m256i t = _mm256_add_epi64(lh, _mm256_srli_epi64(ll, 32));
  const __m256i u = _mm256_add_epi64(lh, _mm256_and_si256(t, tip5_avx2_low32()));
  const __m256i lo = _mm256_blend_epi32(ll, _mm256_slli_epi64(u, 32), 0b10101010);
  const __m256i hi = _mm256_add_epi64(_mm256_add_epi64(hh, _mm256_srli_epi64(t, 32)), _mm256_srli_epi64(u, 32));
  return tip5_avx2_reduce128(hi, lo);
}

// Both S-boxes on one state: x^7 on v[1..3] step by step across the three registers, with the
// lookup of v[0] woven in. A product's result is needed three instructions later at the
// earliest, so independent chains side by side keep the vector units busy where one chain
// after another would wait on each product.
GQ_ALWAYS_INLINE inline void tip5_avx2_sbox_layer(__m256i* v) {
  __m256i x[3], x_hi[3], x2[3], x2_hi[3], x3[3], x4[3];
  Tip5Avx2Lookup lookup;
#pragma GCC unroll 3
  for (int m = 0; m < 3; ++m) x[m] = v[m + 1];
#pragma GCC unroll 3
  for (int m = 0; m < 3; ++m) x_hi[m] = _mm256_srli_epi64(x[m], 32);
  lookup.begin(v[0]);
#pragma GCC unroll 3
  for (int m = 0; m < 3; ++m) x2[m] = tip5_avx2_square(x[m], x_hi[m]);
  lookup.quarter_step(0);
#pragma GCC unroll 3
  for (int m = 0; m < 3; ++m) x2_hi[m] = _mm256_srli_epi64(x2[m], 32);
#pragma GCC unroll 3
  for (int m = 0; m < 3; ++m) x3[m] = tip5_avx2_mul(x2[m], x2_hi[m], x[m], x_hi[m]);
  lookup.quarter_step(1);
#pragma GCC unroll 3
  for (int m = 0; m < 3; ++m) x4[m] = tip5_avx2_square(x2[m], x2_hi[m]);
  lookup.quarter_step(2);
#pragma GCC unroll 3
  for (int m = 0; m < 3; ++m)
    v[m + 1] = tip5_avx2_mul(x3[m], _mm256_srli_epi64(x3[m], 32), x4[m], _mm256_srli_epi64(x4[m], 32));
  lookup.quarter_step(3);
  v[0] = lookup.end();
}

GQ_ALWAYS_INLINE inline __m256i tip5_avx2_canonical(__m256i r) {
  const __m256i p = _mm256_set1_epi64x(static_cast<long long>(tip5_modulus));
  const __m256i sign = tip5_avx2_sign();
  const __m256i below = _mm256_cmpgt_epi64(_mm256_xor_si256(p, sign), _mm256_xor_si256(r, sign));
  return _mm256_sub_epi64(r, _mm256_andnot_si256(below, p));
}

// The circulant products of both halves (each 16 lanes as doubles in four registers), plus
// their starts, in one interleaved loop (eight independent accumulator chains). Lanes are
// broadcast from a stack copy: loads are cheaper here than cross-lane shuffles.
GQ_ALWAYS_INLINE inline void tip5_avx2_convolve_halves(const __m256d (*s)[4], const double (*start)[16],
                                                             __m256d (*out)[4]) {
  alignas(32) double folded[2][16];
  __m256d cyc0[2], cyc1[2], neg0[2], neg1[2];
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    _mm256_store_pd(folded[h] + 0, _mm256_add_pd(s[h][0], s[h][2]));
    _mm256_store_pd(folded[h] + 4, _mm256_add_pd(s[h][1], s[h][3]));
    _mm256_store_pd(folded[h] + 8, _mm256_sub_pd(s[h][0], s[h][2]));
    _mm256_store_pd(folded[h] + 12, _mm256_sub_pd(s[h][1], s[h][3]));
    cyc0[h] = _mm256_load_pd(start[h] + 0);
    cyc1[h] = _mm256_load_pd(start[h] + 4);
    neg0[h] = _mm256_load_pd(start[h] + 8);
    neg1[h] = _mm256_load_pd(start[h] + 12);
  }
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      const __m256d a = _mm256_broadcast_sd(folded[h] + j);
      const __m256d b = _mm256_broadcast_sd(folded[h] + 8 + j);
      cyc0[h] = _mm256_fmadd_pd(a, _mm256_load_pd(&tip5_real_tables.cyclic[j][0]), cyc0[h]);
      cyc1[h] = _mm256_fmadd_pd(a, _mm256_load_pd(&tip5_real_tables.cyclic[j][4]), cyc1[h]);
      neg0[h] = _mm256_fmadd_pd(b, _mm256_load_pd(&tip5_real_tables.negacyclic[j][0]), neg0[h]);
      neg1[h] = _mm256_fmadd_pd(b, _mm256_load_pd(&tip5_real_tables.negacyclic[j][4]), neg1[h]);
    }
  }
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    out[h][0] = _mm256_add_pd(cyc0[h], neg0[h]);
    out[h][1] = _mm256_add_pd(cyc1[h], neg1[h]);
    out[h][2] = _mm256_sub_pd(cyc0[h], neg0[h]);
    out[h][3] = _mm256_sub_pd(cyc1[h], neg1[h]);
  }
}

// A 64-bit word congruent to hi 2^32 + lo - (C 2^32 + C 2^64), given hi and lo as the bits of the
// doubles 2^52 + h and 2^52 + l with h, l below 2^52. The exponent bits ride along as that offset:
// t = (h mod 2^32) + (l >> 32) + C, w = t 2^32 + (l mod 2^32) mod 2^64, s = (h >> 32) + C + (t >> 32)
// below 2^31, and the value is w + s 2^64 = w + s (2^32 - 1).
GQ_ALWAYS_INLINE inline __m256i tip5_avx2_recombine(__m256i hi, __m256i lo) {
  const __m256i low32 = tip5_avx2_low32();
  const __m256i sign = tip5_avx2_sign();
  const __m256i t = _mm256_add_epi64(_mm256_and_si256(hi, low32), _mm256_srli_epi64(lo, 32));
  const __m256i w_s = _mm256_xor_si256(_mm256_blend_epi32(lo, _mm256_slli_epi64(t, 32), 0b10101010), sign);
  const __m256i s = _mm256_add_epi64(_mm256_srli_epi64(hi, 32), _mm256_srli_epi64(t, 32));
  const __m256i r_s = _mm256_add_epi64(w_s, _mm256_mul_epu32(s, low32));
  const __m256i carry = _mm256_srli_epi64(_mm256_cmpgt_epi64(w_s, r_s), 32);
  return _mm256_add_epi64(_mm256_xor_si256(r_s, sign), carry);
}

// The 32-bit halves of every lane as exact doubles.
GQ_ALWAYS_INLINE inline __m256d tip5_avx2_magic() { return _mm256_set1_pd(0x1p52); }
GQ_ALWAYS_INLINE inline __m256i tip5_avx2_magic_bits() {
  return _mm256_set1_epi64x(static_cast<long long>(tip5_real_magic_bits));
}
GQ_ALWAYS_INLINE inline __m256d tip5_avx2_low_half(__m256i x) {
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_blend_epi32(x, tip5_avx2_magic_bits(), 0b10101010)),
                       tip5_avx2_magic());
}
GQ_ALWAYS_INLINE inline __m256d tip5_avx2_high_half(__m256i x) {
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(x, 32), tip5_avx2_magic_bits())),
                       tip5_avx2_magic());
}
// The bits of 2^52 + x for an exact integer x below 2^52 (the form tip5_avx2_recombine reads).
GQ_ALWAYS_INLINE inline __m256i tip5_avx2_decode(__m256d x) {
  return _mm256_castpd_si256(_mm256_add_pd(x, tip5_avx2_magic()));
}

// The linear layer on any 64-bit words, plus the accumulator start `start` (a round's constants).
// Lanes 0-3 come out canonical, the others too when `all_canonical`.
template <bool AllCanonical>
GQ_ALWAYS_INLINE inline void tip5_avx2_linear_layer(__m256i* v, const double (*start)[16]) {
  __m256d halves[2][4], out[2][4];  // [0]: low halves, [1]: high halves
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) {
    halves[0][q] = tip5_avx2_low_half(v[q]);
    halves[1][q] = tip5_avx2_high_half(v[q]);
  }
  tip5_avx2_convolve_halves(halves, start, out);
  __m256i lo[4], hi[4];
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) lo[q] = tip5_avx2_decode(out[0][q]);
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) hi[q] = tip5_avx2_decode(out[1][q]);
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) v[q] = tip5_avx2_recombine(hi[q], lo[q]);
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q)
    if (AllCanonical || q == 0) v[q] = tip5_avx2_canonical(v[q]);
}

#if defined(GQ_ADDRESS_UNCHECKED_KERNELS)
// The rounds as one function AddressSanitizer leaves out (platform/inline.h); a lambda would be a
// function of its own, checked.
GQ_ADDRESS_UNCHECKED inline void tip5_avx2_rounds_unchecked(__m256i* v) {
#pragma GCC unroll 4
  for (std::size_t r = 0; r + 1 < tip5_rounds; ++r) {
    tip5_avx2_sbox_layer(v);
    tip5_avx2_linear_layer<false>(v, tip5_real_tables.start[r]);
  }
  tip5_avx2_sbox_layer(v);
  tip5_avx2_linear_layer<true>(v, tip5_real_tables.start[tip5_rounds - 1]);
}
#endif

// The five rounds on a state held in registers (canonical lanes in and out).
GQ_ALWAYS_INLINE inline void tip5_avx2_rounds_in_registers(__m256i* v) {
#if defined(GQ_ADDRESS_UNCHECKED_KERNELS)
  tip5_avx2_rounds_unchecked(v);
#else
  const auto round = [&]<bool Last>(std::size_t r) {
    tip5_avx2_sbox_layer(v);
    tip5_avx2_linear_layer<Last>(v, tip5_real_tables.start[r]);
  };
  // Unrolled: a loop makes the compiler keep table rows hoisted out of it on the stack.
#pragma GCC unroll 4
  for (std::size_t r = 0; r + 1 < tip5_rounds; ++r) round.template operator()<false>(r);
  round.template operator()<true>(tip5_rounds - 1);
#endif
}

inline void tip5_rounds_avx2(std::uint64_t* state) {
  __m256i v[4];
  for (int q = 0; q < 4; ++q) v[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 4 * q));
  tip5_avx2_rounds_in_registers(v);
  for (int q = 0; q < 4; ++q) _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 4 * q), v[q]);
}

// The overwrite-mode absorption of `chunks` runs of tip5_rate words (any words) into lanes 0-9
// of `state` (any words), each run followed by the rounds; the state stays in registers between
// runs, and only the words that enter it are reduced.
inline void tip5_absorb_chunks_avx2(std::uint64_t* state, const std::uint64_t* words, std::size_t chunks) {
  __m256i v[4];
  for (int q = 0; q < 4; ++q)
    v[q] = tip5_avx2_canonical(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 4 * q)));
  for (std::size_t c = 0; c < chunks; ++c, words += tip5_rate) {
    v[0] = tip5_avx2_canonical(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)));
    v[1] = tip5_avx2_canonical(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 4)));
    const __m256i tail = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 8)));
    v[2] = tip5_avx2_canonical(_mm256_blend_epi32(v[2], tail, 0b00001111));
    tip5_avx2_rounds_in_registers(v);
  }
  for (int q = 0; q < 4; ++q) _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 4 * q), v[q]);
}

// The linear layer alone (no constant) on any 64-bit words; canonical results.
inline void tip5_avx2_bare_linear_layer(__m256i* v) {
  tip5_avx2_linear_layer<true>(v, tip5_real_tables.start[tip5_rounds]);
}

}  // namespace gq::hash::avx2
