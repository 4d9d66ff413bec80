#include "field/packed_dot_product.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "field_test_support.h"

namespace gq::field {
namespace {

using test::EdgeRng;

template <class Packed>
class PackedDotProductTest : public testing::Test {};

TYPED_TEST_SUITE(PackedDotProductTest, test::PackedTypes);

// The sum of the products one at a time, in field arithmetic: the oracle of the value.
Goldilocks naive_dot(const std::vector<Goldilocks>& v, const std::vector<Goldilocks>& c) {
  Goldilocks acc = Goldilocks::zero();
  for (std::size_t k = 0; k < v.size(); ++k) acc += v[k] * c[k];
  return acc;
}

// Each lane holds the canonical value of the naive sum, and the very word the one-lane portable
// form gives for that lane's values. Lengths around the vector widths and long runs; operands
// random with edges, all 2^64 - 1 (every partial sum carries at almost every step), and all
// below 2^32 (no high partial products at all).
TYPED_TEST(PackedDotProductTest, EveryLaneIsTheCanonicalSumAndThePortableWord) {
  using P = TypeParam;
  constexpr std::size_t w = P::WIDTH;
  enum class Fill { Random, AllOnes, Small };
  struct Case {
    const char* name;
    std::size_t length;
    Fill fill;
  };
  const Case cases[] = {{"empty", 0, Fill::Random},         {"one", 1, Fill::Random},
                        {"seven", 7, Fill::Random},         {"long random", 3128, Fill::Random},
                        {"long all ones", 5000, Fill::AllOnes}, {"small words", 999, Fill::Small}};
  EdgeRng rng(0xD07D07);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto draw = [&] {
      switch (c.fill) {
        case Fill::AllOnes:
          return Goldilocks(~std::uint64_t{0});
        case Fill::Small:
          return Goldilocks(rng.uniform() & 0xFFFFFFFFULL);
        case Fill::Random:
          break;
      }
      return rng.element();
    };
    std::array<std::vector<Goldilocks>, w> lanes;
    std::vector<Goldilocks> coefficients(c.length);
    for (Goldilocks& x : coefficients) x = draw();
    std::vector<P> values(c.length);
    for (std::size_t k = 0; k < c.length; ++k) {
      std::array<Goldilocks, w> v;
      for (std::size_t l = 0; l < w; ++l) {
        v[l] = draw();
        lanes[l].push_back(v[l]);
      }
      values[k] = P::from_lanes(v);
    }
    const auto got = packed_dot_product<P>(values, coefficients).to_lanes();
    for (std::size_t l = 0; l < w; ++l) {
      SCOPED_TRACE(testing::Message() << "lane " << l);
      const Goldilocks one_lane = packed_dot_product<Goldilocks>(lanes[l], coefficients);
      EXPECT_EQ(got[l].word(), one_lane.word());
      EXPECT_EQ(got[l].word(), naive_dot(lanes[l], coefficients).as_canonical_u64());
    }
  }
}

TEST(PackedDotProduct, OperandsOfDifferentLengthsAbort) {
  const std::vector<Goldilocks> v(3), c(2);
  EXPECT_DEATH((void)packed_dot_product<Goldilocks>(v, c), "dot product operands differ in length");
}

}  // namespace
}  // namespace gq::field
