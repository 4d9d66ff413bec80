#pragma once
// Rows to lanes: W rows of a matrix read column by column into values of W lanes, lane l holding
// row l. The quotient's kernels feed the packed AIR evaluation this way, once per group of W
// points and matrix, so for a wide trace it is most of the reading the quotient does.
//
// `shift_lanes(a, b, s)` is lanes s .. W-1 of a followed by lanes 0 .. s-1 of b, column by column:
// the window of W consecutive points that starts s points into a group, made of two transposed
// groups instead of being read from the matrix again.
//
// `LaneMoves<P>` holds both moves for the lane type P; it is declared for every type and defined
// only for the portable one here and for each wide one in the header of its instruction set
// (lane_transpose_avx2.h, lane_transpose_avx512.h), which only that set's kernel files include:
// a kernel file that forgets it does not compile. `transpose_rows_portable` and
// `shift_lanes_portable` work for any lane type through its lanes and are the oracle.
//
// `LaneMoveKernel` gives the moves of one lane type on plain words, for the tests and benchmarks
// of each instruction set's moves, whose files cannot name the wide types; their kernel files
// fill a table with `lane_move_kernel_over<P>`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "field/goldilocks.h"
#include "field/packed_goldilocks.h"
#include "platform/check.h"
#include "platform/isa.h"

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

// `transpose_rows(rows, width, out)` and `shift_lanes(a, b, s, width, out)` for lane type P.
template <class P>
struct LaneMoves;

template <>
struct LaneMoves<field::PackedGoldilocksPortable> {
  using P = field::PackedGoldilocksPortable;
  static void transpose_rows(const std::array<const field::Goldilocks*, P::WIDTH>& rows, std::size_t width, P* out) {
    transpose_rows_portable(rows, width, out);
  }
  static void shift_lanes(const P* a, const P* b, std::size_t s, std::size_t width, P* out) {
    shift_lanes_portable(a, b, s, width, out);
  }
};

// The moves of one lane type on words: `rows` holds `lanes` row pointers; value c of the result,
// lane l, is word c * lanes + l of `out` (and likewise of `a` and `b`), which must be 64-byte
// aligned.
struct LaneMoveKernel {
  std::string_view name;
  platform::Isa isa;
  std::size_t lanes;
  void (*transpose_rows)(const field::Goldilocks* const* rows, std::size_t width, field::Goldilocks* out);
  void (*shift_lanes)(const field::Goldilocks* a, const field::Goldilocks* b, std::size_t s, std::size_t width,
                      field::Goldilocks* out);
};

template <class P, class Word>
auto* words_as_lanes(Word* words) {
  GQ_CHECK(reinterpret_cast<std::uintptr_t>(words) % 64 == 0, "lane words must be 64-byte aligned");
  if constexpr (std::is_const_v<Word>) {
    return reinterpret_cast<const P*>(words);
  } else {
    return reinterpret_cast<P*>(words);
  }
}

template <class P>
void transpose_rows_words(const field::Goldilocks* const* rows, std::size_t width, field::Goldilocks* out) {
  std::array<const field::Goldilocks*, P::WIDTH> ptr;
  for (std::size_t l = 0; l < P::WIDTH; ++l) ptr[l] = rows[l];
  LaneMoves<P>::transpose_rows(ptr, width, words_as_lanes<P>(out));
}

template <class P>
void shift_lanes_words(const field::Goldilocks* a, const field::Goldilocks* b, std::size_t s, std::size_t width,
                       field::Goldilocks* out) {
  LaneMoves<P>::shift_lanes(words_as_lanes<P>(a), words_as_lanes<P>(b), s, width, words_as_lanes<P>(out));
}

template <class P>
constexpr LaneMoveKernel lane_move_kernel_over(std::string_view name, platform::Isa isa) {
  return {name, isa, P::WIDTH, &transpose_rows_words<P>, &shift_lanes_words<P>};
}

}  // namespace gq::stark::detail
