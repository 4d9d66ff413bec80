#pragma once
// The AVX-512 operations of the batched Tip5 kernel (tip5_batch_impl.h): eight states side by
// side, one 512-bit register per lane of the state. Only for the files of AVX-512 VBMI kernels
// (hash/tip5_avx512vbmi.cpp), in their namespace.
//
// - S-box: the 256-entry byte table is four 64-byte registers; two two-source byte permutes
//   (vpermi2b) look every byte up in the lower and the upper 128 entries, and the byte's top bit
//   picks one (four instructions for the 64 bytes of eight lanes).
// - Products: 128-bit products from four 32 x 32-bit products, folded to some 64-bit word with
//   2^64 = 2^32 - 1 and 2^96 = -1; unsigned comparisons into masks make each carry one masked
//   addition.
// - Linear layer: the doubles of tip5_real_tables.h, with the coefficients broadcast from memory
//   into the fused multiply-adds.

// GCC 12 flags the deliberately undefined pass-through operand of its AVX-512 intrinsics as
// uninitialised once they are inlined; the silence covers the intrinsics' own bodies only.
#if !defined(__AVX512VBMI__) && !defined(GQ_AVX512_EMULATED)
#error "tip5_rounds_avx512vbmi.h belongs to the files compiled for avx512vbmi"
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstddef>
#include <cstdint>

#include "hash/detail/tip5_real_tables.h"
#include "hash/tip5_constants.h"
#include "platform/inline.h"

namespace gq::hash::avx512vbmi {

using detail::tip5_real_magic_bits;
using detail::tip5_real_tables;

struct Tip5Avx512Tables {
  alignas(64) std::uint8_t lookup[4][64];
  // Index vectors of the 8 x 8 transposition (see Tip5Avx512Ops::transpose).
  alignas(64) std::uint64_t pairs_low[8], pairs_high[8], quads_low[8], quads_high[8], evens[8], odds[8];
};

inline constexpr Tip5Avx512Tables tip5_avx512_tables = [] {
  Tip5Avx512Tables t{};
  for (std::size_t q = 0; q < 4; ++q)
    for (std::size_t k = 0; k < 64; ++k) t.lookup[q][k] = tip5_lookup_table[64 * q + k];
  // Two-source qword permutes: indices 0-7 pick from the first source, 8-15 from the second.
  const std::uint64_t pairs_low[8] = {0, 1, 8, 9, 4, 5, 12, 13}, pairs_high[8] = {2, 3, 10, 11, 6, 7, 14, 15};
  const std::uint64_t quads_low[8] = {0, 1, 2, 3, 8, 9, 10, 11}, quads_high[8] = {4, 5, 6, 7, 12, 13, 14, 15};
  for (std::size_t i = 0; i < 8; ++i) {
    t.pairs_low[i] = pairs_low[i];
    t.pairs_high[i] = pairs_high[i];
    t.quads_low[i] = quads_low[i];
    t.quads_high[i] = quads_high[i];
    t.evens[i] = 2 * i;
    t.odds[i] = 2 * i + 1;
  }
  return t;
}();

struct Tip5Avx512Ops {
  using Int = __m512i;
  using Real = __m512d;
  static constexpr std::size_t width = 8;

  GQ_ALWAYS_INLINE static inline Int epsilon() { return _mm512_set1_epi64(0xFFFFFFFFLL); }
  GQ_ALWAYS_INLINE static inline Int index(const std::uint64_t* idx) { return _mm512_load_si512(idx); }

  GQ_ALWAYS_INLINE static inline Int canonical(Int x) {
    const Int p = _mm512_set1_epi64(static_cast<long long>(tip5_modulus));
    return _mm512_mask_sub_epi64(x, _mm512_cmpge_epu64_mask(x, p), x, p);
  }

  // Every byte of a canonical lane through the table.
  GQ_ALWAYS_INLINE static inline Int lookup(Int x) {
    const auto table = [](std::size_t q) GQ_ALWAYS_INLINE_LAMBDA { return _mm512_load_si512(tip5_avx512_tables.lookup[q]); };
    const Int low = _mm512_permutex2var_epi8(table(0), x, table(1));
    const Int high = _mm512_permutex2var_epi8(table(2), x, table(3));
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
  }

