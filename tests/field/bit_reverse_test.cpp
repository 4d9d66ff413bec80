/*
 * Checks the bit-reversal permutation on single indices, on slices of both element types and on
 * matrices whose rows move as units. Expected positions come from a bit-by-bit reversal written
 * here, and bulk data is compared by raw words. The death tests pin down which shapes are refused.
 */
#include "field/bit_reverse.h"

#include <gtest/gtest.h>

#include <numeric>

#include "field/matrix_ops.h"
#include "field_test_support.h"

namespace gq::field {
namespace {

// Bit t moves to bit bits - 1 - t, so 6 (110) at width 3 becomes 3 (011). Width 0 skips the loop
// and gives 0, and bits of i at or above the width are dropped.
std::size_t naive_reverse(std::size_t i, std::size_t bits) {
  std::size_t r = 0;
  for (std::size_t t = 0; t < bits; ++t) r |= ((i >> t) & 1) << (bits - 1 - t);
  return r;
}

TEST(BitReverse, IndexReversalAndTable) {
  // Width 0 needs its own check: reversing a whole word and shifting right by 64 - bits would be
  // an undefined shift there.
  EXPECT_EQ(reverse_bits_len(0, 0), 0u);
  EXPECT_EQ(reverse_bits_len(1, 3), 4u);
  EXPECT_EQ(reverse_bits_len(6, 3), 3u);
  EXPECT_EQ(reverse_bits_len(1, 64), std::size_t{1} << 63);
  // The index 5 is not masked, so at widths 1 and 2 it has bits above the width that must be
  // ignored: at width 2 only 01 counts, giving 2.
  for (std::size_t bits = 1; bits <= 20; ++bits)
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{5}, (std::size_t{1} << bits) - 1, std::size_t{0x5A5A5} & ((std::size_t{1} << bits) - 1)})
      ASSERT_EQ(reverse_bits_len(i, bits), naive_reverse(i, bits)) << bits << " " << i;
  const std::uint8_t head[] = {0, 32, 16, 48, 8, 40, 24, 56, 4, 36};
  for (std::size_t i = 0; i < std::size(head); ++i) EXPECT_EQ(bit_reverse_6bit_table[i], head[i]);
  EXPECT_EQ(bit_reverse_6bit_table[62], 31);
  EXPECT_EQ(bit_reverse_6bit_table[63], 63);
}

template <class T>
T make_value(std::size_t i) {
  if constexpr (std::is_same_v<T, Goldilocks>) {
    // An odd multiplier gives distinct products modulo 2^64 for distinct i, so a misplaced element
    // cannot pass unnoticed.
    return Goldilocks(i * 0x9E3779B97F4A7C15ULL);
  } else {
    // The halves differ for every i, so exchanging c0 and c1 would show.
    return BinomialExtension(Goldilocks(i), Goldilocks(~i));
  }
}

template <class T>
bool same_words(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, Goldilocks>) {
    // Stricter than field equality: p + 3 and 3 are equal elements but different words, and a
    // permutation must not rewrite either.
    return a.word() == b.word();
  } else {
    return a.c0.word() == b.c0.word() && a.c1.word() == b.c1.word();
  }
}

template <class T>
class SliceReversal : public testing::Test {};
using ElementTypes = testing::Types<Goldilocks, BinomialExtension>;
TYPED_TEST_SUITE(SliceReversal, ElementTypes);

// Every size from 2^0 to 2^20 covers the table, block and transpose methods (even and odd L).
TYPED_TEST(SliceReversal, MatchesDefinitionAndIsAnInvolution) {
  using T = TypeParam;
  for (std::size_t bits = 0; bits <= 20; ++bits) {
    SCOPED_TRACE(bits);
    const std::size_t n = std::size_t{1} << bits;
    std::vector<T> original(n);
    for (std::size_t i = 0; i < n; ++i) original[i] = make_value<T>(i);
    std::vector<T> v = original;
    reverse_slice_index_bits(std::span<T>(v));
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(same_words(v[i], original[naive_reverse(i, bits)])) << i;
    reverse_slice_index_bits(std::span<T>(v));
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(same_words(v[i], original[i])) << i;
  }
  // An empty slice is accepted and left alone, whereas an empty matrix aborts in the death test
  // below.
  std::vector<T> empty;
  reverse_slice_index_bits(std::span<T>(empty));
  EXPECT_TRUE(empty.empty());
}

TEST(SliceReversal, SixtyFourFollowsTheTable) {
  std::vector<Goldilocks> v(64);
  for (std::size_t i = 0; i < 64; ++i) v[i] = Goldilocks(i);
  reverse_slice_index_bits(std::span<Goldilocks>(v));
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(v[bit_reverse_6bit_table[i]], Goldilocks(i));
}

TEST(MatrixReversal, RowsMoveWhole) {
  // Each value names its origin: after the reversal row 1 must hold 40, 41, 42, the old row 4.
  RowMajorMatrix<Goldilocks> m = RowMajorMatrix<Goldilocks>::zeros(8, 3);
  for (std::size_t r = 0; r < 8; ++r)
    for (std::size_t c = 0; c < 3; ++c) m.get(r, c) = Goldilocks(10 * r + c);
  reverse_matrix_index_bits(m);
  const std::size_t order[] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (std::size_t r = 0; r < 8; ++r)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(m.get(r, c), Goldilocks(10 * order[r] + c));

  // Height 1 has zero index bits, so the row stays put.
  RowMajorMatrix<Goldilocks> one = RowMajorMatrix<Goldilocks>::zeros(1, 5);
  one.get(0, 4) = Goldilocks(9);
  reverse_matrix_index_bits(one);
  EXPECT_EQ(one.get(0, 4), Goldilocks(9));

  // A large matrix and its extension form agree with the slice permutation of whole rows.
  const std::size_t bits = 12, w = 5;
  RowMajorMatrix<BinomialExtension> e = RowMajorMatrix<BinomialExtension>::zeros(std::size_t{1} << bits, w);
  for (std::size_t i = 0; i < e.values().size(); ++i) e.values()[i] = make_value<BinomialExtension>(i);
  const auto before = e.values();
  reverse_matrix_index_bits(e);
  for (std::size_t r = 0; r < e.height(); ++r)
    for (std::size_t c = 0; c < w; ++c)
      ASSERT_TRUE(same_words(e.get(r, c), before[naive_reverse(r, bits) * w + c]));
}

TEST(BitReverseDeathTest, NonPowersOfTwoAbort) {
  std::vector<Goldilocks> six(6);
  EXPECT_DEATH(reverse_slice_index_bits(std::span<Goldilocks>(six)), "Not a power of two");
  RowMajorMatrix<Goldilocks> twelve = RowMajorMatrix<Goldilocks>::zeros(12, 2);
  EXPECT_DEATH(reverse_matrix_index_bits(twelve), "Not a power of two");
  RowMajorMatrix<Goldilocks> empty(RowMajorMatrix<Goldilocks>::Values{}, 3);
  EXPECT_DEATH(reverse_matrix_index_bits(empty), "Not a power of two");
  // Four values would be a valid slice length, but with width 0 the matrix is still refused.
  RowMajorMatrix<Goldilocks> width0(RowMajorMatrix<Goldilocks>::Values(4), 0);
  EXPECT_DEATH(reverse_matrix_index_bits(width0), "Not a power of two");
}

}  // namespace
}  // namespace gq::field
