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
// - Linear layer: the low and high 32-bit halves of every lane are converted exactly to
//   doubles and convolved with fused multiply-adds. Each result is below 2^52 (the
//   coefficients sum to less than 2^20), so every partial sum is an exact integer; starting
//   the accumulators at 2^52 leaves the integer in the low mantissa bits.
// - Round constants: a canonical addition.

#include <immintrin.h>

#include <cstdint>

#include "field/packed_goldilocks.h"
#include "hash/detail/tip5_kernels.h"

namespace gq::hash::detail {

struct Tip5Avx2Tables {
  alignas(32) double mds[tip5_width][tip5_width];
  alignas(32) std::uint8_t lookup[16][32];
  alignas(32) std::uint64_t round_constants[tip5_rounds][tip5_width];
};

inline constexpr Tip5Avx2Tables tip5_avx2_tables = [] {
  Tip5Avx2Tables t{};
  for (std::size_t j = 0; j < tip5_width; ++j)
    for (std::size_t i = 0; i < tip5_width; ++i) t.mds[j][i] = static_cast<double>(tip5_mds_rotations[j][i]);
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

inline void tip5_rounds_avx2(std::uint64_t* state) {
  const __m256i m32 = _mm256_set1_epi64x(0xFFFFFFFFLL);
  const __m256i magic_bits = _mm256_set1_epi64x(0x4330000000000000LL);  // the double 2^52
  const __m256d magic = _mm256_castsi256_pd(magic_bits);
  __m256i v[4];
  for (int q = 0; q < 4; ++q) v[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 4 * q));
  for (std::size_t r = 0; r < tip5_rounds; ++r) {
    v[0] = tip5_avx2_lookup(v[0]);
    for (int q = 1; q < 4; ++q) v[q] = tip5_avx2_power7(v[q]);

    __m256d low[4], high[4], acc_low[4], acc_high[4];
    for (int q = 0; q < 4; ++q) {
      low[q] = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(v[q], m32), magic_bits)), magic);
      high[q] = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(v[q], 32), magic_bits)), magic);
      acc_low[q] = magic;
      acc_high[q] = magic;
    }
    auto accumulate = [&](std::size_t j, __m256d bl, __m256d bh) {
      for (int k = 0; k < 4; ++k) {
        const __m256d c = _mm256_load_pd(&tip5_avx2_tables.mds[j][4 * k]);
        acc_low[k] = _mm256_fmadd_pd(bl, c, acc_low[k]);
        acc_high[k] = _mm256_fmadd_pd(bh, c, acc_high[k]);
      }
    };
    for (int q = 0; q < 4; ++q) {
      accumulate(4 * q + 0, tip5_avx2_broadcast<0>(low[q]), tip5_avx2_broadcast<0>(high[q]));
      accumulate(4 * q + 1, tip5_avx2_broadcast<1>(low[q]), tip5_avx2_broadcast<1>(high[q]));
      accumulate(4 * q + 2, tip5_avx2_broadcast<2>(low[q]), tip5_avx2_broadcast<2>(high[q]));
      accumulate(4 * q + 3, tip5_avx2_broadcast<3>(low[q]), tip5_avx2_broadcast<3>(high[q]));
    }
    for (int k = 0; k < 4; ++k) {
      const __m256i lo = _mm256_xor_si256(_mm256_castpd_si256(acc_low[k]), magic_bits);
      const __m256i hi = _mm256_xor_si256(_mm256_castpd_si256(acc_high[k]), magic_bits);
      const __m256i rc =
          _mm256_load_si256(reinterpret_cast<const __m256i*>(&tip5_avx2_tables.round_constants[r][4 * k]));
      v[k] = tip5_avx2_add_canonical(tip5_avx2_reduce_split(hi, lo), rc);
    }
  }
  for (int q = 0; q < 4; ++q) _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 4 * q), v[q]);
}

}  // namespace gq::hash::detail
