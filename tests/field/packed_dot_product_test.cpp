#include "field/packed_dot_product.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "field_test_support.h"
#include "lane_kernels.h"
#include "support/kernels_under_test.h"

namespace gq::field {
namespace {

using test::EdgeRng;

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
TEST(PackedDotProduct, EveryLaneIsTheCanonicalSumAndThePortableWord) {
  enum class Fill { Random, AllOnes, Small };
  struct Case {
    const char* name;
    std::size_t length;
    Fill fill;
  };
  const Case cases[] = {{"empty", 0, Fill::Random},         {"one", 1, Fill::Random},
                        {"seven", 7, Fill::Random},         {"long random", 3128, Fill::Random},
                        {"long all ones", 5000, Fill::AllOnes}, {"small words", 999, Fill::Small}};
  for (const test::LaneKernels* k : gq::test::kernels_under_test(test::lane_kernels)) {
    SCOPED_TRACE(std::string(k->name));
    const std::size_t w = k->width;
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
      std::vector<std::vector<Goldilocks>> lanes(w);
      std::vector<Goldilocks> coefficients(c.length);
      for (Goldilocks& x : coefficients) x = draw();
      std::vector<Goldilocks> values(c.length * w);
      for (std::size_t i = 0; i < c.length; ++i) {
        for (std::size_t l = 0; l < w; ++l) {
          values[i * w + l] = draw();
          lanes[l].push_back(values[i * w + l]);
        }
      }
      std::vector<Goldilocks> got(w);
      k->dot_product(values.data(), coefficients.data(), c.length, got.data());
      for (std::size_t l = 0; l < w; ++l) {
        SCOPED_TRACE(testing::Message() << "lane " << l);
        const Goldilocks one_lane = packed_dot_product<Goldilocks>(lanes[l], coefficients);
        EXPECT_EQ(got[l].word(), one_lane.word());
        EXPECT_EQ(got[l].word(), naive_dot(lanes[l], coefficients).as_canonical_u64());
      }
    }
  }
}

TEST(PackedDotProduct, OperandsOfDifferentLengthsAbort) {
  const std::vector<Goldilocks> v(3), c(2);
  EXPECT_DEATH((void)packed_dot_product<Goldilocks>(v, c), "dot product operands differ in length");
}

}  // namespace
}  // namespace gq::field
