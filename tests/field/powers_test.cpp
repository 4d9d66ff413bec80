/*
 * Checks sequences of the form start * base^i, both collected into a vector and walked by
 * iteration. Collected base-field values are compared with direct exponentiation and extension
 * values with a running product. A second test compares the raw words from one worker with those
 * from the default pool.
 */
#include "field/powers.h"

#include <gtest/gtest.h>

#include "field_test_support.h"
#include "platform/pool.h"

namespace gq::field {
namespace {

using test::EdgeRng;

TEST(Powers, CollectMatchesDefinitionAcrossRegimes) {
  EdgeRng rng(0x90E0001);
  for (std::size_t n : {0u, 1u, 2u, 15u, 16u, 1023u, 1024u, 1025u, 4097u, 10000u}) {
    SCOPED_TRACE(n);
    const Goldilocks base = rng.element(), start = rng.element();
    const auto got = collect_powers(base, start, n);
    ASSERT_EQ(got.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], start * base.exp_u64(i)) << i;

    const BinomialExtension eb = rng.ext(), es = rng.ext();
    const auto ext = collect_powers_ext(eb, es, n);
    ASSERT_EQ(ext.size(), n);
    // One multiplication per index keeps expected equal to es * eb^i, so index 0 must hold es
    // itself.
    BinomialExtension expected = es;
    for (std::size_t i = 0; i < n; ++i, expected *= eb) ASSERT_EQ(ext[i], expected) << i;
  }
  // Base 0: [current, 0, 0, ...].
  const auto zeros = collect_powers(Goldilocks(0), Goldilocks(5), 2000);
  EXPECT_EQ(zeros[0], Goldilocks(5));
  for (std::size_t i = 1; i < zeros.size(); ++i) ASSERT_TRUE(zeros[i].is_zero());
}

TEST(Powers, SameWordsWithOneWorkerAndMany) {
  const Goldilocks base(0x123456789ULL), start(test::P + 3);
  const auto many = collect_powers(base, start, 100000);
  // The limit lasts until the end of the block below, so the vector is declared outside to outlive
  // it.
  std::vector<Goldilocks> one;
  {
    platform::ScopedParallelismLimit limit(1);
    one = collect_powers(base, start, 100000);
  }
  ASSERT_EQ(many.size(), one.size());
  for (std::size_t i = 0; i < many.size(); ++i) ASSERT_EQ(many[i].word(), one[i].word()) << i;
}

TEST(Powers, IterationAndPackedExtPowers) {
  const BinomialExtension x{Goldilocks(3), Goldilocks(4)};
  std::vector<BinomialExtension> seen;
  for (const BinomialExtension& v : packed_ext_powers(x, 3)) seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<BinomialExtension>{BinomialExtension::one(), x, x * x}));
  int count = 0;
  // A count of 0 must give an empty range, not the start value.
  for ([[maybe_unused]] Goldilocks v : Powers<Goldilocks>::of(Goldilocks(2), 0)) ++count;
  EXPECT_EQ(count, 0);
  std::vector<Goldilocks> twos;
  // Base 2, start 3, count 4: 3, then 6, 12, 24.
  for (Goldilocks v : Powers<Goldilocks>{Goldilocks(2), Goldilocks(3), 4}) twos.push_back(v);
  EXPECT_EQ(twos, (std::vector<Goldilocks>{Goldilocks(3), Goldilocks(6), Goldilocks(12), Goldilocks(24)}));
}

}  // namespace
}  // namespace gq::field
