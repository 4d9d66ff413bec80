// Two-adic evaluation domains: selectors and vanishing polynomials at a point against their
// values over a coset and against their defining identities, domain constructors, splits of
// domains and of evaluations, and periodic columns.
#include "field/two_adic_coset.h"

#include <gtest/gtest.h>

#include <random>

namespace gq::field {
namespace {

// Embeds a base field value in the extension, so that results at base points can be compared with
// results at extension points.
BinomialExtension lift(Goldilocks x) { return BinomialExtension(x); }

TEST(TwoAdicCoset, SelectorsAtAPointAgreeWithTheirValuesOverACoset) {
  for (std::size_t k : {0u, 1u, 3u, 5u}) {
    for (std::size_t extra : {0u, 1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "k " << k << " extra " << extra);
      const TwoAdicCoset trace = subgroup_domain_for_height(std::size_t{1} << k);
      // The coset has 2^extra times as many points as the trace domain; extra = 0 covers the case
      // of equal sizes.
      const TwoAdicCoset coset = trace.disjoint_domain(k + extra);
      const auto on_coset = trace.selectors_on_coset(coset);
      ASSERT_EQ(on_coset.is_first_row.size(), coset.size());
      Goldilocks x = coset.shift();
      // Walks the coset in natural order: entry i of each selector vector belongs to the point
      // shift * generator^i.
      for (std::size_t i = 0; i < coset.size(); ++i, x *= coset.subgroup_generator()) {
        const auto at = trace.selectors_at_point(lift(x));
        EXPECT_EQ(at.is_first_row, lift(on_coset.is_first_row[i])) << i;
        EXPECT_EQ(at.is_last_row, lift(on_coset.is_last_row[i])) << i;
        EXPECT_EQ(at.is_transition, lift(on_coset.is_transition[i])) << i;
        EXPECT_EQ(at.inv_vanishing, lift(on_coset.inv_vanishing[i])) << i;
        // Z(x) = x^N - 1 directly.
        EXPECT_EQ(on_coset.inv_vanishing[i] * (x.exp_u64(trace.size()) - Goldilocks::one()), Goldilocks::one());
      }
    }
  }
}

TEST(TwoAdicCoset, SelectorsAtAPointSatisfyTheirDefinitions) {
  std::mt19937_64 rng(11);
  for (std::size_t k : {0u, 2u, 6u}) {
    const TwoAdicCoset d = TwoAdicCoset::create_or_abort(Goldilocks(rng() | 1), k);
    for (int trial = 0; trial < 10; ++trial) {
      const BinomialExtension z{Goldilocks(rng()), Goldilocks(rng())};
      const BinomialExtension u = z * lift(d.shift_inverse());
      BinomialExtension u_n = u;
      // Squaring k times gives u^(2^k), which is u^N for a domain of N points; k = 2 gives u^4.
      for (std::size_t i = 0; i < k; ++i) u_n = u_n * u_n;
      const BinomialExtension vanishing = u_n - BinomialExtension::one();
      EXPECT_EQ(d.vanishing_poly_at_point(z), vanishing);
      const auto s = d.selectors_at_point(z);
      const Goldilocks g_inv = d.subgroup_generator().inverse();
      // The selectors are quotients of the vanishing value, so each is multiplied back by its
      // denominator. The first row sits at u = 1 and the last at u = g^-1, because g^(N-1) = g^-1.
      EXPECT_EQ(s.is_first_row * (u - BinomialExtension::one()), vanishing);
      EXPECT_EQ(s.is_last_row * (u - lift(g_inv)), vanishing);
      EXPECT_EQ(s.is_transition, u - lift(g_inv));
      EXPECT_EQ(s.inv_vanishing * vanishing, BinomialExtension::one());
      // A domain of one point has generator 1, so its first row is also its last, and the
      // transition selector is zero on that row.
      if (k == 0) {
        EXPECT_EQ(s.is_first_row, s.is_last_row);
        EXPECT_EQ(s.is_transition, u - BinomialExtension::one());
      }
      EXPECT_EQ(d.next_point(z), z * lift(d.subgroup_generator()));
    }
  }
}

TEST(TwoAdicCoset, VanishingPolynomialIsZeroExactlyOnTheDomain) {
  const TwoAdicCoset d = TwoAdicCoset::create_or_abort(Goldilocks(7), 4);
  Goldilocks x = d.shift();
  for (std::size_t i = 0; i < d.size(); ++i, x *= d.subgroup_generator())
    EXPECT_EQ(d.vanishing_poly_at_point(lift(x)), BinomialExtension::zero()) << i;
  EXPECT_NE(d.vanishing_poly_at_point(lift(Goldilocks(3))), BinomialExtension::zero());
  // At a point of the domain the vanishing value is zero, so the inverse that the selectors need
  // does not exist and the call aborts.
  EXPECT_DEATH(d.selectors_at_point(lift(d.shift())), "Tried to invert zero");
}

TEST(TwoAdicCoset, RepeatedVanishingValuesWhenTheCosetIsNoLarger) {
  const TwoAdicCoset trace = subgroup_domain_for_height(8);
  const TwoAdicCoset coset = trace.disjoint_domain(3);
  const auto s = trace.selectors_on_coset(coset);
  // Every point is s * h with h^8 = 1, so x^8 - 1 = s^8 - 1 all over the coset and a single
  // inverse serves all eight entries.
  const Goldilocks expected = (coset.shift().exp_u64(8) - Goldilocks::one()).inverse();
  for (const Goldilocks& v : s.inv_vanishing) EXPECT_EQ(v, expected);
}

TEST(TwoAdicCoset, ConstructorsAndTheirRefusals) {
  const TwoAdicCoset one = subgroup_domain_for_height(1);
  EXPECT_EQ(one.log_size(), 0u);
  EXPECT_EQ(one.shift(), Goldilocks::one());
  // 2^32 is the largest subgroup the field offers, so a log size of 32 is accepted and 33 is
  // refused just below.
  EXPECT_EQ(subgroup_domain_for_height(std::size_t{1} << 32).log_size(), 32u);
  EXPECT_FALSE(TwoAdicCoset::create(Goldilocks(5), 33).has_value());
  // The word p is not the integer zero but stands for the zero element, which has no inverse and
  // cannot be a shift.
  EXPECT_FALSE(TwoAdicCoset::create(Goldilocks(Goldilocks::order), 3).has_value());  // p is a zero
  const auto d = TwoAdicCoset::create(Goldilocks(5), 3);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->shift() * d->shift_inverse(), Goldilocks::one());

