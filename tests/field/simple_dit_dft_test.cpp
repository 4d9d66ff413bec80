/*
 * Checks an inverse transform over a shifted domain by going full circle: random coefficients are
 * evaluated directly at the coset points, and the transform has to return them. The parallel
 * engine's inverse must agree on the same input. Smaller tests cover the twiddle tables, a
 * height-four case written out from the defining sum, and aborts.
 */
#include "field/simple_dit_dft.h"

#include <gtest/gtest.h>

#include "dft_oracle.h"
#include "field/parallel_dft.h"
#include "field_test_support.h"

namespace gq::field {
namespace {

using test::EdgeRng;
using M = RowMajorMatrix<Goldilocks>;

TEST(SimpleDitDft, InverseAgreesWithOracleAndParallelEngine) {
  EdgeRng rng(0x51D17);
  const ParallelDft parallel;
  for (std::size_t n = 0; n <= 9; ++n) {
    for (std::size_t w : {1u, 2u, 5u}) {
      // The shift has to be invertible, hence nonzero; zero aborts in the death test.
      const Goldilocks shift = n % 2 ? Goldilocks::generator() : rng.nonzero();
      SCOPED_TRACE(testing::Message() << "n=" << n << " w=" << w << " shift=" << shift);
      const M coeffs = test::random_matrix(rng, std::size_t{1} << n, w);
      const M values = test::evaluate_at(coeffs, test::coset_points(shift, n));
      const SimpleDitDft dft;  // one engine per transform, as its user does
      const M out = dft.coset_idft_batch(values, shift);
      const M other = coset_idft_batch(parallel, values, shift);
      for (std::size_t i = 0; i < coeffs.values().size(); ++i) {
        ASSERT_EQ(out.values()[i], coeffs.values()[i]) << i;
        ASSERT_EQ(other.values()[i], out.values()[i]) << i;
      }
    }
  }
}

TEST(SimpleDitDft, TwiddlesAndKnownHeightFour) {
  const SimpleDitDft dft;
  EXPECT_TRUE(dft.get_twiddles(0)->empty());
  // Asks for the same table object on a repeated request, not just equal contents.
  EXPECT_EQ(dft.get_twiddles(3).get(), dft.get_twiddles(3).get());
  const Goldilocks w = Goldilocks::two_adic_generator(2);
  // Size 4 needs half as many twiddles, w^0 and w^1, just as size 1 above needs none.
  EXPECT_EQ(*dft.get_twiddles(2), (std::vector<Goldilocks>{Goldilocks::one(), w}));
  // a, b, c, d at 1, w, w^2, w^3: c_k = (1/4) sum_i v_i w^(-ik).
  const std::vector<Goldilocks> v = {Goldilocks(3), Goldilocks(1), Goldilocks(4), Goldilocks(1)};
  const M out = dft.coset_idft_batch(M(v, 1), Goldilocks::one());
  const Goldilocks quarter = Goldilocks(4).inverse();
  for (std::size_t k = 0; k < 4; ++k) {
    Goldilocks expected = Goldilocks::zero();
    for (std::size_t i = 0; i < 4; ++i) expected += v[i] * w.inverse().exp_u64(i * k);
    EXPECT_EQ(out.get(k, 0), expected * quarter) << k;
  }
  // With one row, the columns are constant polynomials, so the shift of 5 leaves the values as
  // they are.
  const M single = dft.coset_idft_batch(M(std::vector<Goldilocks>{Goldilocks(8), Goldilocks(9)}, 2), Goldilocks(5));
  EXPECT_EQ(single.get(0, 0), Goldilocks(8));
  EXPECT_EQ(single.get(0, 1), Goldilocks(9));
}

TEST(SimpleDitDftDeathTest, Aborts) {
  const SimpleDitDft dft;
  EXPECT_DEATH(dft.coset_idft_batch(M::zeros(6, 1), Goldilocks(7)), "Not a power of two");
  EXPECT_DEATH(dft.coset_idft_batch(M::zeros(4, 1), Goldilocks(0)), "Tried to invert zero");
  // Height 0 is stopped by a different check from the one that stops height 6.
  EXPECT_DEATH(dft.coset_idft_batch(M(M::Values{}, 1), Goldilocks(7)), "assertion failed: bits <= Self::TWO_ADICITY");
}

}  // namespace
}  // namespace gq::field
