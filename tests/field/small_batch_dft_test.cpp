#include "field/small_batch_dft.h"

#include <gtest/gtest.h>

#include "field_test_support.h"

namespace gq::field {
namespace {

using test::EdgeRng;
using E = BinomialExtension;
using EM = RowMajorMatrix<E>;

// Values at w_k^i of random extension-coefficient polynomials, by Horner's rule.
EM values_of(const std::vector<std::vector<E>>& coeff_columns, std::size_t k) {
  const std::size_t h = std::size_t{1} << k, w = coeff_columns.size();
  std::vector<E> v(h * w);
  const Goldilocks g = Goldilocks::two_adic_generator(k);
  for (std::size_t i = 0; i < h; ++i) {
    const Goldilocks x = g.exp_u64(i);
    for (std::size_t c = 0; c < w; ++c) {
      E acc = E::zero();
      for (std::size_t j = h; j-- > 0;) acc = acc * x + coeff_columns[c][j];
      v[i * w + c] = acc;
    }
  }
  return EM(v, w);
}

TEST(SmallBatchIdft, RecoversCoefficientsForAnyCacheState) {
  EdgeRng rng(0x5BA7C4);
  TwiddleCache grown;
  grown.inverse_table(12);  // a cache already grown for a larger size gives the same result
  for (std::size_t k = 0; k <= 10; ++k) {
    for (std::size_t w : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "k=" << k << " w=" << w);
      std::vector<std::vector<E>> coeffs(w, std::vector<E>(std::size_t{1} << k));
      for (auto& col : coeffs)
        for (auto& x : col) x = rng.ext();
      const EM values = values_of(coeffs, k);
      TwiddleCache fresh;
      for (TwiddleCache* cache : {&fresh, &grown}) {
        const EM out = small_batch_idft(*cache, values);
        ASSERT_EQ(out.dimensions(), values.dimensions());
        for (std::size_t i = 0; i < out.height(); ++i)
          for (std::size_t c = 0; c < w; ++c) ASSERT_EQ(out.get(i, c), coeffs[c][i]) << i;
      }
      EXPECT_EQ(fresh.log_size(), k);
    }
  }
  EXPECT_EQ(grown.log_size(), 12u);
}

TEST(SmallBatchIdft, HeightsOneAndTwo) {
  TwiddleCache cache;
  const E a(Goldilocks(5), Goldilocks(9)), b(Goldilocks(3), Goldilocks(1));
  const EM one = small_batch_idft(cache, EM(std::vector<E>{a}, 1));
  EXPECT_EQ(one.get(0, 0), a);
  EXPECT_EQ(cache.log_size(), 0u);
  const EM two = small_batch_idft(cache, EM(std::vector<E>{a, b}, 1));
  EXPECT_EQ(two.get(0, 0), (a + b).halve());
  EXPECT_EQ(two.get(1, 0), (a - b).halve());
}

TEST(SmallBatchIdftDeathTest, NonPowerOfTwoAborts) {
  test::use_threadsafe_death_tests();
  TwiddleCache cache;
  EXPECT_DEATH(small_batch_idft(cache, EM(std::vector<E>(6), 1)), "Not a power of two");
}

}  // namespace
}  // namespace gq::field
