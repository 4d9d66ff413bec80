/*
 * Checks that a quotient polynomial's value at a random point can be rebuilt from openings on
 * disjoint chunk cosets. One helper builds the cosets; the main test interpolates the limb columns
 * over them by plain Lagrange formulas and compares the recombined value with direct evaluation.
 * The chunk weights are compared with ratios of vanishing polynomials written out here. The other
 * tests cover pairing of equally long sequences and the aborts on malformed openings or repeated
 * domains.
 */
#include "air/quotient_chunks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "field/two_adic_coset.h"
#include "test_airs.h"

namespace gq::air {
namespace {

using field::BinomialExtension;
using field::Goldilocks;

// The commitment layer's cosets serve as chunk domains directly.
static_assert(ChunkDomain<field::TwoAdicCoset>);

// A chunk domain as the commitment layer's cosets present it.
class QuotientChunkDomain {
 public:
  // The shift must be nonzero, since its inverse is taken here; the coset's vanishing polynomial
  // needs that inverse.
  QuotientChunkDomain(Goldilocks shift, std::size_t log_size)
      : shift_(shift), shift_inverse_(shift.inverse()), log_size_(log_size) {}
  Goldilocks shift() const { return shift_; }
  Goldilocks shift_inverse() const { return shift_inverse_; }
  std::size_t log_size() const { return log_size_; }

