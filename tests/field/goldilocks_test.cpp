/*
 * Pins down arithmetic in the field of order P = 2^64 - 2^32 + 1, where an element is held in a
 * 64-bit word that may lie at or above P, so P and P + 1 also spell 0 and 1. Some tests fix exact
 * words through word(), others compare values through as_canonical_u64() or ==, and the random
 * ones hold the operations to the naive helpers of the test support header. The tests share no
 * state and can run in any order.
 */
#include "field/goldilocks.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <unordered_set>

#include "field/errors.h"
#include "field_test_support.h"

namespace gq::field {
namespace {

using test::EdgeRng;
using test::P;

TEST(Goldilocks, CanonicalFormAndEquality) {
  struct Case {
    std::uint64_t word, canonical;
  };
  // Words from P up lose P once: 2^64 - 1 less P is 0xFFFFFFFE, so one subtraction covers the
  // whole 64-bit range.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{P - 1, P - 1}, Case{P, 0}, Case{P + 1, 1},
                       Case{~0ULL, 0xFFFFFFFEULL}}) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Goldilocks(c.word).as_canonical_u64(), c.canonical);
    EXPECT_EQ(Goldilocks(c.word), Goldilocks(c.canonical));
    EXPECT_EQ(Goldilocks(c.word).word(), c.word);
  }
  EXPECT_TRUE(Goldilocks(P).is_zero());
  EXPECT_TRUE(Goldilocks(0).is_zero());
  EXPECT_FALSE(Goldilocks(1).is_zero());
  EXPECT_NE(Goldilocks(1), Goldilocks(2));

  // Hashing and map keys see canonical values.
  std::unordered_set<Goldilocks> set{Goldilocks(0), Goldilocks(P), Goldilocks(1), Goldilocks(P + 1)};
  EXPECT_EQ(set.size(), 2u);
  std::map<Goldilocks, int> map;
  map[Goldilocks(P + 5)] = 1;
  map[Goldilocks(5)] += 1;
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second, 2);
  // The larger word is the smaller element here: P + 1 orders as 1.
  EXPECT_LT(Goldilocks(P + 1), Goldilocks(2));
}

TEST(Goldilocks, Constants) {
  EXPECT_EQ(Goldilocks::order, 0xFFFFFFFF00000001ULL);
  EXPECT_EQ(Goldilocks::TWO_ADICITY, 32u);
  EXPECT_EQ(Goldilocks::neg_one().word(), 0xFFFFFFFF00000000ULL);
  EXPECT_EQ(Goldilocks::one_half().word(), 0x7FFFFFFF80000001ULL);
  EXPECT_EQ(Goldilocks::generator().word(), 7u);
  EXPECT_EQ((Goldilocks::one_half() * Goldilocks::two()).as_canonical_u64(), 1u);
  // 2^96 = -1, 2^128 = 0xFFFFFFFE00000001, 2^192 = 1, 2^66 * 2^126 = 1.
  EXPECT_EQ(Goldilocks(2).exp_u64(96), Goldilocks::neg_one());
  // In the field 2^64 = 2^32 - 1, and 2^128 = 2^96 * 2^32 = -2^32, which is P - 2^32.
  EXPECT_EQ(Goldilocks(2).exp_u64(128).as_canonical_u64(), 0xFFFFFFFE00000001ULL);
  EXPECT_EQ(Goldilocks(2).exp_u64(192).as_canonical_u64(), 1u);
  // 0x3FFFFFFFC is 4 (2^32 - 1), the reduced form of 2^66.
  EXPECT_EQ(Goldilocks(0x3FFFFFFFCULL) * Goldilocks(2).exp_u64(126), Goldilocks::one());
  // 7 generates the whole group: 7^((p-1)/q) != 1 for every prime q of p - 1, and 7 is a non-residue.
  for (std::uint64_t q : {2ULL, 3ULL, 5ULL, 17ULL, 257ULL, 65537ULL}) {
    SCOPED_TRACE(q);
    // P - 1 = 2^32 * 3 * 5 * 17 * 257 * 65537, so an element of smaller order would give 1 for at
    // least one of these primes.
    EXPECT_NE(Goldilocks(7).exp_u64((P - 1) / q), Goldilocks::one());
  }
  EXPECT_EQ(Goldilocks(7).exp_u64((P - 1) / 2), Goldilocks::neg_one());
  EXPECT_EQ(Goldilocks::from_i64(-1), Goldilocks::neg_one());
  EXPECT_EQ(Goldilocks::from_i64(-7).word(), P - 7);
  EXPECT_EQ(Goldilocks::from_i64(5).word(), 5u);
  EXPECT_EQ(Goldilocks::from_i64(INT64_MIN).word(), P - (1ULL << 63));
}

