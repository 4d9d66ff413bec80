// Matrix replay: the element rule's known answers, the stream layout of B, and bytes that do not
// depend on the worker count.
#include <gtest/gtest.h>

#include "aipow/matrix_replay.h"
#include "platform/pool.h"

namespace gq::aipow {
namespace {

// Replayed matrices are compared element by element with replay_element, which computes one value
// from a stream index and two seed words. Both matrices draw on a single run of indices: A takes
// the first m * k, and B continues from there. The remaining tests check which seed affects which
// matrix, the value range, and that neither the worker count nor the place where a stream is cut
// changes a byte.
TEST(MatrixReplay, ZeroSeedsKnownAnswer) {
  auto r = replay_matrices(1, 1, 16, MatrixSeedValues{0, 0, 0});
  ASSERT_TRUE(r);
  const std::vector<std::int8_t> first(r->a().begin(), r->a().begin() + 8);
  EXPECT_EQ(first, (std::vector<std::int8_t>{47, 62, -39, 13, -17, 29, -58, -25}));
}

TEST(MatrixReplay, LayoutFollowsTheStreamIndices) {
  const MatrixSeedValues seeds{0x1234, 0x5678, 0x9abc};
  const std::uint32_t m = 3, n = 5, k = 1029;  // odd sizes: every piece starts off a word boundary
  auto r = replay_matrices(m, n, k, seeds);
  ASSERT_TRUE(r);
  for (std::uint64_t row = 0; row < m; ++row)
    for (std::uint64_t c = 0; c < k; ++c)
      ASSERT_EQ(r->a()[row * k + c], replay_element(row * k + c, seeds.a, seeds.hi)) << row << "," << c;
  // B is stored column by column, but its stream runs row by row, so neighbours in memory are n
  // indices apart in the stream. With these sizes B starts at 3 * 1029 = 3087, and column 1, row 2
  // takes index 3087 + 2 * 5 + 1 = 3098.
  for (std::uint64_t j = 0; j < n; ++j)
    for (std::uint64_t i = 0; i < k; ++i)
      ASSERT_EQ(r->b()[j * k + i], replay_element(std::uint64_t{m} * k + i * n + j, seeds.b, seeds.hi)) << i << "," << j;
  // m = 2, n = 2, k = 1024: column 1 of B takes stream indices 2049, 2051, ...
  auto small = replay_matrices(2, 2, 1024, seeds);
  EXPECT_EQ(small->b()[1024], replay_element(2049, seeds.b, seeds.hi));
  EXPECT_EQ(small->b()[1025], replay_element(2051, seeds.b, seeds.hi));
}

TEST(MatrixReplay, SeedsSelectTheirMatrixAndValuesStayInRange) {
  const MatrixSeedValues base{1, 2, 3};
  auto r = replay_matrices(64, 64, 1024, base);
  // The middle seed belongs to B alone, so A must not change; the last one is shared and alters
  // both.
  auto other_b = replay_matrices(64, 64, 1024, MatrixSeedValues{1, 9, 3});
  auto other_hi = replay_matrices(64, 64, 1024, MatrixSeedValues{1, 2, 4});
  EXPECT_TRUE(std::ranges::equal(r->a(), other_b->a()));
  EXPECT_FALSE(std::ranges::equal(r->b(), other_b->b()));
  EXPECT_FALSE(std::ranges::equal(r->a(), other_hi->a()));
  EXPECT_FALSE(std::ranges::equal(r->b(), other_hi->b()));
  bool saw_min = false;
  for (const std::int8_t v : r->a()) {
    ASSERT_GE(v, -64);
    ASSERT_LE(v, 63);
    // Over 65536 elements the lowest value has to turn up, so a range cut short at -63 would be
    // noticed.
    saw_min |= v == -64;
  }
  EXPECT_TRUE(saw_min);
}

TEST(MatrixReplay, SameBytesWithOneWorkerAndWithAll) {
  const MatrixSeedValues seeds{42, 43, 0xa5a5a5a5a5a5a5a5ull};
  auto all = replay_matrices(200, 300, 4096 + 7, seeds);
  std::expected<ReplayedMatrices, platform::Error> one;
  {
    // The limit lasts as long as this object, so the result is declared outside the block to
    // outlive it.
    platform::ScopedParallelismLimit limit(1);
    one = replay_matrices(200, 300, 4096 + 7, seeds);
  }
  EXPECT_TRUE(std::ranges::equal(all->a(), one->a()));
  EXPECT_TRUE(std::ranges::equal(all->b(), one->b()));
}

TEST(MatrixReplay, StreamOfAnyStartAndLengthMatchesTheElementRule) {
  // Starts and lengths fall on and around multiples of 8 to cover partial words at either end:
  // start 13 with length 9 has three elements before 16 and six after. The last start is above
  // 2^40, so an index cut to 32 bits would fail.
  for (const std::uint64_t start : {0ull, 1ull, 7ull, 8ull, 13ull, (1ull << 40) + 5}) {
    for (const std::size_t len : {0u, 1u, 7u, 8u, 9u, 31u}) {
      std::vector<std::int8_t> out(len);
      replay_stream(start, out, 77, 88);
      for (std::size_t t = 0; t < len; ++t) ASSERT_EQ(out[t], replay_element(start + t, 77, 88)) << start << "+" << t;
    }
  }
}

}  // namespace
}  // namespace gq::aipow