  // A 64-bit word congruent to hi 2^64 + lo.
  GQ_ALWAYS_INLINE static inline Int reduce128(Int hi, Int lo) {
    const Int eps = epsilon();
    const Int hi_hi = _mm512_srli_epi64(hi, 32);
    Int t = _mm512_sub_epi64(lo, hi_hi);  // 2^96 = -1; a borrow of 2^64 is worth 2^32 - 1
    t = _mm512_mask_sub_epi64(t, _mm512_cmplt_epu64_mask(lo, hi_hi), t, eps);
    const Int m = _mm512_mul_epu32(hi, eps);  // (hi mod 2^32) (2^32 - 1)
    const Int r = _mm512_add_epi64(t, m);
    return _mm512_mask_add_epi64(r, _mm512_cmplt_epu64_mask(r, m), r, eps);
  }

  // The 128-bit product of a and b (b_hi = b >> 32, a_hi likewise) from 32-bit products; t and u
  // cannot overflow: (2^32 - 1)^2 + 2 (2^32 - 1) < 2^64.
  GQ_ALWAYS_INLINE static inline Int mul(Int a, Int b) {
    const Int a_hi = _mm512_srli_epi64(a, 32), b_hi = _mm512_srli_epi64(b, 32);
    const Int ll = _mm512_mul_epu32(a, b), lh = _mm512_mul_epu32(a, b_hi);
    const Int hl = _mm512_mul_epu32(a_hi, b), hh = _mm512_mul_epu32(a_hi, b_hi);
    const Int t = _mm512_add_epi64(hl, _mm512_srli_epi64(ll, 32));
    const Int u = _mm512_add_epi64(lh, _mm512_and_si512(t, epsilon()));
    const Int lo = _mm512_mask_blend_epi32(0xAAAA, ll, _mm512_slli_epi64(u, 32));
    const Int hi = _mm512_add_epi64(_mm512_add_epi64(hh, _mm512_srli_epi64(t, 32)), _mm512_srli_epi64(u, 32));
    return reduce128(hi, lo);
  }

  GQ_ALWAYS_INLINE static inline Int square(Int a) {
    const Int a_hi = _mm512_srli_epi64(a, 32);
    const Int ll = _mm512_mul_epu32(a, a), lh = _mm512_mul_epu32(a, a_hi), hh = _mm512_mul_epu32(a_hi, a_hi);
    const Int t = _mm512_add_epi64(lh, _mm512_srli_epi64(ll, 32));
    const Int u = _mm512_add_epi64(lh, _mm512_and_si512(t, epsilon()));
    const Int lo = _mm512_mask_blend_epi32(0xAAAA, ll, _mm512_slli_epi64(u, 32));
    const Int hi = _mm512_add_epi64(_mm512_add_epi64(hh, _mm512_srli_epi64(t, 32)), _mm512_srli_epi64(u, 32));
    return reduce128(hi, lo);
  }

