#pragma once
// Eight Goldilocks lanes in one AVX-512 register, `PackedGoldilocksAvx512`: AVX-512 F (unsigned
// compares into masks, masked additions, the unsigned minimum) and DQ (the 64-bit low product).
// Only for the files compiled for avx512 (the *_avx512.cpp kernels), which must not include the
// AVX2 lane headers as well.
//
// Every step mirrors the scalar word algorithm, so each lane gets exactly the word `Goldilocks`
// would produce: the carries and borrows that the scalar code takes from its flags come from
// unsigned compares into mask registers, and its conditional corrections are masked additions
// and subtractions. The 128-bit product is assembled as in the AVX2 type (four 32 x 32-bit
// products), its low word the 64-bit low product.

#if !defined(__AVX512F__) && !defined(GQ_AVX512_EMULATED)
#error "packed_goldilocks_avx512.h belongs to the files compiled for avx512"
#endif

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "field/detail/packed_goldilocks_vector.h"
#include "field/goldilocks.h"
#include "platform/inline.h"

namespace gq::field {

// GCC 12 takes the unspecified lanes its own headers leave in the unmasked shifts, products and
// minimums for uninitialised values, and warns wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace detail {

GQ_ALWAYS_INLINE inline __m512i avx512_epsilon() { return _mm512_set1_epi64(static_cast<long long>(goldilocks_epsilon)); }

GQ_ALWAYS_INLINE inline __m512i avx512_add(__m512i a, __m512i b) {
  const __m512i eps = avx512_epsilon();
  __m512i s = _mm512_add_epi64(a, b);
  const __mmask8 c1 = _mm512_cmplt_epu64_mask(s, a);
  s = _mm512_mask_add_epi64(s, c1, s, eps);
  // A second carry is possible only after the first.
  const __mmask8 c2 = _mm512_mask_cmplt_epu64_mask(c1, s, eps);
  return _mm512_mask_add_epi64(s, c2, s, eps);
}

GQ_ALWAYS_INLINE inline __m512i avx512_sub(__m512i a, __m512i b) {
  const __m512i eps = avx512_epsilon();
  const __mmask8 b1 = _mm512_cmplt_epu64_mask(a, b);
  __m512i d = _mm512_sub_epi64(a, b);
  // A second borrow is possible only after the first.
  const __mmask8 b2 = _mm512_mask_cmplt_epu64_mask(b1, d, eps);
  d = _mm512_mask_sub_epi64(d, b1, d, eps);
  return _mm512_mask_sub_epi64(d, b2, d, eps);
}

// The canonical value of any word: x - p wraps around above x exactly when x is below p.
GQ_ALWAYS_INLINE inline __m512i avx512_canonical(__m512i x) {
  const __m512i p = _mm512_set1_epi64(static_cast<long long>(goldilocks_p));
  return _mm512_min_epu64(x, _mm512_sub_epi64(x, p));
}

GQ_ALWAYS_INLINE inline __m512i avx512_neg(__m512i x) {
  const __m512i p = _mm512_set1_epi64(static_cast<long long>(goldilocks_p));
  return _mm512_sub_epi64(p, avx512_canonical(x));
}

// The full 128-bit product of each lane pair, as (hi, lo).
GQ_ALWAYS_INLINE inline void avx512_mul_wide(__m512i a, __m512i b, __m512i& hi, __m512i& lo) {
  const __m512i eps = avx512_epsilon();
  const __m512i a_hi = _mm512_srli_epi64(a, 32);
  const __m512i b_hi = _mm512_srli_epi64(b, 32);
  const __m512i ll = _mm512_mul_epu32(a, b);
  const __m512i lh = _mm512_mul_epu32(a, b_hi);
  const __m512i hl = _mm512_mul_epu32(a_hi, b);
  const __m512i hh = _mm512_mul_epu32(a_hi, b_hi);
  lo = _mm512_mullo_epi64(a, b);
  // t and u cannot overflow: (2^32 - 1)^2 + 2(2^32 - 1) < 2^64.
  const __m512i t = _mm512_add_epi64(hl, _mm512_srli_epi64(ll, 32));
  const __m512i u = _mm512_add_epi64(lh, _mm512_and_si512(t, eps));
  hi = _mm512_add_epi64(_mm512_add_epi64(hh, _mm512_srli_epi64(t, 32)), _mm512_srli_epi64(u, 32));
}

// The lane-wise `reduce128_word` of (hi, lo): lo - hi_hi (minus 2^32 - 1 on a borrow), plus
// hi_lo (2^32 - 1) (plus 2^32 - 1 on a carry).
GQ_ALWAYS_INLINE inline __m512i avx512_reduce128(__m512i hi, __m512i lo) {
  const __m512i eps = avx512_epsilon();
  const __m512i hi_hi = _mm512_srli_epi64(hi, 32);
  const __mmask8 borrow = _mm512_cmplt_epu64_mask(lo, hi_hi);
  __m512i t0 = _mm512_sub_epi64(lo, hi_hi);
  t0 = _mm512_mask_sub_epi64(t0, borrow, t0, eps);
  const __m512i t1 = _mm512_mul_epu32(hi, eps);
  const __m512i r = _mm512_add_epi64(t0, t1);
  const __mmask8 carry = _mm512_cmplt_epu64_mask(r, t1);
  return _mm512_mask_add_epi64(r, carry, r, eps);
}

GQ_ALWAYS_INLINE inline __m512i avx512_mul(__m512i a, __m512i b) {
  __m512i hi, lo;
  avx512_mul_wide(a, b, hi, lo);
  return avx512_reduce128(hi, lo);
}

// The lane-wise scalar `sum_of_two_products`: the two 128-bit products added, a carry out of 128
// bits folded in as 2^128 mod p (which cannot carry out again), one reduction.
GQ_ALWAYS_INLINE inline __m512i avx512_sum_of_two_products(__m512i a0, __m512i b0, __m512i a1, __m512i b1) {
  const __m512i one = _mm512_set1_epi64(1);
  __m512i h0, l0, h1, l1;
  avx512_mul_wide(a0, b0, h0, l0);
  avx512_mul_wide(a1, b1, h1, l1);
  const __m512i lo = _mm512_add_epi64(l0, l1);
  const __mmask8 carry_lo = _mm512_cmplt_epu64_mask(lo, l0);
  const __m512i t = _mm512_add_epi64(h0, h1);
  const __mmask8 carry_hi = _mm512_cmplt_epu64_mask(t, h0);
  const __m512i hi = _mm512_mask_add_epi64(t, carry_lo, t, one);
  // Adding the low carry wraps the high word only from 2^64 - 1 to 0.
  const __mmask8 wrapped = _mm512_mask_cmpeq_epu64_mask(carry_lo, hi, _mm512_setzero_si512());
  const __mmask8 overflow = carry_hi | wrapped;
  const __m512i k = _mm512_set1_epi64(static_cast<long long>(0xFFFFFFFE00000001ULL));
  const __m512i lo2 = _mm512_mask_add_epi64(lo, overflow, lo, k);
  const __mmask8 carry2 = _mm512_mask_cmplt_epu64_mask(overflow, lo2, lo);
  const __m512i hi2 = _mm512_mask_add_epi64(hi, carry2, hi, one);
  return avx512_reduce128(hi2, lo2);
}

struct PackedOpsAvx512 {
  using V = __m512i;
  static constexpr std::size_t WIDTH = 8;

