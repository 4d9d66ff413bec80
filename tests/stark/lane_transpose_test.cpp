#include "stark/detail/lane_transpose.h"

#include <gtest/gtest.h>

#include <vector>

namespace gq::stark::detail {
namespace {

using field::Goldilocks;
using field::PackedGoldilocks;

// Every width around the four-column blocks, rows holding words on both sides of p: the kernel the
// build uses gives lane l of column c = row l, column c, as the portable kernel does.
TEST(LaneTransposeTest, KernelMatchesThePortableTransposeAndTheDefinition) {
  std::uint64_t s = 7;
  const auto word = [&] {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return (s >> 11) % 3 == 0 ? Goldilocks::order + (s & 0xFFFF) : s;
  };
  for (std::size_t width = 0; width <= 13; ++width) {
    SCOPED_TRACE(width);
    std::vector<std::vector<Goldilocks>> rows(4, std::vector<Goldilocks>(width + 1));
    for (auto& r : rows) {
      for (auto& v : r) v = Goldilocks(word());
    }
    const std::array<const Goldilocks*, 4> ptr{rows[0].data(), rows[1].data(), rows[2].data(),
                                               rows[3].data()};
    std::vector<PackedGoldilocks> fast(width), plain(width);
    transpose_rows(ptr, width, fast.data());
    transpose_rows_portable(ptr, width, plain.data());
    for (std::size_t c = 0; c < width; ++c) {
      const auto lanes = fast[c].to_lanes();
      const auto plain_lanes = plain[c].to_lanes();
      for (std::size_t l = 0; l < 4; ++l) {
        EXPECT_EQ(lanes[l].word(), rows[l][c].word());
        EXPECT_EQ(plain_lanes[l].word(), rows[l][c].word());
      }
    }
  }
}

}  // namespace
}  // namespace gq::stark::detail
