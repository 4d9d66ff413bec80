#pragma once
// The AVX2 Tip5 rounds: one state held in four 256-bit registers (lanes 0-3, 4-7, 8-11,
// 12-15), canonical lanes in and out, bit for bit the function of the portable kernel.
// Included only when the build targets AVX2.
//
// - S-box on lanes 0-3: their 32 bytes are exactly one register. A 256-entry byte table is
//   read with sixteen 16-entry shuffles: in step h the index byte x - 16h, raised by 0x70 with
//   unsigned saturation, keeps its low nibble and a clear top bit only when x lies in
//   [16h, 16h + 15]; every other byte gets its top bit set, which makes the shuffle return 0.
// - x^7 on lanes 4-15: packed Goldilocks products (x^2, x^3, x^4, x^7), left unreduced.
// - Linear layer: the low and high 32-bit halves of every lane are converted exactly to doubles
//   and convolved with fused multiply-adds. The length-16 cyclic convolution is split by
//   x^16 - 1 = (x^8 - 1)(x^8 + 1) into a cyclic one of s_lo + s_hi with c_lo + c_hi and a
//   negacyclic one of s_lo - s_hi with c_lo - c_hi (s_lo, s_hi: lanes 0-7 and 8-15), which halves
//   the products; the two results A and B give lanes i and i + 8 as (A + B) / 2 and (A - B) / 2.
//   The 16 coefficients sum to less than 2^19.01 and the halves are below 2^32, so every partial
//   sum stays below 2^52.01 in magnitude and every result below 2^51.01: all exact in a double.
//   Adding 2^52 to a result leaves its integer in the low mantissa bits.
// - Round constants: a canonical addition.

#include <immintrin.h>

#include <cstdint>

#include "field/packed_goldilocks.h"
#include "hash/detail/tip5_kernels.h"

namespace gq::hash::detail {

struct Tip5Avx2Tables {
  // cyclic[j][i] = (c_lo + c_hi)[(i - j) mod 8]; negacyclic[j][i] the same of c_lo - c_hi, negated
  // where i < j (x^8 = -1).
  alignas(32) double cyclic[8][8];
  alignas(32) double negacyclic[8][8];
  alignas(32) std::uint8_t lookup[16][32];
  alignas(32) std::uint64_t round_constants[tip5_rounds][tip5_width];
};

inline constexpr Tip5Avx2Tables tip5_avx2_tables = [] {
  Tip5Avx2Tables t{};
  for (std::size_t j = 0; j < 8; ++j) {
    for (std::size_t i = 0; i < 8; ++i) {
      const std::size_t k = (i + 8 - j) % 8;
      const double sum = static_cast<double>(tip5_mds_column[k] + tip5_mds_column[k + 8]);
      const double difference = static_cast<double>(tip5_mds_column[k]) - static_cast<double>(tip5_mds_column[k + 8]);
      t.cyclic[j][i] = sum;
      t.negacyclic[j][i] = i >= j ? difference : -difference;
    }
  }
  for (std::size_t h = 0; h < 16; ++h)
    for (std::size_t k = 0; k < 32; ++k) t.lookup[h][k] = tip5_lookup_table[16 * h + (k & 15)];
  for (std::size_t r = 0; r < tip5_rounds; ++r)
    for (std::size_t i = 0; i < tip5_width; ++i) t.round_constants[r][i] = tip5_round_constants[r][i];
  return t;
}();

inline __m256i tip5_avx2_lt_u64(__m256i a, __m256i b) {
  const __m256i sign = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL));
  return _mm256_cmpgt_epi64(_mm256_xor_si256(b, sign), _mm256_xor_si256(a, sign));
}

inline __m256i tip5_avx2_canonical(__m256i r) {
  const __m256i p = _mm256_set1_epi64x(static_cast<long long>(tip5_modulus));
  return _mm256_sub_epi64(r, _mm256_andnot_si256(tip5_avx2_lt_u64(r, p), p));
}

inline __m256i tip5_avx2_lookup(__m256i x) {
  const __m256i bias = _mm256_set1_epi8(0x70);
  const __m256i step = _mm256_set1_epi8(16);
  __m256i result = _mm256_setzero_si256();
  __m256i index = x;
  for (std::size_t h = 0; h < 16; ++h) {
    const __m256i table = _mm256_load_si256(reinterpret_cast<const __m256i*>(tip5_avx2_tables.lookup[h]));
    result = _mm256_or_si256(result, _mm256_shuffle_epi8(table, _mm256_adds_epu8(index, bias)));
    index = _mm256_sub_epi8(index, step);
  }
  return result;
}

inline __m256i tip5_avx2_power7(__m256i v) {
  using field::PackedGoldilocksAvx2;
  const PackedGoldilocksAvx2 x(v);
  const PackedGoldilocksAvx2 x2 = x * x;
  return ((x2 * x) * (x2 * x2)).raw();
}

// Canonical hi * 2^32 + lo for hi, lo < 2^53. With hi = h1 2^32 + h0 and t = h0 + (lo >> 32)
// = t1 2^32 + t0, the value is (h1 + t1) 2^64 + (t0 2^32 + lo mod 2^32), and 2^64 = 2^32 - 1.
inline __m256i tip5_avx2_reduce_split(__m256i hi, __m256i lo) {
  const __m256i m32 = _mm256_set1_epi64x(0xFFFFFFFFLL);
  const __m256i t = _mm256_add_epi64(_mm256_and_si256(hi, m32), _mm256_srli_epi64(lo, 32));
  const __m256i a = _mm256_blend_epi32(lo, _mm256_slli_epi64(t, 32), 0b10101010);
  const __m256i s = _mm256_add_epi64(_mm256_srli_epi64(hi, 32), _mm256_srli_epi64(t, 32));
  const __m256i b = _mm256_sub_epi64(_mm256_slli_epi64(s, 32), s);  // below 2^54
  __m256i r = _mm256_add_epi64(a, b);
  r = _mm256_add_epi64(r, _mm256_and_si256(tip5_avx2_lt_u64(r, b), m32));  // wrapped: + 2^64 mod p
  return tip5_avx2_canonical(r);
}