// These pin words, not just values: a change that returns another representative of the same
// element fails here, and the packed lane tests compare words with these scalar operations.
TEST(Goldilocks, WordResultsOfEdgeOperations) {
  const Goldilocks max(~0ULL);
  // The sum wraps twice: 2^65 - 2 leaves 2^64 - 2, adding 2^32 - 1 for the lost 2^64 wraps to 2^32
  // - 3, and a second 2^32 - 1 gives 0x1FFFFFFFC.
  EXPECT_EQ((max + max).word(), 0x1FFFFFFFCULL);
  EXPECT_EQ((Goldilocks(0) - max).word(), 0xFFFFFFFE00000003ULL);
  EXPECT_EQ((max * max).word(), 0xFFFFFFFC00000004ULL);
  EXPECT_EQ(reduce128(~static_cast<u128>(0)).word(), 0xFFFFFFFE00000000ULL);
  // Negating zero gives the word P, the second spelling of zero, so is_zero() must accept it.
  EXPECT_EQ((-Goldilocks(0)).word(), P);
  EXPECT_TRUE((-Goldilocks(0)).is_zero());
  EXPECT_EQ((-Goldilocks(P + 3)).word(), P - 3);
  EXPECT_EQ(Goldilocks(0).exp_u64(0), Goldilocks::one());
  // An odd word halves to its shifted half plus the field's one half: 5 gives 2 + (P + 1) / 2.
  EXPECT_EQ(Goldilocks(5).halve().word(), 2 + 0x7FFFFFFF80000001ULL);
}

TEST(Goldilocks, ArithmeticAgreesWithNaiveOracle) {
  EdgeRng rng(0x5EED0001);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t a = rng.word(), b = rng.word();
    SCOPED_TRACE(testing::Message() << "a=" << a << " b=" << b);
    const Goldilocks x(a), y(b);
    ASSERT_EQ((x + y).as_canonical_u64(), test::naive_add(a, b));
    ASSERT_EQ((x - y).as_canonical_u64(), test::naive_sub(a, b));
    ASSERT_EQ((x * y).as_canonical_u64(), test::naive_mul(a, b));
    ASSERT_EQ((-x).as_canonical_u64(), test::naive_sub(0, a));
    ASSERT_EQ(x.doubled().as_canonical_u64(), test::naive_add(a, a));
    ASSERT_EQ(x.square().as_canonical_u64(), test::naive_mul(a, a));
    ASSERT_EQ((x.halve() + x.halve()), x);
    // With a as the high 64 bits and b as the low, the reduction meets more than products of two
    // words.
    const unsigned __int128 wide = (static_cast<unsigned __int128>(a) << 64) | b;
    ASSERT_EQ(reduce128(wide).as_canonical_u64(), static_cast<std::uint64_t>(wide % P));
  }
}

TEST(Goldilocks, PowersAgreeWithNaiveOracle) {
  EdgeRng rng(0x5EED0002);
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t a = rng.word(), e = rng.word();
    SCOPED_TRACE(testing::Message() << "a=" << a << " e=" << e);
    ASSERT_EQ(Goldilocks(a).exp_u64(e).as_canonical_u64(), test::naive_pow(a, e));
    // x^(2^k) = x^(2^k mod (p - 1)) for non-zero x.
    const std::size_t k = e % 70;
    std::uint64_t reduced = 1;
    // Doubling k times modulo P - 1 builds the exponent, since 2^k outgrows 64 bits once k reaches
    // 64. The product needs 128 bits: 2^63 doubles to 2^64, which leaves 2^32.
    for (std::size_t j = 0; j < k; ++j) reduced = static_cast<std::uint64_t>((static_cast<unsigned __int128>(reduced) * 2) % (P - 1));
    // Exponents reduce modulo P - 1 only for non-zero x, so both words of zero are answered
    // directly.
    const std::uint64_t expected = a % P == 0 ? 0 : test::naive_pow(a, reduced);
    ASSERT_EQ(Goldilocks(a).exp_power_of_2(k).as_canonical_u64(), expected);
  }
}

