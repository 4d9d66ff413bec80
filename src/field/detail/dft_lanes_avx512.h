#pragma once
// The lane operations of the DFT butterflies on eight lanes at a time (AVX-512 F and DQ), and
// `DftButterflyAvx512`, the butterflies over them (detail/dft_butterfly_vector.h). Only for the
// files compiled for avx512 (field/*_avx512.cpp).
//
// Values inside a butterfly are canonical (below p). AVX-512 compares unsigned 64-bit words
// into mask registers and adds or subtracts under a mask, so the working form is the value
// itself and every correction is one masked instruction. The canonical value of any word x is
// min(x, x - p) (unsigned): below p, x - p wraps around above x. A product's high word is still
// assembled from four 32 x 32-bit multiplications (there is no 64-bit high product); its low
// word is the DQ extension's 64-bit low product.

#if !defined(__AVX512F__) && !defined(GQ_AVX512_EMULATED)
#error "dft_lanes_avx512.h belongs to the files compiled for avx512"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "field/detail/dft_butterfly_vector.h"
#include "field/goldilocks.h"
#include "platform/inline.h"

namespace gq::field::detail {

// GCC 12 takes the unspecified lanes its own headers leave in the unmasked shifts, products and
// minimums for uninitialised values, and warns wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

struct DftLanesAvx512 {
  using V = __m512i;
  static constexpr std::size_t WIDTH = 8;
  // A run's last len % 8 values go through masked loads and stores.
  static constexpr bool masked_tail = true;

  struct Constants {
    __m512i p = _mm512_set1_epi64(static_cast<long long>(goldilocks_p));
    __m512i epsilon = _mm512_set1_epi64(static_cast<long long>(goldilocks_epsilon));
  };

  struct Twiddle {
    __m512i lo;  // the twiddle in every lane
    __m512i hi;  // its high half, in the low half of every lane
  };

  GQ_ALWAYS_INLINE static Twiddle twiddle(Goldilocks t) {
    const __m512i v = _mm512_set1_epi64(static_cast<long long>(t.word()));
    return {v, _mm512_srli_epi64(v, 32)};
  }