inline __m256i tip5_avx2_add_canonical(__m256i a, __m256i k) {
  const __m256i m32 = _mm256_set1_epi64x(0xFFFFFFFFLL);
  __m256i r = _mm256_add_epi64(a, k);
  r = _mm256_add_epi64(r, _mm256_and_si256(tip5_avx2_lt_u64(r, k), m32));
  return tip5_avx2_canonical(r);
}

template <int Lane>
inline __m256d tip5_avx2_broadcast(__m256d v) {
  return _mm256_permute4x64_pd(v, Lane * 0x55);
}

// The circulant product of one half (16 lanes as doubles in four registers), exact.
inline void tip5_avx2_convolve_half(const __m256d* s, __m256d* out) {
  const __m256d a0 = _mm256_add_pd(s[0], s[2]);
  const __m256d a1 = _mm256_add_pd(s[1], s[3]);
  const __m256d b0 = _mm256_sub_pd(s[0], s[2]);
  const __m256d b1 = _mm256_sub_pd(s[1], s[3]);
  __m256d cyc0 = _mm256_setzero_pd(), cyc1 = _mm256_setzero_pd();
  __m256d neg0 = _mm256_setzero_pd(), neg1 = _mm256_setzero_pd();
  auto step = [&](std::size_t j, __m256d a, __m256d b) {
    cyc0 = _mm256_fmadd_pd(a, _mm256_load_pd(&tip5_avx2_tables.cyclic[j][0]), cyc0);
    cyc1 = _mm256_fmadd_pd(a, _mm256_load_pd(&tip5_avx2_tables.cyclic[j][4]), cyc1);
    neg0 = _mm256_fmadd_pd(b, _mm256_load_pd(&tip5_avx2_tables.negacyclic[j][0]), neg0);
    neg1 = _mm256_fmadd_pd(b, _mm256_load_pd(&tip5_avx2_tables.negacyclic[j][4]), neg1);
  };
  step(0, tip5_avx2_broadcast<0>(a0), tip5_avx2_broadcast<0>(b0));
  step(1, tip5_avx2_broadcast<1>(a0), tip5_avx2_broadcast<1>(b0));
  step(2, tip5_avx2_broadcast<2>(a0), tip5_avx2_broadcast<2>(b0));
  step(3, tip5_avx2_broadcast<3>(a0), tip5_avx2_broadcast<3>(b0));
  step(4, tip5_avx2_broadcast<0>(a1), tip5_avx2_broadcast<0>(b1));
  step(5, tip5_avx2_broadcast<1>(a1), tip5_avx2_broadcast<1>(b1));
  step(6, tip5_avx2_broadcast<2>(a1), tip5_avx2_broadcast<2>(b1));
  step(7, tip5_avx2_broadcast<3>(a1), tip5_avx2_broadcast<3>(b1));
  const __m256d half = _mm256_set1_pd(0.5);
  out[0] = _mm256_mul_pd(_mm256_add_pd(cyc0, neg0), half);
  out[1] = _mm256_mul_pd(_mm256_add_pd(cyc1, neg1), half);
  out[2] = _mm256_mul_pd(_mm256_sub_pd(cyc0, neg0), half);
  out[3] = _mm256_mul_pd(_mm256_sub_pd(cyc1, neg1), half);
}

// The linear layer on any 64-bit words; canonical results.
inline void tip5_avx2_linear_layer(__m256i* v) {
  const __m256i m32 = _mm256_set1_epi64x(0xFFFFFFFFLL);
  const __m256i magic_bits = _mm256_set1_epi64x(0x4330000000000000LL);  // the double 2^52
  const __m256d magic = _mm256_castsi256_pd(magic_bits);
  __m256d low[4], high[4], out_low[4], out_high[4];
  for (int q = 0; q < 4; ++q) {
    low[q] = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(v[q], m32), magic_bits)), magic);
    high[q] = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(v[q], 32), magic_bits)), magic);
  }
  tip5_avx2_convolve_half(low, out_low);
  tip5_avx2_convolve_half(high, out_high);
  for (int q = 0; q < 4; ++q) {
    const __m256i lo = _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(out_low[q], magic)), magic_bits);
    const __m256i hi = _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(out_high[q], magic)), magic_bits);
    v[q] = tip5_avx2_reduce_split(hi, lo);
  }
}

inline void tip5_rounds_avx2(std::uint64_t* state) {
  __m256i v[4];
  for (int q = 0; q < 4; ++q) v[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 4 * q));
  for (std::size_t r = 0; r < tip5_rounds; ++r) {
    v[0] = tip5_avx2_lookup(v[0]);
    for (int q = 1; q < 4; ++q) v[q] = tip5_avx2_power7(v[q]);
    tip5_avx2_linear_layer(v);
    for (int q = 0; q < 4; ++q) {
      const __m256i rc =
          _mm256_load_si256(reinterpret_cast<const __m256i*>(&tip5_avx2_tables.round_constants[r][4 * q]));
      v[q] = tip5_avx2_add_canonical(v[q], rc);
    }
  }
  for (int q = 0; q < 4; ++q) _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 4 * q), v[q]);
}

}  // namespace gq::hash::detail