 private:
  Goldilocks shift_;
  Goldilocks shift_inverse_;
  std::size_t log_size_;
};

using test::random_ext;

BinomialExtension eval_poly(const std::vector<BinomialExtension>& coeffs, const BinomialExtension& x) {
  BinomialExtension acc = BinomialExtension::zero();
  // Horner's rule from the highest coefficient down. The comparison uses i before the decrement,
  // so the unsigned index stops at 0 without wrapping into the body, and an empty list gives zero.
  for (std::size_t i = coeffs.size(); i-- > 0;) acc = acc * x + coeffs[i];
  return acc;
}

// The quotient domain 7 * <w> of size n * m split into m chunk cosets 7 * w^t * <w^m>, as the
// prover splits it; chunk t holds the points x_(t + m j).
std::vector<QuotientChunkDomain> chunk_domains(std::size_t log_n, std::size_t log_m) {
  // w has order n * m, so the m shifts lie in different cosets of <w^m>. With log_n = 2 and log_m
  // = 1, w has order 8 and the shifts 7 and 7w each carry 4 points.
  const Goldilocks w = Goldilocks::two_adic_generator(log_n + log_m);
  std::vector<QuotientChunkDomain> out;
  Goldilocks shift = Goldilocks(7);
  for (std::size_t t = 0; t < (std::size_t{1} << log_m); ++t) {
    out.emplace_back(shift, log_n);
    shift = shift * w;
  }
  return out;
}

TEST(QuotientChunksTest, RecomposedValueEqualsThePolynomialAtZeta) {
  std::mt19937_64 rng(0x5eed);
  for (const auto& [log_n, log_m] : std::vector<std::pair<std::size_t, std::size_t>>{{2, 0}, {2, 1}, {3, 2}, {1, 3}}) {
    SCOPED_TRACE(testing::Message() << "log_n " << log_n << " log_m " << log_m);
    const std::size_t n = std::size_t{1} << log_n;
    const std::size_t m = std::size_t{1} << log_m;
    // n * m coefficients mean a degree below n * m, so the values on all chunks together determine
    // q.
    std::vector<BinomialExtension> q(n * m);
    for (auto& coefficient : q) coefficient = random_ext(rng);
    const std::vector<QuotientChunkDomain> domains = chunk_domains(log_n, log_m);
    const BinomialExtension zeta = random_ext(rng);
    const Goldilocks g = Goldilocks::two_adic_generator(log_n);

    // Chunk t's two opened values: the interpolants over D_t of q's two limb columns, at zeta.
    std::vector<std::vector<BinomialExtension>> openings;
    for (const QuotientChunkDomain& d : domains) {
      std::vector<Goldilocks> points;
      Goldilocks x = d.shift();
      for (std::size_t j = 0; j < n; ++j, x = x * g) points.push_back(x);
      BinomialExtension limb0 = BinomialExtension::zero(), limb1 = BinomialExtension::zero();
      for (std::size_t j = 0; j < n; ++j) {
        BinomialExtension basis = BinomialExtension::one();
        for (std::size_t i = 0; i < n; ++i) {
          // The factor for i == j would invert points[j] - points[j], which is zero.
          if (i == j) continue;
          basis = basis * (zeta - points[i]) * (points[j] - points[i]).inverse();
        }
        // The point is in the base field but q's coefficients are not, so the value splits into
        // two base-field limbs, each interpolated as its own column.
        const BinomialExtension value = eval_poly(q, BinomialExtension(points[j]));
        limb0 += basis * value.c0;
        limb1 += basis * value.c1;
      }
      openings.push_back({limb0, limb1});
    }
    EXPECT_EQ(recompose_quotient_from_chunks(std::span<const QuotientChunkDomain>(domains), openings, zeta), eval_poly(q, zeta));
  }
}

TEST(QuotientChunksTest, ChunkWeightsMatchTheirDefinition) {
  std::mt19937_64 rng(7);
  const BinomialExtension zeta = random_ext(rng);
  const std::vector<QuotientChunkDomain> one = chunk_domains(3, 0);
  // With one domain there is no other coset to vanish on, so the product is empty and the weight
  // is one.
  EXPECT_EQ(compute_quotient_chunk_zps(std::span<const QuotientChunkDomain>(one), zeta), std::vector<BinomialExtension>{BinomialExtension::one()});

  const std::vector<QuotientChunkDomain> two = chunk_domains(3, 1);
  // (x / shift)^(2^log_size) - 1 is zero exactly on the points of the coset.
  auto vanishing = [](const QuotientChunkDomain& d, const BinomialExtension& x) {
    return (x * d.shift_inverse()).exp_power_of_2(d.log_size()) - BinomialExtension::one();
  };
  const std::vector<BinomialExtension> zps = compute_quotient_chunk_zps(std::span<const QuotientChunkDomain>(two), zeta);
  ASSERT_EQ(zps.size(), 2u);
  // This weight is 0 on chunk 1 and 1 on all of chunk 0, because chunk 1's vanishing polynomial is
  // constant there. Here w has order 16 and a chunk has 8 points, so that constant is w^-8 - 1 =
  // -2.
  EXPECT_EQ(zps[0], vanishing(two[1], zeta) * vanishing(two[1], BinomialExtension(two[0].shift())).inverse());
  EXPECT_EQ(zps[1], vanishing(two[0], zeta) * vanishing(two[0], BinomialExtension(two[1].shift())).inverse());

  // One domain: the quotient is the first opening recombined, c00 + c01 * X.
  const std::vector<std::vector<BinomialExtension>> opening = {{random_ext(rng), random_ext(rng)}};
  EXPECT_EQ(recompose_quotient_from_chunks(std::span<const QuotientChunkDomain>(one), opening, zeta), opening[0][0] + opening[0][1] * BinomialExtension::x());
  // No openings: zero, whatever the domains.
  EXPECT_EQ(recompose_quotient_from_chunks(std::span<const QuotientChunkDomain>(two), {}, zeta), BinomialExtension::zero());
}

TEST(QuotientChunksTest, PairEqualLengthsPairsOrReturnsTheCallersError) {
  const std::vector<int> a = {1, 2, 3, 4};
  const std::vector<char> b = {'a', 'b', 'c', 'd'};
  const auto pairs = pair_equal_lengths(std::span(a), std::span(b), std::string("mismatch"));
  ASSERT_TRUE(pairs.has_value());
  ASSERT_EQ(pairs->size(), 4u);
  EXPECT_EQ(*(*pairs)[3].first, 4);
  EXPECT_EQ(*(*pairs)[3].second, 'd');
  // One element short on the right: no pairs come back, and the error is the string the caller
  // passed in.
  const auto error = pair_equal_lengths(std::span(a), std::span(b).first(3), std::string("mismatch"));
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error(), "mismatch");
}

using QuotientChunksDeathTest = ::testing::Test;

TEST_F(QuotientChunksDeathTest, AbortsOnMalformedChunksAndOverlappingDomains) {
  const std::vector<QuotientChunkDomain> two = chunk_domains(2, 1);
  const BinomialExtension zeta(Goldilocks(3), Goldilocks(4));
  const std::vector<std::vector<BinomialExtension>> three_values = {{zeta, zeta, zeta}};
  EXPECT_DEATH(recompose_quotient_from_chunks(std::span<const QuotientChunkDomain>(two), three_values, zeta), "quotient chunk length checked in valid_shape");
  // Each opening has the right two values here, but the third has no domain to go with.
  const std::vector<std::vector<BinomialExtension>> too_many(3, std::vector<BinomialExtension>{zeta, zeta});
  EXPECT_DEATH(recompose_quotient_from_chunks(std::span<const QuotientChunkDomain>(two), too_many, zeta), "index out of bounds");
  // A repeated domain makes the weight's denominator zero: the vanishing polynomial of two[0] at
  // its own shift is 1^4 - 1 = 0.
  const std::vector<QuotientChunkDomain> overlapping = {two[0], two[0]};
  EXPECT_DEATH(compute_quotient_chunk_zps(std::span<const QuotientChunkDomain>(overlapping), zeta), "Tried to invert zero");
}

}  // namespace
}  // namespace gq::air