  const std::vector<std::size_t> heights = {4, 1, 64};
  const auto [a, b] = subgroup_domains_for_heights(heights);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[2].log_size(), 6u);
  const std::vector<TwoAdicCoset> cosets = {*d};
  // Only the log size of the given coset is used: its shift 5 is dropped and the result is the
  // plain subgroup of 8 points.
  EXPECT_EQ(subgroup_domains_for_log_heights(cosets)[0], subgroup_domain_for_height(8));
  // The domain of height 4 has log size 2; with the argument 2 the result has log size 4 and shift
  // 7.
  EXPECT_EQ(quotient_domain(a[0], 2), TwoAdicCoset::create_or_abort(Goldilocks(7), 4));

  EXPECT_DEATH(subgroup_domain_for_height(0), "Not a power of two");
  EXPECT_DEATH(subgroup_domain_for_height(6), "Not a power of two");
  // 2^33 passes the power-of-two check, so the abort comes from the later step that finds no
  // domain of that size.
  EXPECT_DEATH(subgroup_domain_for_height(std::size_t{1} << 33), "unwrap");
  // A coset of 2 points is smaller than the trace domain of 4, which the selectors do not accept.
  EXPECT_DEATH(a[0].selectors_on_coset(a[2].disjoint_domain(1)),
               "assertion failed: coset.log_size\\(\\) >= self.log_size\\(\\)");
}