TEST(Goldilocks, InverseKnownWords) {
  struct Case {
    std::uint64_t x, inverse_word;
  };
  // The representative is fixed too: the inverse of 1 comes back as P + 1. For 7, the product 7 *
  // 0x249249246DB6DB6E is exactly P + 1, hence 1.
  for (const Case c : {Case{1, P + 1}, Case{2, 0x7FFFFFFF80000001ULL}, Case{7, 0x249249246DB6DB6EULL},
                       Case{P - 1, P - 1}, Case{~0ULL, 0xAAAAAAA9AAAAAAABULL}}) {
    SCOPED_TRACE(c.x);
    const auto inv = Goldilocks(c.x).try_inverse();
    ASSERT_TRUE(inv.has_value());
    EXPECT_EQ(inv->word(), c.inverse_word);
  }
  EXPECT_FALSE(Goldilocks(0).try_inverse().has_value());
  EXPECT_FALSE(Goldilocks(P).try_inverse().has_value());
  EXPECT_EQ(*Goldilocks(P + 1).try_inverse(), Goldilocks::one());
}

TEST(Goldilocks, InverseAgreesWithFermat) {
  EdgeRng rng(0x5EED0003);
  for (int i = 0; i < 20000; ++i) {
    const Goldilocks x = rng.nonzero();
    SCOPED_TRACE(x.word());
    const Goldilocks inv = x.inverse();
    // By Fermat x^(P - 1) = 1, so x^(P - 2) is the inverse.
    ASSERT_EQ(inv.as_canonical_u64(), test::naive_pow(x.word(), P - 2));
    ASSERT_EQ(x * inv, Goldilocks::one());
  }
}

TEST(Goldilocks, TwoAdicGenerators) {
  struct Case {
    std::size_t bits;
    std::uint64_t word;
  };
  // Some entries can be checked by hand: 2 has order 192, so 2^48 has order 4 and 2^39 has order
  // 64, the entries for 2 and 6 bits.
  for (const Case c : {Case{0, 1}, Case{1, 0xFFFFFFFF00000000ULL}, Case{2, 0x0001000000000000ULL},
                       Case{3, 0xFFFFFFFEFF000001ULL}, Case{4, 0xEFFFFFFF00000001ULL},
                       Case{5, 0x00003FFFFFFFC000ULL}, Case{6, 0x0000008000000000ULL},
                       Case{7, 0xF80007FF08000001ULL}, Case{8, 0xBF79143CE60CA966ULL},
                       Case{31, 0x400A7F755588E659ULL}, Case{32, 0x185629DCDA58878CULL}}) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(Goldilocks::two_adic_generator(c.bits).word(), c.word);
  }
  for (std::size_t k = 0; k <= 32; ++k) {
    SCOPED_TRACE(k);
    const Goldilocks g = Goldilocks::two_adic_generator(k);
    EXPECT_LT(g.word(), P);
    EXPECT_EQ(g, Goldilocks(7).exp_u64((P - 1) >> k));
    EXPECT_EQ(g.exp_power_of_2(k), Goldilocks::one());
    if (k > 0) {
      // Being -1 one squaring before reaching 1 shows that the order is exactly 2^k, not a proper
      // divisor of it.
      EXPECT_EQ(g.exp_power_of_2(k - 1), Goldilocks::neg_one());
      EXPECT_EQ(g.square(), Goldilocks::two_adic_generator(k - 1));
    }
  }
}

