#pragma once
// Rows to lanes: W rows of a matrix read column by column into values of W lanes, lane l holding
// row l. The quotient computation feeds the packed AIR evaluation this way, once per group of W
// points and matrix, so for a wide trace it is most of the reading the quotient does.
//
// `transpose_rows_portable` works for any lane type through `from_lanes` and is the oracle;
// `transpose_rows_avx2` moves four columns at a time through 4 x 4 register transposes (loads of
// four consecutive words per row, 64-bit unpacks and a 128-bit lane permute), the remainder
// column by column; `transpose_rows_avx512` makes each eight-lane value of two such four-lane
// halves (rows 0-3 and rows 4-7). `transpose_rows` picks the kernel of the lane type.
//
// `shift_lanes(a, b, s)` is lanes s .. W-1 of a followed by lanes 0 .. s-1 of b, column by column:
// the window of W consecutive points that starts s points into a group, made of two transposed
// groups instead of being read from the matrix again. Its portable twin goes through the lanes;
// the AVX2 kernel uses a 128-bit lane permute and a byte alignment, the AVX-512 one `valignq`.

#include <array>
#include <cstddef>
#include <type_traits>

#include "field/goldilocks.h"
#include "field/packed_goldilocks.h"
#include "platform/check.h"
#include "platform/inline.h"

namespace gq::stark::detail {

template <class P, std::size_t W>
void transpose_rows_portable(const std::array<const field::Goldilocks*, W>& rows, std::size_t width, P* out) {
  std::array<field::Goldilocks, W> lanes;
  for (std::size_t c = 0; c < width; ++c) {
    for (std::size_t l = 0; l < W; ++l) lanes[l] = rows[l][c];
    out[c] = P::from_lanes(lanes);
  }
}

template <class P>
void shift_lanes_portable(const P* a, const P* b, std::size_t s, std::size_t width, P* out) {
  constexpr std::size_t W = P::WIDTH;
  GQ_CHECK(s > 0 && s < W, "a lane shift lies strictly inside the lane count");
  for (std::size_t c = 0; c < width; ++c) {
    const auto x = a[c].to_lanes(), y = b[c].to_lanes();
    std::array<field::Goldilocks, W> r;
    for (std::size_t l = 0; l < W; ++l) r[l] = l + s < W ? x[l + s] : y[l + s - W];
    out[c] = P::from_lanes(r);
  }
}

#if defined(__AVX2__)
// Columns c .. c+3 of four rows as four four-lane values.
GQ_ALWAYS_INLINE inline void transpose_4x4_avx2(const std::array<const field::Goldilocks*, 4>& rows,
                                                      std::size_t c, __m256i out[4]) {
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

inline void transpose_rows_avx2(const std::array<const field::Goldilocks*, 4>& rows, std::size_t width,
                                field::PackedGoldilocksAvx2* out) {
  using P = field::PackedGoldilocksAvx2;
  std::size_t c = 0;
  for (; c + 4 <= width; c += 4) {
    __m256i v[4];
    transpose_4x4_avx2(rows, c, v);
    for (std::size_t i = 0; i < 4; ++i) out[c + i] = P(v[i]);
  }
  for (; c < width; ++c) out[c] = P::from_lanes({rows[0][c], rows[1][c], rows[2][c], rows[3][c]});
}

inline void shift_lanes_avx2(const field::PackedGoldilocksAvx2* a, const field::PackedGoldilocksAvx2* b,
                             std::size_t s, std::size_t width, field::PackedGoldilocksAvx2* out) {
  using P = field::PackedGoldilocksAvx2;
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
#endif

#if defined(GQ_FIELD_AVX512)
// GCC 12 takes the unspecified lanes its own headers leave in the widening cast and the lane
// alignment for uninitialised values, and warns wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

inline void transpose_rows_avx512(const std::array<const field::Goldilocks*, 8>& rows, std::size_t width,
                                  field::PackedGoldilocksAvx512* out) {
  using P = field::PackedGoldilocksAvx512;
  const std::array<const field::Goldilocks*, 4> low{rows[0], rows[1], rows[2], rows[3]};
  const std::array<const field::Goldilocks*, 4> high{rows[4], rows[5], rows[6], rows[7]};
  std::size_t c = 0;
  for (; c + 4 <= width; c += 4) {
    __m256i lo[4], hi[4];
    transpose_4x4_avx2(low, c, lo);
    transpose_4x4_avx2(high, c, hi);
    for (std::size_t i = 0; i < 4; ++i) out[c + i] = P(_mm512_inserti64x4(_mm512_castsi256_si512(lo[i]), hi[i], 1));
  }
  for (; c < width; ++c) {
    out[c] = P::from_lanes({rows[0][c], rows[1][c], rows[2][c], rows[3][c], rows[4][c], rows[5][c], rows[6][c],
                            rows[7][c]});
  }
}

template <int S>
void shift_lanes_avx512_by(const field::PackedGoldilocksAvx512* a, const field::PackedGoldilocksAvx512* b,
                           std::size_t width, field::PackedGoldilocksAvx512* out) {
  // valignq takes the 16 words of (b : a) from word S on.
  for (std::size_t c = 0; c < width; ++c)
    out[c] = field::PackedGoldilocksAvx512(_mm512_alignr_epi64(b[c].raw(), a[c].raw(), S));
}

inline void shift_lanes_avx512(const field::PackedGoldilocksAvx512* a, const field::PackedGoldilocksAvx512* b,
                               std::size_t s, std::size_t width, field::PackedGoldilocksAvx512* out) {
  switch (s) {
    case 1: return shift_lanes_avx512_by<1>(a, b, width, out);
    case 2: return shift_lanes_avx512_by<2>(a, b, width, out);
    case 3: return shift_lanes_avx512_by<3>(a, b, width, out);
    case 4: return shift_lanes_avx512_by<4>(a, b, width, out);
    case 5: return shift_lanes_avx512_by<5>(a, b, width, out);
    case 6: return shift_lanes_avx512_by<6>(a, b, width, out);
    case 7: return shift_lanes_avx512_by<7>(a, b, width, out);
    default: GQ_CHECK(false, "a lane shift lies strictly inside the lane count");
  }
}

#pragma GCC diagnostic pop
#endif

template <class P, std::size_t W>
void transpose_rows(const std::array<const field::Goldilocks*, W>& rows, std::size_t width, P* out) {
#if defined(GQ_FIELD_AVX512)
  if constexpr (std::is_same_v<P, field::PackedGoldilocksAvx512> && W == 8) {
    transpose_rows_avx512(rows, width, out);
    return;
  }
#endif
#if defined(__AVX2__)
  if constexpr (std::is_same_v<P, field::PackedGoldilocksAvx2> && W == 4) {
    transpose_rows_avx2(rows, width, out);
    return;
  }
#endif
  transpose_rows_portable(rows, width, out);
}

template <class P>
void shift_lanes(const P* a, const P* b, std::size_t s, std::size_t width, P* out) {
#if defined(GQ_FIELD_AVX512)
  if constexpr (std::is_same_v<P, field::PackedGoldilocksAvx512>) {
    shift_lanes_avx512(a, b, s, width, out);
    return;
  }
#endif
#if defined(__AVX2__)
  if constexpr (std::is_same_v<P, field::PackedGoldilocksAvx2>) {
    shift_lanes_avx2(a, b, s, width, out);
    return;
  }
#endif
  shift_lanes_portable(a, b, s, width, out);
}

}  // namespace gq::stark::detail