TEST(TwoAdicCoset, SplitDomainsHoldThePointsOfTheirResidueClass) {
  const TwoAdicCoset d = TwoAdicCoset::create_or_abort(Goldilocks(7), 4);
  EXPECT_EQ(d.split_domains(1), std::vector{d});
  for (std::size_t count : {2u, 4u, 16u}) {
    const auto chunks = d.split_domains(count);
    ASSERT_EQ(chunks.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      Goldilocks chunk_point = chunks[i].shift();
      // Point j of chunk i is point i + j * count of the whole domain: with count = 4, chunk 1
      // holds points 1, 5, 9 and 13.
      for (std::size_t j = 0; j < chunks[i].size(); ++j, chunk_point *= chunks[i].subgroup_generator())
        EXPECT_EQ(chunk_point, d.shift() * d.subgroup_generator().exp_u64(i + j * count)) << count << " " << i;
    }
  }
  EXPECT_DEATH(d.split_domains(3), "Not a power of two");
  // 32 is a power of two but more than the 16 points of the domain, so this abort differs from the
  // one for 3.
  EXPECT_DEATH(d.split_domains(32), "unwrap");

  const QuotientDomainRequest request{subgroup_domain_for_height(8), 3, 1};
  const auto q = quotient_chunk_domains(std::span(&request, 1));
  ASSERT_EQ(q.size(), 1u);
  // The trace domain of 8 points leads to a coset of 16 points with shift 7, split into two chunks
  // of 8.
  EXPECT_EQ(q[0], TwoAdicCoset::create_or_abort(Goldilocks(7), 4).split_domains(2));
}

TEST(TwoAdicCoset, SplitEvaluationsMatchSplitDomains) {
  std::vector<Goldilocks> v;
  for (std::uint64_t i = 0; i < 16; ++i) v.push_back(Goldilocks(i));
  const RowMajorMatrix<Goldilocks> m(v, 2);  // rows (0,1), (2,3), ...
  const auto chunks = TwoAdicCoset::split_evaluations(m, 4);
  ASSERT_EQ(chunks.size(), 4u);
  // The eight rows are dealt out in turn, so chunk 1 of 4 gets rows 1 and 5, with the values 2, 3
  // and 10, 11. This is the same residue rule that split_domains follows for points.
  EXPECT_EQ(chunks[1].values(), RowMajorMatrix<Goldilocks>(
                                    std::vector{Goldilocks(2), Goldilocks(3), Goldilocks(10), Goldilocks(11)}, 2)
                                    .values());
  EXPECT_EQ(chunks[3].height(), 2u);
  EXPECT_DEATH(TwoAdicCoset::split_evaluations(m, 0), "divide by zero");
}

TEST(TwoAdicCoset, PeriodicColumns) {
  std::vector<Goldilocks> v;
  for (std::uint64_t i = 0; i < 12; ++i) v.push_back(Goldilocks(100 + i));
  const RowMajorMatrix<Goldilocks> table(v, 3);  // 4 rows
  // The row index wraps at the table's height: row 7 of a 4-row table is row 3.
  EXPECT_EQ(periodic_row_values(table, 4 + 3, 1, 3), periodic_row_values(table, 3, 1, 3));
  // Row 3 holds 109, 110, 111, and the half-open column range from 1 to 3 leaves out the first.
  EXPECT_EQ(periodic_row_values(table, 3, 1, 3), (std::vector{Goldilocks(110), Goldilocks(111)}));
  const std::vector<Goldilocks> column = {Goldilocks(1), Goldilocks(2)};
  // The length need not be a multiple of the column's, so the last copy may be cut short.
  EXPECT_EQ(repeat_cyclically(column, 5),
            (std::vector{Goldilocks(1), Goldilocks(2), Goldilocks(1), Goldilocks(2), Goldilocks(1)}));

  const TwoAdicCoset trace = TwoAdicCoset::create_or_abort(Goldilocks(3), 5);
  const BinomialExtension z(Goldilocks(9), Goldilocks(4));
  const auto [small, point] = periodic_domain_and_point(trace, 4, z);
  // A trace of 32 rows repeats a period of 4 eight times. Raising to the 8th power maps the trace
  // coset onto a coset of 4 points, so the shift and the point are both raised to 8.
  EXPECT_EQ(small, TwoAdicCoset::create_or_abort(Goldilocks(3).exp_u64(8), 2));
  EXPECT_EQ(point, z.exp_u64(8));
  // An empty table has zero rows, and the row index cannot be reduced modulo zero.
  EXPECT_DEATH(periodic_row_values(RowMajorMatrix<Goldilocks>(std::vector<Goldilocks>{}, 3), 0, 0, 1),
               "remainder with a divisor of zero");
}

}  // namespace
}  // namespace gq::field
