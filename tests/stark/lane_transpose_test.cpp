#include "stark/detail/lane_transpose.h"

#include <gtest/gtest.h>

#include <vector>

namespace gq::stark::detail {
namespace {

using field::Goldilocks;

template <class Packed>
class LaneTransposeTest : public testing::Test {};

// Every packed type the build compiles.
#if defined(GQ_FIELD_AVX512)
using PackedTypes =
    testing::Types<field::PackedGoldilocksPortable, field::PackedGoldilocksAvx2, field::PackedGoldilocksAvx512>;
#elif defined(__AVX2__)
using PackedTypes = testing::Types<field::PackedGoldilocksPortable, field::PackedGoldilocksAvx2>;
#else
using PackedTypes = testing::Types<field::PackedGoldilocksPortable>;
#endif
TYPED_TEST_SUITE(LaneTransposeTest, PackedTypes);

// Words on both sides of p, from a fixed generator.
struct Words {
  std::uint64_t s = 7;
  Goldilocks next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return Goldilocks((s >> 11) % 3 == 0 ? Goldilocks::order + (s & 0xFFFF) : s);
  }
};

// Every width around the four-column blocks: the type's kernel gives lane l of column c = row l,
// column c, as the portable kernel does.
TYPED_TEST(LaneTransposeTest, KernelMatchesThePortableTransposeAndTheDefinition) {
  using P = TypeParam;
  constexpr std::size_t w = P::WIDTH;
  Words words;
  for (std::size_t width = 0; width <= 13; ++width) {
    SCOPED_TRACE(width);
    std::vector<std::vector<Goldilocks>> rows(w, std::vector<Goldilocks>(width + 1));
    for (auto& r : rows) {
      for (auto& v : r) v = words.next();
    }
    std::array<const Goldilocks*, w> ptr;
    for (std::size_t l = 0; l < w; ++l) ptr[l] = rows[l].data();
    std::vector<P> fast(width), plain(width);
    transpose_rows(ptr, width, fast.data());
    transpose_rows_portable(ptr, width, plain.data());
    for (std::size_t c = 0; c < width; ++c) {
      const auto lanes = fast[c].to_lanes();
      const auto plain_lanes = plain[c].to_lanes();
      for (std::size_t l = 0; l < w; ++l) {
        EXPECT_EQ(lanes[l].word(), rows[l][c].word());
        EXPECT_EQ(plain_lanes[l].word(), rows[l][c].word());
      }
    }
  }
}

// Every shift strictly inside the lane count: lane l of the result is lane l + s of a, or lane
// l + s - W of b past the end of a, in the type's kernel and in the portable one.
TYPED_TEST(LaneTransposeTest, LaneShiftsJoinTheTailOfOneValueToTheHeadOfTheNext) {
  using P = TypeParam;
  constexpr std::size_t w = P::WIDTH;
  constexpr std::size_t width = 5;
  Words words;
  std::vector<P> a(width), b(width);
  for (std::size_t c = 0; c < width; ++c) {
    std::array<Goldilocks, w> x, y;
    for (std::size_t l = 0; l < w; ++l) {
      x[l] = words.next();
      y[l] = words.next();
    }
    a[c] = P::from_lanes(x);
    b[c] = P::from_lanes(y);
  }
  for (std::size_t s = 1; s < w; ++s) {
    SCOPED_TRACE(s);
    std::vector<P> fast(width), plain(width);
    shift_lanes(a.data(), b.data(), s, width, fast.data());
    shift_lanes_portable(a.data(), b.data(), s, width, plain.data());
    for (std::size_t c = 0; c < width; ++c) {
      const auto x = a[c].to_lanes(), y = b[c].to_lanes(), got = fast[c].to_lanes(), oracle = plain[c].to_lanes();
      for (std::size_t l = 0; l < w; ++l) {
        const Goldilocks want = l + s < w ? x[l + s] : y[l + s - w];
        EXPECT_EQ(got[l].word(), want.word());
        EXPECT_EQ(oracle[l].word(), want.word());
      }
    }
  }
}

}  // namespace
}  // namespace gq::stark::detail