  GQ_ALWAYS_INLINE static inline Real magic() { return _mm512_set1_pd(0x1p52); }
  GQ_ALWAYS_INLINE static inline Int magic_bits() {
    return _mm512_set1_epi64(static_cast<long long>(tip5_real_magic_bits));
  }
  GQ_ALWAYS_INLINE static inline Real low_half(Int x) {
    return _mm512_sub_pd(_mm512_castsi512_pd(_mm512_mask_blend_epi32(0xAAAA, x, magic_bits())), magic());
  }
  GQ_ALWAYS_INLINE static inline Real high_half(Int x) {
    return _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(_mm512_srli_epi64(x, 32), magic_bits())),
                         magic());
  }
  GQ_ALWAYS_INLINE static inline Real add(Real a, Real b) { return _mm512_add_pd(a, b); }
  GQ_ALWAYS_INLINE static inline Real sub(Real a, Real b) { return _mm512_sub_pd(a, b); }
  GQ_ALWAYS_INLINE static inline Real broadcast(double c) { return _mm512_set1_pd(c); }
  GQ_ALWAYS_INLINE static inline Real fmadd(Real a, double c, Real acc) {
    return _mm512_fmadd_pd(a, _mm512_set1_pd(c), acc);
  }

  // A word congruent to high 2^32 + low minus the decoding excess, for exact integer sums below
  // 2^52 (tip5_real_tables.h). With H, L the bit patterns of 2^52 + high and 2^52 + low:
  // t = (H mod 2^32) + (L >> 32), w = t 2^32 + (L mod 2^32) mod 2^64, s = (H >> 32) + (t >> 32)
  // below 2^31, and the value is w + s 2^64 = w + s (2^32 - 1).
  GQ_ALWAYS_INLINE static inline Int join(Real high, Real low) {
    const Int eps = epsilon();
    const Int h = _mm512_castpd_si512(_mm512_add_pd(high, magic()));
    const Int l = _mm512_castpd_si512(_mm512_add_pd(low, magic()));
    const Int t = _mm512_add_epi64(_mm512_and_si512(h, eps), _mm512_srli_epi64(l, 32));
    const Int w = _mm512_mask_blend_epi32(0xAAAA, l, _mm512_slli_epi64(t, 32));
    const Int s = _mm512_add_epi64(_mm512_srli_epi64(h, 32), _mm512_srli_epi64(t, 32));
    const Int r = _mm512_add_epi64(w, _mm512_mul_epu32(s, eps));
    return _mm512_mask_add_epi64(r, _mm512_cmplt_epu64_mask(r, w), r, eps);
  }

  // In place: register k's word i becomes register i's word k.
  GQ_ALWAYS_INLINE static inline void transpose(Int* v) {
    const Tip5Avx512Tables& t = tip5_avx512_tables;
    Int a[8], b[8];
    for (int k = 0; k < 8; k += 2) {
      a[k] = _mm512_unpacklo_epi64(v[k], v[k + 1]);  // v_k[0] v_k+1[0] v_k[2] v_k+1[2] ...
      a[k + 1] = _mm512_unpackhi_epi64(v[k], v[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
      for (int o = 0; o < 2; ++o) {
        b[k + o] = _mm512_permutex2var_epi64(a[k + o], index(t.pairs_low), a[k + o + 2]);
        b[k + o + 2] = _mm512_permutex2var_epi64(a[k + o], index(t.pairs_high), a[k + o + 2]);
      }
    }
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm512_permutex2var_epi64(b[k], index(t.quads_low), b[k + 4]);
      v[k + 4] = _mm512_permutex2var_epi64(b[k], index(t.quads_high), b[k + 4]);
    }
  }

  // Lanes 0-15 of the eight states at `states` (16 words each) into s[0..16].
  GQ_ALWAYS_INLINE static inline void load_states(const std::uint64_t* states, Int* s) {
    for (int q = 0; q < 2; ++q) {
      for (int k = 0; k < 8; ++k) s[8 * q + k] = _mm512_loadu_si512(states + 16 * k + 8 * q);
      transpose(s + 8 * q);
    }
  }
  static inline void store_states(std::uint64_t* states, Int* s) {
    for (int q = 0; q < 2; ++q) {
      transpose(s + 8 * q);
      for (int k = 0; k < 8; ++k) _mm512_storeu_si512(states + 16 * k + 8 * q, s[8 * q + k]);
    }
  }
  // Words offset .. offset + 9 of the eight rows into s[0..10].
  GQ_ALWAYS_INLINE static inline void load_chunk(const std::uint64_t* const* rows, std::size_t offset,
                                                       Int* s) {
    for (int k = 0; k < 8; ++k) s[k] = _mm512_loadu_si512(rows[k] + offset);
    transpose(s);
    Int tail[2];
    for (int h = 0; h < 2; ++h) {
      const auto pair = [&](int k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[4 * h + k] + offset + 8));
      };
      Int x = _mm512_castsi128_si512(pair(0));
      x = _mm512_inserti64x2(x, pair(1), 1);
      x = _mm512_inserti64x2(x, pair(2), 2);
      tail[h] = _mm512_inserti64x2(x, pair(3), 3);
    }
    s[8] = _mm512_permutex2var_epi64(tail[0], index(tip5_avx512_tables.evens), tail[1]);
    s[9] = _mm512_permutex2var_epi64(tail[0], index(tip5_avx512_tables.odds), tail[1]);
  }
};

}  // namespace gq::hash::avx512vbmi
