/*
 * Checks the quadratic extension of the Goldilocks field, whose elements are pairs c0 + c1 X with
 * X^2 = 7. Products and sums are compared with a slow 128-bit oracle, powers with repeated
 * multiplication, and inverses by multiplying back. Coefficients may be held as words of p or
 * more, so many cases use such words to show that equality, hashing, ordering and printing go by
 * the reduced value, while a few pin the exact word returned.
 */
#include "field/binomial_extension.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <unordered_set>

#include "field_test_support.h"

namespace gq::field {
namespace {

using test::EdgeRng;
using test::P;
using E = BinomialExtension;

// The words are stored as given, without reduction, which lets a test build a second form of the
// same element, such as P + 5 for 5.
E ext(std::uint64_t a, std::uint64_t b) { return {Goldilocks(a), Goldilocks(b)}; }

// Schoolbook oracle over 128-bit integers: (a0 + a1 X)(b0 + b1 X) with X^2 = 7.
std::pair<std::uint64_t, std::uint64_t> naive_ext_mul(const E& a, const E& b) {
  const std::uint64_t a0 = a.c0.word(), a1 = a.c1.word(), b0 = b.c0.word(), b1 = b.c1.word();
  // X^2 = 7 folds the a1 b1 term back into the constant part. For (2 + 3X)(4 + 5X) this gives 8 +
  // 7 * 15 = 113, and the X part is 10 + 12 = 22.
  const std::uint64_t c0 = test::naive_add(test::naive_mul(a0, b0), test::naive_mul(7, test::naive_mul(a1, b1)));
  const std::uint64_t c1 = test::naive_add(test::naive_mul(a0, b1), test::naive_mul(a1, b0));
  return {c0, c1};
}

TEST(BinomialExtension, KnownProducts) {
  EXPECT_EQ(E::x() * E::x(), ext(7, 0));
  EXPECT_EQ(ext(2, 3) * ext(4, 5), ext(113, 22));
  EXPECT_EQ(E::x().square(), ext(7, 0));
  EXPECT_EQ(E::x().exp_u64(4), ext(49, 0));
  EXPECT_EQ(E::x().exp_u64(0), ext(1, 0));
  const E odd = ext(P + 5, ~0ULL);
  // The exponent is 2^0 = 1, so nothing is squared and the unreduced words must come back
  // untouched.
  const E same = odd.exp_power_of_2(0);
  EXPECT_EQ(same.c0.word(), P + 5);
  EXPECT_EQ(same.c1.word(), ~0ULL);
  // The two full products add up to more than 128 bits, so the carry must not be lost. Each factor
  // is 2^32 - 2 modulo p, and twice its square reduces to the word expected here.
  EXPECT_EQ(sum_of_two_products(Goldilocks(~0ULL), Goldilocks(~0ULL), Goldilocks(~0ULL), Goldilocks(~0ULL)).word(),
            0xFFFFFFF900000007ULL);
  EXPECT_EQ(*E::basis(0), E::one());
  EXPECT_EQ(*E::basis(1), E::x());
  EXPECT_FALSE(E::basis(2).has_value());
  EXPECT_EQ(E(Goldilocks(9)), ext(9, 0));
}

TEST(BinomialExtension, ArithmeticAgreesWithNaiveOracle) {
  EdgeRng rng(0xE1E10001);
  for (int i = 0; i < 50000; ++i) {
    const E a = rng.ext(), b = rng.ext();
    const Goldilocks s = rng.element();
    SCOPED_TRACE(testing::Message() << a << " " << b);
    const auto [m0, m1] = naive_ext_mul(a, b);
    ASSERT_EQ(a * b, ext(m0, m1));
    const auto [s0, s1] = naive_ext_mul(a, a);
    ASSERT_EQ(a.square(), ext(s0, s1));
    ASSERT_EQ(a + b, ext(test::naive_add(a.c0.word(), b.c0.word()), test::naive_add(a.c1.word(), b.c1.word())));
    ASSERT_EQ(a - b, ext(test::naive_sub(a.c0.word(), b.c0.word()), test::naive_sub(a.c1.word(), b.c1.word())));
    ASSERT_EQ(-a, E::zero() - a);
    ASSERT_EQ(a * s, ext(test::naive_mul(a.c0.word(), s.word()), test::naive_mul(a.c1.word(), s.word())));
    ASSERT_EQ(a + s, a + E(s));
    ASSERT_EQ(s - a, E(s) - a);
    // The argument counts squarings: 3 of them give the power 2^3 = 8, hence eight factors.
    ASSERT_EQ(a.exp_power_of_2(3), a * a * a * a * a * a * a * a);
  }
}

TEST(BinomialExtension, PowersAgreeWithRepeatedMultiplication) {
  EdgeRng rng(0xE1E10002);
  for (int i = 0; i < 200; ++i) {
    const E a = rng.ext();
    E expected = E::one();
    for (std::uint64_t e = 0; e < 40; ++e) {
      ASSERT_EQ(a.exp_u64(e), expected) << e;
      // Multiplying after the check keeps expected equal to a^e at the top of each pass, starting
      // from a^0 = 1, which must hold for a = 0 too.
      expected *= a;
    }
  }
  // The multiplicative group has order p^2 - 1.
  const E a = ext(3, 11);
  // p^2 - 1 does not fit in 64 bits, so the power is taken in two steps, as (p - 1)(p + 1).
  EXPECT_EQ(a.exp_u64(P - 1).exp_u64(P + 1), E::one());
}

TEST(BinomialExtension, Inverse) {
  EXPECT_FALSE(E::zero().try_inverse().has_value());
  EXPECT_FALSE(ext(P, P).try_inverse().has_value());
  // X * X = 7, so the inverse of X is X / 7. The constant is the inverse of 7: seven times it is p
  // + 1.
  EXPECT_EQ(*E::x().try_inverse(), ext(0, 0x249249246DB6DB6EULL));
  const E one_inv = *E::one().try_inverse();
  // Pins the words themselves: the inverse of one comes back as p + 1 and p, not as 1 and 0.
  // Callers that need reduced words must ask for the canonical form.
  EXPECT_EQ(one_inv.c0.word(), P + 1);
  EXPECT_EQ(one_inv.c1.word(), P);
  const E u = ext(1, 1);
  const E prod = u * u.inverse();
  EXPECT_EQ(prod.c0.as_canonical_u64(), 1u);
  EXPECT_EQ(prod.c1.as_canonical_u64(), 0u);
  EdgeRng rng(0xE1E10003);
  for (int i = 0; i < 20000; ++i) {
    const E a = rng.ext();
    if (a.is_zero()) continue;
    ASSERT_EQ(a * a.inverse(), E::one()) << a;
  }
}

TEST(BinomialExtension, CanonicalEqualityHashingAndOrder) {
  EXPECT_EQ(ext(P + 1, 3), ext(1, P + 3));
  EXPECT_NE(ext(1, 3), ext(3, 1));
  EXPECT_TRUE(ext(P, 0).is_zero());
  EXPECT_FALSE(ext(0, 1).is_zero());
  // The first two are the same element in different words, so the set keeps two of the three only
  // if the hash agrees with equality.
  std::unordered_set<E> set{ext(P + 1, 3), ext(1, P + 3), ext(1, 4)};
  EXPECT_EQ(set.size(), 2u);
  std::map<E, int> map{{ext(P + 2, 0), 1}, {ext(1, 9), 2}};
  EXPECT_EQ(map.begin()->second, 2);
  // The key was stored as (P + 2, 0), so this lookup succeeds only if the order compares reduced
  // values in both coefficients.
  EXPECT_TRUE(map.contains(ext(2, P)));
}

TEST(BinomialExtension, BasisSumAndLayout) {
  const std::vector<E> v = {ext(3, 4), ext(5, 6), ext(7, 8)};
  const E acc = ext(10, 20);
  EXPECT_EQ(ext_from_basis_sum(acc, v, 0, 0), acc);
  // The last two arguments are a start and an end, not a start and a count: 1, 1 is an empty range
  // and leaves acc alone.
  EXPECT_EQ(ext_from_basis_sum(acc, v, 1, 1), acc);
  // acc + v0 + X v1.
  EXPECT_EQ(ext_from_basis_sum(acc, v, 0, 2), acc + v[0] + E::x() * v[1]);
  // The power of X follows the index in v and not the distance from the start, so beginning at 1
  // still multiplies v[1] by X.
  EXPECT_EQ(ext_from_basis_sum(E::zero(), v, 1, 2), E::x() * v[1]);

  EXPECT_EQ(flatten_ext_row(v), (std::vector<Goldilocks>{Goldilocks(3), Goldilocks(4), Goldilocks(5), Goldilocks(6),
                                                          Goldilocks(7), Goldilocks(8)}));
  EXPECT_TRUE(collect_row_elements({}).empty());
  const auto groups = regroup_base_pairs_into_ext(
      {{}, {Goldilocks(1), Goldilocks(2)}, {Goldilocks(3), Goldilocks(4), Goldilocks(5), Goldilocks(6)}});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_TRUE(groups[0].empty());
  EXPECT_EQ(groups[1], (std::vector<E>{ext(1, 2)}));
  EXPECT_EQ(groups[2], (std::vector<E>{ext(3, 4), ext(5, 6)}));
}

TEST(BinomialExtension, Formatting) {
  EXPECT_EQ(fmt::format("{}", ext(P + 1, 2)), "[1, 2]");
  EXPECT_EQ(fmt::format("{:x}", ext(255, 16)), "[ff, 10]");
  EXPECT_EQ(fmt::format("{:#X}", ext(255, P + 16)), "[0xFF, 0x10]");
  EXPECT_EQ(testing::PrintToString(ext(3, P + 4)), "[3, 4]");
}

TEST(BinomialExtensionDeathTest, Aborts) {
  EXPECT_DEATH(E::zero().inverse(), "Tried to invert zero");
  EXPECT_DEATH(ext(P, 0).inverse(), "Tried to invert zero");
  const std::vector<E> v(3);
  // The vector has three elements, so the range itself fits; it is the basis that ends after index
  // 1, and asking it for index 2 yields nothing to unwrap.
  EXPECT_DEATH(ext_from_basis_sum(E::zero(), v, 0, 3), "called `Option::unwrap\\(\\)` on a `None` value");
  // Death messages are matched as regular expressions, so the brackets and the full stop are
  // escaped.
  EXPECT_DEATH(regroup_base_pairs_into_ext({{Goldilocks(1), Goldilocks(2), Goldilocks(3)}}),
               "Vector length \\(got 3\\) must be a multiple of the extension field dimension \\(2\\)\\.");
}

}  // namespace
}  // namespace gq::field