TEST(Goldilocks, DotProductAgreesWithSumOfProducts) {
  EdgeRng rng(0x5EED0004);
  // Lengths on and beside multiples of eight reach full blocks, remainders and the empty sum,
  // which must be zero.
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 100u}) {
    SCOPED_TRACE(n);
    const auto a = rng.elements(n), b = rng.elements(n);
    Goldilocks expected = Goldilocks::zero();
    for (std::size_t i = 0; i < n; ++i) expected += a[i] * b[i];
    EXPECT_EQ(Goldilocks::dot_product(a, b), expected);
  }
  // Eight products of (2^64 - 1)^2: the block sum carries seven times.
  const std::vector<Goldilocks> max(8, Goldilocks(~0ULL));
  // 2^64 - 1 is 2^32 - 2, whose square is 3 - 3 * 2^32; eight of them make 24 - 24 * 2^32, and
  // adding P gives this word.
  EXPECT_EQ(Goldilocks::dot_product(max, max).as_canonical_u64(), 0xFFFFFFE700000019ULL);
}

TEST(Goldilocks, Serialisation) {
  EXPECT_EQ(Goldilocks::from_canonical_u64(0xFFFFFFFF00000000ULL)->word(), 0xFFFFFFFF00000000ULL);
  EXPECT_EQ(Goldilocks::from_canonical_u64(0)->word(), 0u);
  // Unlike the constructor, from_canonical_u64 refuses words from P up, so an element has one
  // accepted encoding.
  for (std::uint64_t bad : {P, P + 1, ~std::uint64_t{0}}) {
    const auto r = Goldilocks::from_canonical_u64(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(error_message(r.error()), "Goldilocks value is out of range");
  }
}

TEST(Goldilocks, Formatting) {
  // The canonical value as an unsigned integer; the alternate prefix is "0x" in both hex cases.
  struct Case {
    const char* spec;
    std::uint64_t word;
    const char* text;
  };
  // Before an alignment sign '#' is the fill, so {:#>6X} pads FF without a prefix; after it, '#'
  // asks for 0x. The width counts the prefix: {:#010X} gives 0x and eight digits. An explicit 0>
  // fill goes before the prefix, the 0 flag after it.
  for (const Case c : {Case{"{}", P + 10, "10"}, Case{"{:x}", 255, "ff"}, Case{"{:X}", 255, "FF"},
                       Case{"{:#x}", 255, "0xff"}, Case{"{:#X}", 255, "0xFF"}, Case{"{:#x}", ~0ULL, "0xfffffffe"},
                       Case{"{:#X}", P + 0xAB, "0xAB"}, Case{"{:#010X}", 255, "0x000000FF"},
                       Case{"{:>#8X}", 255, "    0xFF"}, Case{"{:0>#8X}", 255, "00000xFF"},
                       Case{"{:#<#7X}", 255, "0xFF###"}, Case{"{:#>6X}", 255, "####FF"},
                       Case{"{:>5}", 42, "   42"}, Case{"{:08}", 42, "00000042"}}) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(fmt::format(fmt::runtime(c.spec), Goldilocks(c.word)), c.text);
  }
  EXPECT_EQ(fmt::format("{:#{}X}", Goldilocks(255), 6), "  0xFF");
  EXPECT_EQ(fmt::format("{}", GoldilocksFieldId{}), "Goldilocks");
  EXPECT_EQ(testing::PrintToString(Goldilocks(P + 3)), "3");
}

// Each statement runs in a child process that must die with error output matching the pattern.
TEST(GoldilocksDeathTest, Aborts) {
  EXPECT_DEATH(Goldilocks::two_adic_generator(33), "assertion failed: bits <= Self::TWO_ADICITY");
  EXPECT_DEATH(Goldilocks(P).inverse(), "Tried to invert zero");
  EXPECT_DEATH(Goldilocks(0).inverse(), "Tried to invert zero");
  const std::vector<Goldilocks> a(3), b(4);
  EXPECT_DEATH(Goldilocks::dot_product(a, b), "assertion `left == right` failed\n  left: 3\n right: 4");
}

}  // namespace
}  // namespace gq::field
