#pragma once
// Rows to lanes: W rows of a matrix read column by column into values of W lanes, lane l holding
// row l. The quotient computation feeds the packed AIR evaluation this way, once per window and
// group of points, so for a wide trace it is most of the reading the quotient does.
//
// `transpose_rows_portable` works for any lane type through `from_lanes` and is the oracle;
// `transpose_rows_avx2` moves four columns at a time through 4 x 4 register transposes (loads of
// four consecutive words per row, 64-bit unpacks and a 128-bit lane permute), the remainder
// column by column. `transpose_rows` picks the AVX2 kernel for the AVX2 lane type.

#include <array>
#include <cstddef>
#include <type_traits>

#include "field/goldilocks.h"
#include "field/packed_goldilocks.h"

namespace gq::stark::detail {

template <class P, std::size_t W>
void transpose_rows_portable(const std::array<const field::Goldilocks*, W>& rows, std::size_t width, P* out) {
  std::array<field::Goldilocks, W> lanes;
  for (std::size_t c = 0; c < width; ++c) {
    for (std::size_t l = 0; l < W; ++l) lanes[l] = rows[l][c];
    out[c] = P::from_lanes(lanes);
  }
}

#if defined(__AVX2__)
inline void transpose_rows_avx2(const std::array<const field::Goldilocks*, 4>& rows, std::size_t width,
                                field::PackedGoldilocksAvx2* out) {
  using P = field::PackedGoldilocksAvx2;
  const auto load = [](const field::Goldilocks* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  };
  std::size_t c = 0;
  for (; c + 4 <= width; c += 4) {
    const __m256i r0 = load(rows[0] + c), r1 = load(rows[1] + c), r2 = load(rows[2] + c),
                  r3 = load(rows[3] + c);
    // t0 = (r0[0], r1[0], r0[2], r1[2]), t1 = (r0[1], r1[1], r0[3], r1[3]), likewise t2, t3 of rows 2, 3.
    const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
    out[c] = P(_mm256_permute2x128_si256(t0, t2, 0x20));
    out[c + 1] = P(_mm256_permute2x128_si256(t1, t3, 0x20));
    out[c + 2] = P(_mm256_permute2x128_si256(t0, t2, 0x31));
    out[c + 3] = P(_mm256_permute2x128_si256(t1, t3, 0x31));
  }
  for (; c < width; ++c) {
    out[c] = P::from_lanes({rows[0][c], rows[1][c], rows[2][c], rows[3][c]});
  }
}
#endif

template <class P, std::size_t W>
void transpose_rows(const std::array<const field::Goldilocks*, W>& rows, std::size_t width, P* out) {
#if defined(__AVX2__)
  if constexpr (std::is_same_v<P, field::PackedGoldilocksAvx2> && W == 4) {
    transpose_rows_avx2(rows, width, out);
    return;
  }
#endif
  transpose_rows_portable(rows, width, out);
}

}  // namespace gq::stark::detail
