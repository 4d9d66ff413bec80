#pragma once
// Eight Goldilocks lanes in one AVX-512 register. Included through field/packed_goldilocks.h
// only when the build targets AVX-512 F and DQ (`GQ_FIELD_AVX512`, field/detail/simd_target.h).
//
// Every step mirrors the scalar word algorithm, so each lane gets exactly the word `Goldilocks`
// would produce: the carries and borrows that the scalar code takes from its flags come from
// unsigned compares into mask registers, and its conditional corrections are masked additions
// and subtractions. The 128-bit product is assembled as in the AVX2 type (four 32 x 32-bit
// products), its low word the 64-bit low product.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "field/detail/packed_goldilocks_vector.h"
#include "field/goldilocks.h"

namespace gq::field {

// GCC 12 takes the unspecified lanes its own headers leave in the unmasked shifts, products and
// minimums for uninitialised values, and warns wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace detail {

inline __m512i avx512_epsilon() { return _mm512_set1_epi64(static_cast<long long>(goldilocks_epsilon)); }

inline __m512i avx512_add(__m512i a, __m512i b) {
  const __m512i eps = avx512_epsilon();
  __m512i s = _mm512_add_epi64(a, b);
  const __mmask8 c1 = _mm512_cmplt_epu64_mask(s, a);
  s = _mm512_mask_add_epi64(s, c1, s, eps);
  // A second carry is possible only after the first.
  const __mmask8 c2 = _mm512_mask_cmplt_epu64_mask(c1, s, eps);
  return _mm512_mask_add_epi64(s, c2, s, eps);
}

inline __m512i avx512_sub(__m512i a, __m512i b) {
  const __m512i eps = avx512_epsilon();
  const __mmask8 b1 = _mm512_cmplt_epu64_mask(a, b);
  __m512i d = _mm512_sub_epi64(a, b);
  // A second borrow is possible only after the first.
  const __mmask8 b2 = _mm512_mask_cmplt_epu64_mask(b1, d, eps);
  d = _mm512_mask_sub_epi64(d, b1, d, eps);
  return _mm512_mask_sub_epi64(d, b2, d, eps);
}

// The canonical value of any word: x - p wraps around above x exactly when x is below p.
inline __m512i avx512_canonical(__m512i x) {
  const __m512i p = _mm512_set1_epi64(static_cast<long long>(goldilocks_p));
  return _mm512_min_epu64(x, _mm512_sub_epi64(x, p));
}

inline __m512i avx512_neg(__m512i x) {
  const __m512i p = _mm512_set1_epi64(static_cast<long long>(goldilocks_p));
  return _mm512_sub_epi64(p, avx512_canonical(x));
}

// The lane-wise `reduce128_word` of the product a * b.
inline __m512i avx512_mul(__m512i a, __m512i b) {
  const __m512i eps = avx512_epsilon();
  const __m512i a_hi = _mm512_srli_epi64(a, 32);
  const __m512i b_hi = _mm512_srli_epi64(b, 32);
  const __m512i ll = _mm512_mul_epu32(a, b);
  const __m512i lh = _mm512_mul_epu32(a, b_hi);
  const __m512i hl = _mm512_mul_epu32(a_hi, b);
  const __m512i hh = _mm512_mul_epu32(a_hi, b_hi);
  const __m512i lo = _mm512_mullo_epi64(a, b);
  // t and u cannot overflow: (2^32 - 1)^2 + 2(2^32 - 1) < 2^64.
  const __m512i t = _mm512_add_epi64(hl, _mm512_srli_epi64(ll, 32));
  const __m512i u = _mm512_add_epi64(lh, _mm512_and_si512(t, eps));
  const __m512i hi = _mm512_add_epi64(_mm512_add_epi64(hh, _mm512_srli_epi64(t, 32)), _mm512_srli_epi64(u, 32));
  // reduce128_word: lo - hi_hi (minus 2^32 - 1 on a borrow), plus hi_lo (2^32 - 1) (plus 2^32 - 1
  // on a carry).
  const __m512i hi_hi = _mm512_srli_epi64(hi, 32);
  const __mmask8 borrow = _mm512_cmplt_epu64_mask(lo, hi_hi);
  __m512i t0 = _mm512_sub_epi64(lo, hi_hi);
  t0 = _mm512_mask_sub_epi64(t0, borrow, t0, eps);
  const __m512i t1 = _mm512_mul_epu32(hi, eps);
  const __m512i r = _mm512_add_epi64(t0, t1);
  const __mmask8 carry = _mm512_cmplt_epu64_mask(r, t1);
  return _mm512_mask_add_epi64(r, carry, r, eps);
}

struct PackedOpsAvx512 {
  using V = __m512i;
  static constexpr std::size_t WIDTH = 8;

  static __m512i zero() { return _mm512_setzero_si512(); }
  static __m512i broadcast(std::uint64_t w) { return _mm512_set1_epi64(static_cast<long long>(w)); }
  static __m512i load(const Goldilocks* p) { return _mm512_loadu_si512(p); }
  static void store(Goldilocks* p, __m512i v) { _mm512_storeu_si512(p, v); }
  static __m512i add(__m512i a, __m512i b) { return avx512_add(a, b); }
  static __m512i sub(__m512i a, __m512i b) { return avx512_sub(a, b); }
  static __m512i mul(__m512i a, __m512i b) { return avx512_mul(a, b); }
  static __m512i neg(__m512i a) { return avx512_neg(a); }
  // (x >> 1) + (x & 1) (p + 1) / 2, as the scalar halving.
  static __m512i halve(__m512i x) {
    const __m512i half = _mm512_set1_epi64(0x7FFFFFFF80000001LL);
    const __mmask8 odd = _mm512_test_epi64_mask(x, _mm512_set1_epi64(1));
    const __m512i shifted = _mm512_srli_epi64(x, 1);
    return _mm512_mask_add_epi64(shifted, odd, shifted, half);
  }
  static bool equal(__m512i a, __m512i b) {
    return _mm512_cmpeq_epu64_mask(avx512_canonical(a), avx512_canonical(b)) == 0xFF;
  }
};

}  // namespace detail

using PackedGoldilocksAvx512 = PackedGoldilocksVector<detail::PackedOpsAvx512>;

#pragma GCC diagnostic pop

}  // namespace gq::field
