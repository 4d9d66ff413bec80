#pragma once
// Four Goldilocks lanes in one AVX2 register, `PackedGoldilocksAvx2`. Only for the files compiled
// for avx2 (the field's and other folders' *_avx2.cpp kernels).
//
// AVX2 has no unsigned 64-bit comparison and no 64 x 64-bit multiplication: comparisons flip the
// sign bit of both operands and compare signed; the 128-bit product is assembled from four
// 32 x 32-bit products. Every step mirrors the scalar word algorithm, so each lane gets exactly
// the word `Goldilocks` would produce.

#if !defined(__AVX2__)
#error "packed_goldilocks_avx2.h belongs to the files compiled for avx2"
#endif

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "field/detail/packed_goldilocks_vector.h"
#include "field/goldilocks.h"
#include "platform/inline.h"

namespace gq::field {

namespace detail {

GQ_ALWAYS_INLINE inline __m256i avx2_sign_bit() { return _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL)); }
GQ_ALWAYS_INLINE inline __m256i avx2_epsilon() { return _mm256_set1_epi64x(0xFFFFFFFFLL); }

// All-ones lanes where a < b, comparing as unsigned.
GQ_ALWAYS_INLINE inline __m256i avx2_lt_u64(__m256i a, __m256i b) {
  const __m256i s = avx2_sign_bit();
  return _mm256_cmpgt_epi64(_mm256_xor_si256(b, s), _mm256_xor_si256(a, s));
}

GQ_ALWAYS_INLINE inline __m256i avx2_add(__m256i a, __m256i b) {
  const __m256i eps = avx2_epsilon();
  __m256i s = _mm256_add_epi64(a, b);
  const __m256i fix1 = _mm256_and_si256(avx2_lt_u64(s, a), eps);
  s = _mm256_add_epi64(s, fix1);
  const __m256i fix2 = _mm256_and_si256(avx2_lt_u64(s, fix1), eps);
  return _mm256_add_epi64(s, fix2);
}

GQ_ALWAYS_INLINE inline __m256i avx2_sub(__m256i a, __m256i b) {
  const __m256i eps = avx2_epsilon();
  __m256i d = _mm256_sub_epi64(a, b);
  const __m256i fix1 = _mm256_and_si256(avx2_lt_u64(a, b), eps);
  const __m256i fix2 = _mm256_and_si256(avx2_lt_u64(d, fix1), eps);
  d = _mm256_sub_epi64(d, fix1);
  return _mm256_sub_epi64(d, fix2);
}

GQ_ALWAYS_INLINE inline __m256i avx2_canonical(__m256i x) {
  const __m256i p = _mm256_set1_epi64x(static_cast<long long>(goldilocks_p));
  const __m256i below = avx2_lt_u64(x, p);
  return _mm256_sub_epi64(x, _mm256_andnot_si256(below, p));
}

GQ_ALWAYS_INLINE inline __m256i avx2_neg(__m256i x) {
  const __m256i p = _mm256_set1_epi64x(static_cast<long long>(goldilocks_p));
  return _mm256_sub_epi64(p, avx2_canonical(x));
}

// The high 32 bits of each lane moved to the low half (the high half keeps its value, which the
// 32-bit multiplications ignore).
GQ_ALWAYS_INLINE inline __m256i avx2_high_halves(__m256i x) {
  return _mm256_castps_si256(_mm256_movehdup_ps(_mm256_castsi256_ps(x)));
}

// The full 128-bit product of each lane pair, as (hi, lo).
GQ_ALWAYS_INLINE inline void avx2_mul_wide(__m256i a, __m256i b, __m256i& hi, __m256i& lo) {
  const __m256i lo32 = _mm256_set1_epi64x(0xFFFFFFFFLL);
  const __m256i a_hi = avx2_high_halves(a);
  const __m256i b_hi = avx2_high_halves(b);
  const __m256i ll = _mm256_mul_epu32(a, b);
  const __m256i lh = _mm256_mul_epu32(a, b_hi);
  const __m256i hl = _mm256_mul_epu32(a_hi, b);
  const __m256i hh = _mm256_mul_epu32(a_hi, b_hi);
  // t and u cannot overflow: (2^32 - 1)^2 + 2(2^32 - 1) < 2^64.
  const __m256i t = _mm256_add_epi64(hl, _mm256_srli_epi64(ll, 32));
  const __m256i u = _mm256_add_epi64(lh, _mm256_and_si256(t, lo32));
  lo = _mm256_blend_epi32(ll, _mm256_slli_epi64(u, 32), 0b10101010);
  hi = _mm256_add_epi64(_mm256_add_epi64(hh, _mm256_srli_epi64(t, 32)), _mm256_srli_epi64(u, 32));
}

// The lane-wise `reduce128` of (hi, lo).
GQ_ALWAYS_INLINE inline __m256i avx2_reduce128(__m256i hi, __m256i lo) {
  const __m256i eps = avx2_epsilon();
  const __m256i hi_hi = _mm256_srli_epi64(hi, 32);
  const __m256i hi_lo = _mm256_and_si256(hi, eps);
  __m256i t0 = _mm256_sub_epi64(lo, hi_hi);
  t0 = _mm256_sub_epi64(t0, _mm256_and_si256(avx2_lt_u64(lo, hi_hi), eps));
  const __m256i t1 = _mm256_sub_epi64(_mm256_slli_epi64(hi_lo, 32), hi_lo);  // hi_lo * (2^32 - 1)
  const __m256i r = _mm256_add_epi64(t0, t1);
  return _mm256_add_epi64(r, _mm256_and_si256(avx2_lt_u64(r, t1), eps));
}

