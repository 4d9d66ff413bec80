#pragma once
// The lane operations of the DFT butterflies on four lanes at a time (AVX2), and
// `DftButterflyAvx2`, the butterflies over them (detail/dft_butterfly_vector.h). Only for the
// files compiled for avx2 (field/*_avx2.cpp).
//
// Inside a butterfly values are canonical (below p), which makes every addition and subtraction
// one compare and one conditional correction. AVX2 has no unsigned 64-bit comparison, so the
// working form is "shifted" (x xor 2^63), whose signed comparisons are the unsigned ones of x;
// products leave their reduction shifted, so that the additions after them need no conversion.
// AVX2 has no 64 x 64-bit multiplication either: a product is assembled from four 32 x 32-bit
// ones.

#if !defined(__AVX2__)
#error "dft_lanes_avx2.h belongs to the files compiled for avx2"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "field/detail/dft_butterfly_vector.h"
#include "field/goldilocks.h"
#include "platform/inline.h"

namespace gq::field::detail {

// Every operation is forced inline: a radix-4 butterfly makes four products, and a call left in
// the middle of it would serialise them and spill every live vector.
struct DftLanesAvx2 {
  using V = __m256i;
  static constexpr std::size_t WIDTH = 4;
  // A run's last n < 4 values go through one register as well (the lowest stages of a strip of
  // 10 columns leave two in every row): a masked load, whose lanes left out read as zero, and
  // plain stores of the register's first n words, since AVX2's masked stores are slow on some
  // processors.
  static constexpr bool masked_tail = true;