  GQ_ALWAYS_INLINE static __m512i load(const Goldilocks* p) { return _mm512_loadu_si512(p); }
  GQ_ALWAYS_INLINE static void store(Goldilocks* p, __m512i v) { _mm512_storeu_si512(p, v); }
  // p 64-byte aligned: one whole line. Written as its two 32-byte halves, which fill the line just
  // the same: SIMDe, which the emulated suites run these lanes on, has no 64-byte streaming store.
  GQ_ALWAYS_INLINE static void store_past_cache(Goldilocks* p, __m512i v) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(v));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(p + 4), _mm512_extracti64x4_epi64(v, 1));
  }
  GQ_ALWAYS_INLINE static void store_fence() { _mm_sfence(); }
  // The first n < 8 values; the masked-off lanes are neither read nor written.
  GQ_ALWAYS_INLINE static __m512i load_first(const Goldilocks* p, std::size_t n) {
    return _mm512_maskz_loadu_epi64(first_lanes(n), p);
  }
  GQ_ALWAYS_INLINE static void store_first(Goldilocks* p, __m512i v, std::size_t n) {
    _mm512_mask_storeu_epi64(p, first_lanes(n), v);
  }
  GQ_ALWAYS_INLINE static __mmask8 first_lanes(std::size_t n) {
    return static_cast<__mmask8>((1u << n) - 1);
  }

  GQ_ALWAYS_INLINE static __m512i enter(__m512i x, const Constants&) { return x; }
  GQ_ALWAYS_INLINE static __m512i leave(__m512i x, const Constants&) { return x; }

  // Any word in, its canonical value out.
  GQ_ALWAYS_INLINE static __m512i canonical(__m512i x, const Constants& k) {
    return _mm512_min_epu64(x, _mm512_sub_epi64(x, k.p));
  }

  template <bool CanonIn>
  GQ_ALWAYS_INLINE static __m512i enter_input(__m512i x, const Constants& k) {
    if constexpr (CanonIn) {
      return canonical(x, k);
    } else {
      return x;
    }
  }

  // The canonical value of lo + hi_lo (2^32 - 1) - hi_hi (the fold of a 128-bit value with high
  // word hi, by 2^64 = 2^32 - 1 and 2^96 = -1 mod p), for hi_hi < 2^32 and hi_lo_eps =
  // (hi mod 2^32)(2^32 - 1). The carry of the addition and the borrow of the subtraction are
  // both detected before either is corrected: their corrections (+- 2^32 - 1) cannot overflow
  // again, and the dependency chain stays short.
  GQ_ALWAYS_INLINE static __m512i fold(__m512i lo, __m512i hi_hi, __m512i hi_lo_eps, const Constants& k) {
    const __m512i t1 = _mm512_add_epi64(lo, hi_lo_eps);
    const __mmask8 carry = _mm512_cmplt_epu64_mask(t1, hi_lo_eps);
    const __m512i t2 = _mm512_sub_epi64(t1, hi_hi);
    const __mmask8 borrow = _mm512_cmplt_epu64_mask(t1, hi_hi);
    __m512i r = _mm512_mask_add_epi64(t2, carry, t2, k.epsilon);
    r = _mm512_mask_sub_epi64(r, borrow, r, k.epsilon);
    return canonical(r, k);
  }

  // b * t for any word b: the canonical product. The low word is one 64-bit multiplication,
  // off the carry chain that assembles the high word from four 32 x 32-bit products. (Merging it
  // from ll and u with one masked shuffle, as the AVX2 lanes do with a blend, measured no faster
  // on a Zen 5 core, where the 64-bit product is a single full-width instruction.)
  GQ_ALWAYS_INLINE static __m512i mul(__m512i b, const Twiddle& t, const Constants& k) {
    const __m512i b_hi = _mm512_srli_epi64(b, 32);
    const __m512i ll = _mm512_mul_epu32(b, t.lo);
    const __m512i lh = _mm512_mul_epu32(b, t.hi);
    const __m512i hl = _mm512_mul_epu32(b_hi, t.lo);
    const __m512i hh = _mm512_mul_epu32(b_hi, t.hi);
    const __m512i lo = _mm512_mullo_epi64(b, t.lo);
    // mid and u cannot overflow: (2^32 - 1)^2 + 2 (2^32 - 1) < 2^64. hh takes mid's carry while u
    // is still being summed.
    const __m512i mid = _mm512_add_epi64(hl, _mm512_srli_epi64(ll, 32));
    const __m512i u = _mm512_add_epi64(lh, _mm512_and_si512(mid, k.epsilon));
    const __m512i hi = _mm512_add_epi64(_mm512_add_epi64(hh, _mm512_srli_epi64(mid, 32)), _mm512_srli_epi64(u, 32));
    return fold(lo, _mm512_srli_epi64(hi, 32), _mm512_mul_epu32(hi, k.epsilon), k);
  }

  // x * 2^48 (the fourth root of unity) for canonical x: shifts instead of a product.
  GQ_ALWAYS_INLINE static __m512i mul_root4(__m512i x, const Constants& k) {
    return fold(_mm512_slli_epi64(x, 48), _mm512_srli_epi64(x, 48),
                _mm512_mul_epu32(_mm512_srli_epi64(x, 16), k.epsilon), k);
  }

  // x * 2^24 for canonical x: the high word x >> 40 is below 2^24, so the fold has no borrow.
  GQ_ALWAYS_INLINE static __m512i mul_2pow24(__m512i x, const Constants& k) {
    const __m512i hi_eps = _mm512_mul_epu32(_mm512_srli_epi64(x, 40), k.epsilon);
    const __m512i t = _mm512_add_epi64(_mm512_slli_epi64(x, 24), hi_eps);
    const __mmask8 carry = _mm512_cmplt_epu64_mask(t, hi_eps);
    return canonical(_mm512_mask_add_epi64(t, carry, t, k.epsilon), k);
  }

  // a + m and a - m for canonical a and m.
  GQ_ALWAYS_INLINE static void add_sub(__m512i a, __m512i m, __m512i& sum, __m512i& diff,
                                             const Constants& k) {
    // a - m, plus p on a borrow.
    const __mmask8 borrow = _mm512_cmplt_epu64_mask(a, m);
    const __m512i d = _mm512_sub_epi64(a, m);
    diff = _mm512_mask_add_epi64(d, borrow, d, k.p);
    // a + m = a - (p - m): the same with p - m, in [1, p].
    const __m512i neg = _mm512_sub_epi64(k.p, m);
    const __mmask8 below = _mm512_cmplt_epu64_mask(a, neg);
    const __m512i s = _mm512_sub_epi64(a, neg);
    sum = _mm512_mask_add_epi64(s, below, s, k.p);
  }

  // The working form is the value: the same.
  GQ_ALWAYS_INLINE static void add_sub_w(__m512i a, __m512i m, __m512i& sum, __m512i& diff,
                                               const Constants& k) {
    add_sub(a, m, sum, diff, k);
  }
};

#pragma GCC diagnostic pop

// The vector kernel on eight lanes; runs of any length, the last len % 8 values in one masked
// register.
using DftButterflyAvx512 = DftButterflyVector<DftLanesAvx512>;

}  // namespace gq::field::detail
