#pragma once
// The lane moves of the AVX-512 lanes (lane_transpose.h), for the files of AVX-512 kernels only.
//
// The transpose takes four columns of the eight rows at a time: rows l and l + 4 share a register
// (their four words in its low and high halves), 64-bit unpacks pair the rows 0-1, 2-3, 4-5 and
// 6-7 per 128-bit lane, and one two-source permute per column gathers its eight words in row
// order; the remainder goes column by column. The shift is one `valignq` per column.

#if !defined(__AVX512F__) && !defined(GQ_AVX512_EMULATED)
#error "lane_transpose_avx512.h belongs to the files compiled for avx512"
#endif

#include <immintrin.h>

#include <array>
#include <cstddef>

#include "field/detail/packed_goldilocks_avx512.h"
#include "field/goldilocks.h"
#include "platform/check.h"
#include "platform/inline.h"
#include "stark/detail/lane_transpose.h"

namespace gq::stark::detail {

// GCC 12 takes the unspecified lanes its own headers leave in the widening cast for uninitialised
// values, and warns wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

template <>
struct LaneMoves<field::PackedGoldilocksAvx512> {
  using P = field::PackedGoldilocksAvx512;

  static void transpose_rows(const std::array<const field::Goldilocks*, 8>& rows, std::size_t width, P* out) {
    std::size_t c = 0;
    for (; c + 4 <= width; c += 4) transpose_8x4(rows, c, out + c);
    for (; c < width; ++c) {
      out[c] = P::from_lanes({rows[0][c], rows[1][c], rows[2][c], rows[3][c], rows[4][c], rows[5][c], rows[6][c],
                              rows[7][c]});
    }
  }

  static void shift_lanes(const P* a, const P* b, std::size_t s, std::size_t width, P* out) {
    switch (s) {
      case 1: return shift_by<1>(a, b, width, out);
      case 2: return shift_by<2>(a, b, width, out);
      case 3: return shift_by<3>(a, b, width, out);
      case 4: return shift_by<4>(a, b, width, out);
      case 5: return shift_by<5>(a, b, width, out);
      case 6: return shift_by<6>(a, b, width, out);
      case 7: return shift_by<7>(a, b, width, out);
      default: GQ_CHECK(false, "a lane shift lies strictly inside the lane count");
    }
  }

 private:
  // Columns c .. c+3 of the eight rows as four eight-lane values.
  GQ_ALWAYS_INLINE static void transpose_8x4(const std::array<const field::Goldilocks*, 8>& rows, std::size_t c,
                                             P* out) {
    const auto pair = [&](std::size_t l) {
      const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[l] + c));
      const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[l + 4] + c));
      return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    };
    // z_l = (r_l[0..3], r_(l+4)[0..3]).
    const __m512i z0 = pair(0), z1 = pair(1), z2 = pair(2), z3 = pair(3);
    // t0 = (r0[0], r1[0], r0[2], r1[2], r4[0], r5[0], r4[2], r5[2]), t1 the same of words 1 and 3;
    // t2, t3 likewise of rows 2, 3, 6 and 7.
    const __m512i t0 = _mm512_unpacklo_epi64(z0, z1), t1 = _mm512_unpackhi_epi64(z0, z1);
    const __m512i t2 = _mm512_unpacklo_epi64(z2, z3), t3 = _mm512_unpackhi_epi64(z2, z3);
    // Word 0 of every row in row order: words 0, 1 of t0, 0, 1 of t2, 4, 5 of t0, 4, 5 of t2
    // (index 8 + i: word i of the second source); word 2 the same from words 2, 3 and 6, 7.
    // From t1 and t3 the same indices give words 1 and 3.
    const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i second = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    out[0] = P(_mm512_permutex2var_epi64(t0, first, t2));
    out[1] = P(_mm512_permutex2var_epi64(t1, first, t3));
    out[2] = P(_mm512_permutex2var_epi64(t0, second, t2));
    out[3] = P(_mm512_permutex2var_epi64(t1, second, t3));
  }

  template <int S>
  static void shift_by(const P* a, const P* b, std::size_t width, P* out) {
    // valignq takes the 16 words of (b : a) from word S on.
    for (std::size_t c = 0; c < width; ++c) out[c] = P(_mm512_alignr_epi64(b[c].raw(), a[c].raw(), S));
  }
};

#pragma GCC diagnostic pop

}  // namespace gq::stark::detail