  struct Constants {
    __m256i sign = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL));
    __m256i p = _mm256_set1_epi64x(static_cast<long long>(goldilocks_p));
    __m256i p_minus_one_shifted =
        _mm256_set1_epi64x(static_cast<long long>((goldilocks_p - 1) ^ 0x8000000000000000ULL));
    __m256i epsilon = _mm256_set1_epi64x(static_cast<long long>(goldilocks_epsilon));
  };

  struct Twiddle {
    __m256i lo;  // the twiddle in every lane
    __m256i hi;  // its high half, in the low half of every lane
  };

  GQ_ALWAYS_INLINE static Twiddle twiddle(Goldilocks t) {
    const __m256i v = _mm256_set1_epi64x(static_cast<long long>(t.word()));
    return {v, _mm256_srli_epi64(v, 32)};
  }

  GQ_ALWAYS_INLINE static __m256i load(const Goldilocks* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  GQ_ALWAYS_INLINE static void store(Goldilocks* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  // The first n < 4 values; the other lanes are zero, and nothing past them is read or written.
  GQ_ALWAYS_INLINE static __m256i load_first(const Goldilocks* p, std::size_t n) {
    const __m256i mask =
        _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(n)), _mm256_setr_epi64x(0, 1, 2, 3));
    return _mm256_maskload_epi64(reinterpret_cast<const long long*>(p), mask);
  }
  GQ_ALWAYS_INLINE static void store_first(Goldilocks* p, __m256i v, std::size_t n) {
    const __m128i low = _mm256_castsi256_si128(v);
    if (n == 1) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), low);
      return;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), low);
    if (n == 3) _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 2), _mm256_extracti128_si256(v, 1));
  }
  // p 32-byte aligned; two of them fill a line, which then goes to memory whole.
  GQ_ALWAYS_INLINE static void store_past_cache(Goldilocks* p, __m256i v) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
  }
  GQ_ALWAYS_INLINE static void store_fence() { _mm_sfence(); }

  // x xor 2^63 for canonical x; the same operation takes it back.
  GQ_ALWAYS_INLINE static __m256i enter(__m256i x, const Constants& k) { return _mm256_xor_si256(x, k.sign); }
  GQ_ALWAYS_INLINE static __m256i leave(__m256i x, const Constants& k) { return _mm256_xor_si256(x, k.sign); }

  // Any word in, its canonical value out (shifted).
  GQ_ALWAYS_INLINE static __m256i shift_canonical(__m256i x, const Constants& k) {
    const __m256i s = _mm256_xor_si256(x, k.sign);
    const __m256i ge = _mm256_cmpgt_epi64(s, k.p_minus_one_shifted);
    return _mm256_sub_epi64(s, _mm256_and_si256(ge, k.p));
  }

  // A butterfly's input, shifted: canonicalised first when it may be any word (CanonIn).
  template <bool CanonIn>
  GQ_ALWAYS_INLINE static __m256i enter_input(__m256i x, const Constants& k) {
    if constexpr (CanonIn) {
      return shift_canonical(x, k);
    } else {
      return enter(x, k);
    }
  }

  // The canonical value of lo + hi_lo (2^32 - 1) - hi_hi (the fold of a 128-bit value with high
  // word hi, by 2^64 = 2^32 - 1 and 2^96 = -1 mod p), shifted; lo comes shifted, hi_hi < 2^32,
  // hi_lo_eps = (hi mod 2^32)(2^32 - 1). The carry of the addition and the borrow of the
  // subtraction are both detected before either is corrected: their corrections (+- 2^32 - 1)
  // cannot overflow again, and the dependency chain stays short.
  GQ_ALWAYS_INLINE static __m256i fold_shifted(__m256i lo_s, __m256i hi_hi, __m256i hi_lo_eps,
                                                     const Constants& k) {
    const __m256i t1_s = _mm256_add_epi64(lo_s, hi_lo_eps);
    const __m256i carry = _mm256_cmpgt_epi64(lo_s, t1_s);
    const __m256i t2_s = _mm256_sub_epi64(t1_s, hi_hi);
    const __m256i borrow = _mm256_cmpgt_epi64(t2_s, t1_s);
    __m256i r_s = _mm256_add_epi64(t2_s, _mm256_and_si256(carry, k.epsilon));
    r_s = _mm256_sub_epi64(r_s, _mm256_and_si256(borrow, k.epsilon));
    const __m256i ge = _mm256_cmpgt_epi64(r_s, k.p_minus_one_shifted);
    return _mm256_sub_epi64(r_s, _mm256_and_si256(ge, k.p));
  }

  // b * t for any word b: the canonical product, shifted.
  GQ_ALWAYS_INLINE static __m256i mul(__m256i b, const Twiddle& t, const Constants& k) {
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
    return fold_shifted(_mm256_xor_si256(lo, k.sign), _mm256_srli_epi64(hi, 32), _mm256_mul_epu32(hi, k.epsilon),
                        k);
  }

  // x * 2^48 (the fourth root of unity) for canonical x: shifts instead of a product.
  GQ_ALWAYS_INLINE static __m256i mul_root4(__m256i x, const Constants& k) {
    const __m256i lo_s = _mm256_xor_si256(_mm256_slli_epi64(x, 48), k.sign);
    return fold_shifted(lo_s, _mm256_srli_epi64(x, 48), _mm256_mul_epu32(_mm256_srli_epi64(x, 16), k.epsilon), k);
  }

  // x * 2^24 for canonical x: the high word x >> 40 is below 2^24, so the fold has no borrow.
  GQ_ALWAYS_INLINE static __m256i mul_2pow24(__m256i x, const Constants& k) {
    const __m256i lo_s = _mm256_xor_si256(_mm256_slli_epi64(x, 24), k.sign);
    const __m256i t_s = _mm256_add_epi64(lo_s, _mm256_mul_epu32(_mm256_srli_epi64(x, 40), k.epsilon));
    const __m256i carry = _mm256_cmpgt_epi64(lo_s, t_s);
    const __m256i r_s = _mm256_add_epi64(t_s, _mm256_and_si256(carry, k.epsilon));
    const __m256i ge = _mm256_cmpgt_epi64(r_s, k.p_minus_one_shifted);
    return _mm256_sub_epi64(r_s, _mm256_and_si256(ge, k.p));
  }

  // a + m and a - m for canonical a and m, both given shifted; the results are canonical and
  // not shifted.
  GQ_ALWAYS_INLINE static void add_sub(__m256i a_s, __m256i m_s, __m256i& sum, __m256i& diff,
                                             const Constants& k) {
    // a - m, plus p on a borrow.
    const __m256i borrow = _mm256_cmpgt_epi64(m_s, a_s);
    diff = _mm256_add_epi64(_mm256_sub_epi64(a_s, m_s), _mm256_and_si256(borrow, k.p));
    // a + m = a - (p - m): the same with p - m (in [1, p]; its shifted form is p - m_s).
    const __m256i neg_s = _mm256_sub_epi64(k.p, m_s);
    const __m256i below = _mm256_cmpgt_epi64(neg_s, a_s);
    sum = _mm256_add_epi64(_mm256_sub_epi64(a_s, neg_s), _mm256_and_si256(below, k.p));
  }

  // The same with shifted results: the correction adds p + 2^63 or 2^63 instead of p or 0.
  GQ_ALWAYS_INLINE static void add_sub_w(__m256i a_s, __m256i m_s, __m256i& sum_s, __m256i& diff_s,
                                               const Constants& k) {
    const __m256i p_s = _mm256_xor_si256(k.p, k.sign);
    const __m256i borrow = _mm256_cmpgt_epi64(m_s, a_s);
    diff_s = _mm256_add_epi64(_mm256_sub_epi64(a_s, m_s), _mm256_blendv_epi8(k.sign, p_s, borrow));
    const __m256i neg_s = _mm256_sub_epi64(k.p, m_s);
    const __m256i below = _mm256_cmpgt_epi64(neg_s, a_s);
    sum_s = _mm256_add_epi64(_mm256_sub_epi64(a_s, neg_s), _mm256_blendv_epi8(k.sign, p_s, below));
  }
};

// The vector kernel on four lanes; runs of any length, the last len % 4 values through one
// partly loaded register.
using DftButterflyAvx2 = DftButterflyVector<DftLanesAvx2>;

}  // namespace gq::field::detail