  GQ_ALWAYS_INLINE static __m512i zero() { return _mm512_setzero_si512(); }
  GQ_ALWAYS_INLINE static __m512i broadcast(std::uint64_t w) { return _mm512_set1_epi64(static_cast<long long>(w)); }
  GQ_ALWAYS_INLINE static __m512i load(const Goldilocks* p) { return _mm512_loadu_si512(p); }
  GQ_ALWAYS_INLINE static void store(Goldilocks* p, __m512i v) { _mm512_storeu_si512(p, v); }
  GQ_ALWAYS_INLINE static __m512i add(__m512i a, __m512i b) { return avx512_add(a, b); }
  GQ_ALWAYS_INLINE static __m512i sub(__m512i a, __m512i b) { return avx512_sub(a, b); }
  GQ_ALWAYS_INLINE static __m512i mul(__m512i a, __m512i b) { return avx512_mul(a, b); }
  GQ_ALWAYS_INLINE static __m512i neg(__m512i a) { return avx512_neg(a); }
  GQ_ALWAYS_INLINE static __m512i sum_of_two_products(__m512i a0, __m512i b0, __m512i a1, __m512i b1) {
    return avx512_sum_of_two_products(a0, b0, a1, b1);
  }
  // (x >> 1) + (x & 1) (p + 1) / 2, as the scalar halving.
  GQ_ALWAYS_INLINE static __m512i halve(__m512i x) {
    const __m512i half = _mm512_set1_epi64(0x7FFFFFFF80000001LL);
    const __mmask8 odd = _mm512_test_epi64_mask(x, _mm512_set1_epi64(1));
    const __m512i shifted = _mm512_srli_epi64(x, 1);
    return _mm512_mask_add_epi64(shifted, odd, shifted, half);
  }
  GQ_ALWAYS_INLINE static bool equal(__m512i a, __m512i b) {
    return _mm512_cmpeq_epu64_mask(avx512_canonical(a), avx512_canonical(b)) == 0xFF;
  }

  // Dot products: the carry of s + x is the new sum below x, counted by a masked increment.
  struct DotState {
    __m512i ll, lh, hl, hh, carries_ll, carries_mid, carries_hh;
  };
  GQ_ALWAYS_INLINE static __m512i high32(__m512i x) { return _mm512_srli_epi64(x, 32); }
  GQ_ALWAYS_INLINE static __m512i mul_low32(__m512i a, __m512i b) { return _mm512_mul_epu32(a, b); }
  static DotState dot_start() {
    const __m512i z = _mm512_setzero_si512();
    return {z, z, z, z, z, z, z};
  }
  GQ_ALWAYS_INLINE static void add_count_carry(__m512i& sum, __m512i& carries, __m512i x) {
    sum = _mm512_add_epi64(sum, x);
    carries = _mm512_mask_add_epi64(carries, _mm512_cmplt_epu64_mask(sum, x), carries, _mm512_set1_epi64(1));
  }
  // The plain word of a state's sum (this kernel keeps its sums as they are).
  GQ_ALWAYS_INLINE static __m512i dot_word(__m512i sum) { return sum; }
  static std::array<DotSums, WIDTH> dot_sums(const DotState& st) {
    alignas(64) std::uint64_t v[7][WIDTH];
    const __m512i parts[7] = {st.ll, st.lh, st.hl, st.hh, st.carries_ll, st.carries_mid, st.carries_hh};
    for (std::size_t i = 0; i < 7; ++i) _mm512_store_si512(v[i], parts[i]);
    return dot_sums_of<PackedOpsAvx512>(v);
  }
};

}  // namespace detail

using PackedGoldilocksAvx512 = PackedGoldilocksVector<detail::PackedOpsAvx512>;

#pragma GCC diagnostic pop

}  // namespace gq::field
