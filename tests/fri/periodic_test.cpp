/*
 * Checks the periodic column table on a coset and the evaluation at a single point against a slow
 * reference that interpolates each column directly. The table tests walk the whole evaluation
 * domain and reduce the row index modulo the table height, so they check the values and the cyclic
 * reading together. The point tests feed the same reference with random extension points, then use
 * trace points, where the answer is a column entry. Malformed columns and domain sizes are
 * expected to abort with a specific message.
 */
#include "fri/periodic.h"

#include <gtest/gtest.h>

#include "field/log2.h"
#include "fri_test_support.h"

namespace gq::fri {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using test::Rng;

// c(x) = q(x^(n/P)) with q the polynomial of degree below P through v on <w_P>, by the naive
// inverse transform q_k = (1/P) sum_i v_i w^(-ik).
BinomialExtension naive_periodic(const std::vector<Goldilocks>& v, std::size_t n, const BinomialExtension& x) {
  // The length of v must be a power of two that divides n: w_P has to exist, and n / p below would
  // otherwise truncate.
  const std::size_t p = v.size();
  const Goldilocks w_inv = Goldilocks::two_adic_generator(field::log2_strict(p)).inverse();
  const Goldilocks p_inv = Goldilocks(p).inverse();
  std::vector<BinomialExtension> q(p, BinomialExtension::zero());
  for (std::size_t k = 0; k < p; ++k) {
    Goldilocks acc = Goldilocks::zero();
    for (std::size_t i = 0; i < p; ++i) acc += v[i] * w_inv.exp_u64(i * k);
    q[k] = BinomialExtension(acc * p_inv);
  }
  // Raising to n/P folds the trace domain onto <w_P>, which makes the column repeat. For n = 8 and
  // P = 4, x = w_8^5 gives w_8^10 = w_4, the same as x = w_8, so both rows read v[1].
  return test::naive_eval(q, x.exp_u64(n / p));
}

TEST(PeriodicColumnsLde, NoColumnsGiveTheEmptyTable) {
  const auto table = periodic_columns_lde({}, 10, Goldilocks::generator(), 12);
  EXPECT_EQ(table.width(), 0u);
  EXPECT_EQ(table.height(), 0u);
}

// One column [a, b] on 8 trace rows, quotient domain 7 * <w_16>: a table of 4 rows that the
// quotient reads cyclically.
TEST(PeriodicColumnsLde, TwoValuesOnAQuotientOfSixteen) {
  const Goldilocks a(11), b(29);
  const std::vector<std::vector<Goldilocks>> columns = {{a, b}};
  const auto table = periodic_columns_lde(columns, 3, Goldilocks::generator(), 4);
  ASSERT_EQ(table.width(), 1u);
  ASSERT_EQ(table.height(), 4u);
  // c(X) = q(X^4) with q(Y) = (a + b)/2 + (a - b)/2 * Y.
  const Goldilocks w16 = Goldilocks::two_adic_generator(4);
  for (std::size_t i = 0; i < 16; ++i) {
    // w16^4 has order 4, so y takes only four values: rows 1 and 5 agree because w16^20 = w16^4.
    // This is why i % 4 suffices below.
    const Goldilocks y = (Goldilocks::generator() * w16.exp_u64(i)).exp_u64(4);
    // q(1) = a and q(-1) = b: here the coefficients are 20 and -9, giving 11 and 29.
    const Goldilocks expected = (a + b).halve() + (a - b).halve() * y;
    EXPECT_EQ(table.get(i % 4, 0), expected) << "quotient row " << i;
  }
  const auto via_domains = evaluate_periodic_columns_on_lde(
      columns, field::subgroup_domain_for_height(8), field::subgroup_domain_for_height(8).disjoint_domain(4));
  EXPECT_EQ(via_domains.values(), table.values());
}

// Periods 2 and 4 together: the shorter one is repeated to 4 before its extension.
TEST(PeriodicColumnsLde, MixedPeriodsAgainstTheNaiveColumnPolynomials) {
  Rng rng(400);
  const std::vector<std::vector<Goldilocks>> columns = {rng.elements(2), rng.elements(4), rng.elements(1)};
  const Goldilocks shift(5);
  const auto table = periodic_columns_lde(columns, 3, shift, 5);
  ASSERT_EQ(table.width(), 3u);
  // Longest period 4 times the blowup 32 / 8 gives 16 rows. The column of period 1 is constant
  // over them, and the one of period 2 repeats after 8.
  ASSERT_EQ(table.height(), 16u);
  const Goldilocks w32 = Goldilocks::two_adic_generator(5);
  for (std::size_t i = 0; i < 32; ++i) {
    const BinomialExtension x(shift * w32.exp_u64(i));
    for (std::size_t c = 0; c < columns.size(); ++c)
      EXPECT_EQ(BinomialExtension(table.get(i % 16, c)), naive_periodic(columns[c], 8, x)) << i << " " << c;
  }
}

TEST(PeriodicColumnsLde, MalformedDeclarationsAbort) {
  const Goldilocks s = Goldilocks::generator();
  const std::vector<std::vector<Goldilocks>> three = {std::vector<Goldilocks>(3)};
  // One column of length zero, which must abort, unlike the empty list of columns, which gives an
  // empty table.
  const std::vector<std::vector<Goldilocks>> none = {{}};
  // 16 is a power of two, so this column passes the length check and fails only against the 8
  // trace rows.
  const std::vector<std::vector<Goldilocks>> long_one = {std::vector<Goldilocks>(16)};
  const std::vector<std::vector<Goldilocks>> fine = {std::vector<Goldilocks>(2)};
  EXPECT_DEATH(periodic_columns_lde(three, 3, s, 4), "periodic column length must be a non-zero power of 2, got 3");
  EXPECT_DEATH(periodic_columns_lde(none, 3, s, 4), "periodic column length must be a non-zero power of 2, got 0");
  EXPECT_DEATH(periodic_columns_lde(long_one, 3, s, 4),
               "trace domain size \\(8\\) must be divisible by periodic column length \\(16\\)");
  EXPECT_DEATH(periodic_columns_lde(fine, 3, s, 2), "LDE domain size \\(4\\) must be >= trace domain size \\(8\\)");
}

TEST(PeriodicColumnAtPoint, MatchesTheColumnPolynomial) {
  Rng rng(401);
  const field::TwoAdicCoset trace = field::subgroup_domain_for_height(16);
  // The range runs from a constant column (p = 1) to one as long as the trace (p = 16), where the
  // exponent n/P is 1.
  for (std::size_t p : {1, 2, 4, 16}) {
    const std::vector<Goldilocks> v = rng.elements(p);
    const BinomialExtension z = rng.ext();
    EXPECT_EQ(periodic_column_at_point(trace, v, z), naive_periodic(v, 16, z)) << "period " << p;
  }
}

// A point whose (n/P)-th power is the coset point w_P^i gives exactly v[i].
TEST(PeriodicColumnAtPoint, OnACosetPointGivesTheTableEntry) {
  const std::vector<Goldilocks> v = {Goldilocks(3), Goldilocks(1), Goldilocks(4), Goldilocks(1)};
  const field::TwoAdicCoset trace = field::subgroup_domain_for_height(8);
  const Goldilocks w8 = Goldilocks::two_adic_generator(3);
  // For r = 6, w8^12 = w8^4 = w_4^2, so the expected entry is v[2] = 4. A barycentric formula
  // would have a zero denominator at such points, a case random extension points practically never
  // reach.
  for (std::size_t r = 0; r < 8; ++r)
    EXPECT_EQ(periodic_column_at_point(trace, v, BinomialExtension(w8.exp_u64(r))), BinomialExtension(v[r % 4]))
        << "row " << r;
}

}  // namespace
}  // namespace gq::fri