GQ_ALWAYS_INLINE inline __m256i avx2_mul(__m256i a, __m256i b) {
  __m256i hi, lo;
  avx2_mul_wide(a, b, hi, lo);
  return avx2_reduce128(hi, lo);
}

// The lane-wise scalar `sum_of_two_products`: the two 128-bit products added, a carry out of 128
// bits folded in as 2^128 mod p (which cannot carry out again), one reduction.
GQ_ALWAYS_INLINE inline __m256i avx2_sum_of_two_products(__m256i a0, __m256i b0, __m256i a1, __m256i b1) {
  __m256i h0, l0, h1, l1;
  avx2_mul_wide(a0, b0, h0, l0);
  avx2_mul_wide(a1, b1, h1, l1);
  const __m256i lo = _mm256_add_epi64(l0, l1);
  const __m256i carry_lo = avx2_lt_u64(lo, l0);  // all ones on a carry
  const __m256i t = _mm256_add_epi64(h0, h1);
  const __m256i carry_hi = avx2_lt_u64(t, h0);
  const __m256i hi = _mm256_sub_epi64(t, carry_lo);
  // Adding the low carry wraps the high word only from 2^64 - 1 to 0.
  const __m256i wrapped = _mm256_and_si256(carry_lo, _mm256_cmpeq_epi64(hi, _mm256_setzero_si256()));
  const __m256i overflow = _mm256_or_si256(carry_hi, wrapped);
  const __m256i k = _mm256_and_si256(overflow, _mm256_set1_epi64x(static_cast<long long>(0xFFFFFFFE00000001ULL)));
  const __m256i lo2 = _mm256_add_epi64(lo, k);
  const __m256i hi2 = _mm256_sub_epi64(hi, avx2_lt_u64(lo2, lo));
  return avx2_reduce128(hi2, lo2);
}

struct PackedOpsAvx2 {
  using V = __m256i;
  static constexpr std::size_t WIDTH = 4;

  GQ_ALWAYS_INLINE static __m256i zero() { return _mm256_setzero_si256(); }
  GQ_ALWAYS_INLINE static __m256i broadcast(std::uint64_t w) { return _mm256_set1_epi64x(static_cast<long long>(w)); }
  GQ_ALWAYS_INLINE static __m256i load(const Goldilocks* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  GQ_ALWAYS_INLINE static void store(Goldilocks* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  GQ_ALWAYS_INLINE static __m256i add(__m256i a, __m256i b) { return avx2_add(a, b); }
  GQ_ALWAYS_INLINE static __m256i sub(__m256i a, __m256i b) { return avx2_sub(a, b); }
  GQ_ALWAYS_INLINE static __m256i mul(__m256i a, __m256i b) { return avx2_mul(a, b); }
  GQ_ALWAYS_INLINE static __m256i neg(__m256i a) { return avx2_neg(a); }
  GQ_ALWAYS_INLINE static __m256i sum_of_two_products(__m256i a0, __m256i b0, __m256i a1, __m256i b1) {
    return avx2_sum_of_two_products(a0, b0, a1, b1);
  }
  // (x >> 1) + (x & 1) (p + 1) / 2, as the scalar halving.
  GQ_ALWAYS_INLINE static __m256i halve(__m256i x) {
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i half = _mm256_set1_epi64x(0x7FFFFFFF80000001LL);
    const __m256i odd = _mm256_cmpeq_epi64(_mm256_and_si256(x, one), one);
    return _mm256_add_epi64(_mm256_srli_epi64(x, 1), _mm256_and_si256(odd, half));
  }
  GQ_ALWAYS_INLINE static bool equal(__m256i a, __m256i b) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi64(avx2_canonical(a), avx2_canonical(b))) == -1;
  }

  // Dot products: the sums are kept as s xor 2^63, so that the carry of s + x is one signed
  // comparison (the new sum below the old one); a carry mask of all ones subtracted counts one.
  struct DotState {
    __m256i ll, lh, hl, hh, carries_ll, carries_mid, carries_hh;
  };
  GQ_ALWAYS_INLINE static __m256i high32(__m256i x) { return _mm256_srli_epi64(x, 32); }
  GQ_ALWAYS_INLINE static __m256i mul_low32(__m256i a, __m256i b) { return _mm256_mul_epu32(a, b); }
  static DotState dot_start() {
    const __m256i s = avx2_sign_bit(), z = _mm256_setzero_si256();
    return {s, s, s, s, z, z, z};
  }
  GQ_ALWAYS_INLINE static void add_count_carry(__m256i& sum_s, __m256i& carries, __m256i x) {
    const __m256i next = _mm256_add_epi64(sum_s, x);
    carries = _mm256_sub_epi64(carries, _mm256_cmpgt_epi64(sum_s, next));
    sum_s = next;
  }
  // The plain word of a state's sum, kept in the form x xor 2^63.
  GQ_ALWAYS_INLINE static __m256i dot_word(__m256i sum_s) { return _mm256_xor_si256(sum_s, avx2_sign_bit()); }
  static std::array<DotSums, WIDTH> dot_sums(const DotState& st) {
    const __m256i s = avx2_sign_bit();
    alignas(32) std::uint64_t v[7][WIDTH];
    const __m256i parts[7] = {_mm256_xor_si256(st.ll, s), _mm256_xor_si256(st.lh, s), _mm256_xor_si256(st.hl, s),
                              _mm256_xor_si256(st.hh, s), st.carries_ll,           st.carries_mid,
                              st.carries_hh};
    for (std::size_t i = 0; i < 7; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(v[i]), parts[i]);
    return dot_sums_of<PackedOpsAvx2>(v);
  }
};

}  // namespace detail

using PackedGoldilocksAvx2 = PackedGoldilocksVector<detail::PackedOpsAvx2>;

}  // namespace gq::field
