#include "stark/detail/lane_transpose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field/field_vector.h"
#include "lane_moves.h"
#include "support/kernels_under_test.h"

namespace gq::stark {

namespace test::portable {
constinit const detail::LaneMoveKernel lane_moves =
    detail::lane_move_kernel_over<field::PackedGoldilocksPortable>("portable", platform::Isa::Portable);
}  // namespace test::portable

namespace test {
namespace {
constexpr const detail::LaneMoveKernel* lane_move_tables[] = {&portable::lane_moves, &avx2::lane_moves,
                                                              &avx512::lane_moves};
}  // namespace
constinit const platform::KernelChoice<detail::LaneMoveKernel> lane_move_kernels("lane moves", lane_move_tables);
}  // namespace test

namespace {

using field::Goldilocks;
using Words = field::FieldVector<Goldilocks>;

// Words on both sides of p, from a fixed generator.
struct WordSource {
  std::uint64_t s = 7;
  Goldilocks next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return Goldilocks((s >> 11) % 3 == 0 ? Goldilocks::order + (s & 0xFFFF) : s);
  }
};

TEST(LaneTransposeTest, EveryInstructionSetHasItsMoves) {
  std::vector<std::string> names;
  for (const detail::LaneMoveKernel* k : test::lane_move_kernels.compiled()) names.emplace_back(k->name);
  EXPECT_EQ(names, (std::vector<std::string>{"portable", "avx2", "avx512"}));
  EXPECT_EQ(test::lane_move_kernels.compiled()[2]->lanes, 8u);
}

// Every width around the four-column blocks: lane l of column c is row l, column c, in every
// kernel this program compares.
TEST(LaneTransposeTest, EveryKernelTransposesAsTheDefinition) {
  WordSource words;
  for (const detail::LaneMoveKernel* k : gq::test::kernels_under_test(test::lane_move_kernels)) {
    const std::size_t w = k->lanes;
    for (std::size_t width = 0; width <= 13; ++width) {
      SCOPED_TRACE(testing::Message() << k->name << ", width " << width);
      std::vector<std::vector<Goldilocks>> rows(w, std::vector<Goldilocks>(width + 1));
      for (auto& r : rows) {
        for (auto& v : r) v = words.next();
      }
      std::vector<const Goldilocks*> ptr;
      for (const auto& r : rows) ptr.push_back(r.data());
      Words out(width * w + 1);
      k->transpose_rows(ptr.data(), width, out.data());
      for (std::size_t c = 0; c < width; ++c)
        for (std::size_t l = 0; l < w; ++l) EXPECT_EQ(out[c * w + l].word(), rows[l][c].word());
    }
  }
}

// Every shift strictly inside the lane count: lane l of the result is lane l + s of a, or lane
// l + s - W of b past the end of a.
TEST(LaneTransposeTest, LaneShiftsJoinTheTailOfOneValueToTheHeadOfTheNext) {
  constexpr std::size_t width = 5;
  WordSource words;
  for (const detail::LaneMoveKernel* k : gq::test::kernels_under_test(test::lane_move_kernels)) {
    const std::size_t w = k->lanes;
    Words a(width * w), b(width * w);
    for (std::size_t i = 0; i < width * w; ++i) {
      a[i] = words.next();
      b[i] = words.next();
    }
    for (std::size_t s = 1; s < w; ++s) {
      SCOPED_TRACE(testing::Message() << k->name << ", shift " << s);
      Words out(width * w);
      k->shift_lanes(a.data(), b.data(), s, width, out.data());
      for (std::size_t c = 0; c < width; ++c) {
        for (std::size_t l = 0; l < w; ++l) {
          const Goldilocks want = l + s < w ? a[c * w + l + s] : b[c * w + l + s - w];
          EXPECT_EQ(out[c * w + l].word(), want.word());
        }
      }
    }
  }
}

}  // namespace
}  // namespace gq::stark
