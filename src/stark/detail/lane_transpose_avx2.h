#pragma once
// The lane moves of the AVX2 lanes (lane_transpose.h), for the files of AVX2 kernels only.
//
// The transpose moves four columns at a time through 4 x 4 register transposes (loads of four
// consecutive words per row, 64-bit unpacks and a 128-bit lane permute), the remainder column by
// column; the shift uses a 128-bit lane permute and a byte alignment.

#if !defined(__AVX2__)
#error "lane_transpose_avx2.h belongs to the files compiled for avx2"
#endif

#include <immintrin.h>

#include <array>
#include <cstddef>

#include "field/detail/packed_goldilocks_avx2.h"
#include "field/goldilocks.h"
#include "platform/check.h"
#include "platform/inline.h"
#include "stark/detail/lane_transpose.h"

namespace gq::stark::detail {

template <>
struct LaneMoves<field::PackedGoldilocksAvx2> {
  using P = field::PackedGoldilocksAvx2;

  static void transpose_rows(const std::array<const field::Goldilocks*, 4>& rows, std::size_t width, P* out) {
    std::size_t c = 0;
    for (; c + 4 <= width; c += 4) {
      __m256i v[4];
      transpose_4x4(rows, c, v);
      for (std::size_t i = 0; i < 4; ++i) out[c + i] = P(v[i]);
    }
    for (; c < width; ++c) out[c] = P::from_lanes({rows[0][c], rows[1][c], rows[2][c], rows[3][c]});
  }

  static void shift_lanes(const P* a, const P* b, std::size_t s, std::size_t width, P* out) {
    GQ_CHECK(s > 0 && s < 4, "a lane shift lies strictly inside the lane count");
    for (std::size_t c = 0; c < width; ++c) {
      const __m256i x = a[c].raw(), y = b[c].raw();
      // mid = (x2, x3, y0, y1); each 128-bit half of a byte alignment by 8 takes the upper word of
      // its right operand's half and the lower word of its left operand's half.
      const __m256i mid = _mm256_permute2x128_si256(x, y, 0x21);
      if (s == 1) {
        out[c] = P(_mm256_alignr_epi8(mid, x, 8));
      } else if (s == 2) {
        out[c] = P(mid);
      } else {
        out[c] = P(_mm256_alignr_epi8(y, mid, 8));
      }
    }
  }

 private:
  // Columns c .. c+3 of four rows as four four-lane values.
  GQ_ALWAYS_INLINE static void transpose_4x4(const std::array<const field::Goldilocks*, 4>& rows, std::size_t c,
                                             __m256i out[4]) {
    const auto load = [](const field::Goldilocks* p) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    };
    const __m256i r0 = load(rows[0] + c), r1 = load(rows[1] + c), r2 = load(rows[2] + c), r3 = load(rows[3] + c);
    // t0 = (r0[0], r1[0], r0[2], r1[2]), t1 = (r0[1], r1[1], r0[3], r1[3]), likewise t2, t3 of rows 2, 3.
    const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
    out[0] = _mm256_permute2x128_si256(t0, t2, 0x20);
    out[1] = _mm256_permute2x128_si256(t1, t3, 0x20);
    out[2] = _mm256_permute2x128_si256(t0, t2, 0x31);
    out[3] = _mm256_permute2x128_si256(t1, t3, 0x31);
  }
};

}  // namespace gq::stark::detail
