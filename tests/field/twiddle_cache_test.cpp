/*
 * Checks the twiddle tables used by the transforms, first as plain functions of a log size, then
 * through a cache that grows on demand. The small tables are compared with hand-written powers of
 * the generator. The cached inverse tables go through expect_inverse_table, which needs only a
 * table and its log size, so it serves whole tables and tails cut from larger ones alike. The
 * threaded tests share one cache or map between workers and look at the results after joining
 * them.
 */
#include "field/twiddle_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "field/bit_reverse.h"
#include "field/simple_dit_dft.h"
#include "field_test_support.h"

namespace gq::field {
namespace {

using test::g;

// Inverse vector i of a small-batch table of log size L, back in natural order, must be
// u^0, u^-1, ..., u^-(m-1) with u = w_L^(2^i) = w_(L-i) and m = 2^(L-1-i).
void expect_inverse_table(const std::vector<std::vector<Goldilocks>>& table, std::size_t log_size) {
  ASSERT_EQ(table.size(), log_size);
  for (std::size_t i = 0; i < log_size; ++i) {
    SCOPED_TRACE(i);
    std::vector<Goldilocks> v = table[i];
    reverse_slice_index_bits(std::span<Goldilocks>(v));
    const Goldilocks u = Goldilocks::two_adic_generator(log_size - i);
    ASSERT_EQ(v.size(), std::size_t{1} << (log_size - 1 - i));
    Goldilocks power = Goldilocks::one();  // u^j, walked upward
    // Multiplying by u^j and expecting one shows that v[j] is u^-j without computing an inverse.
    for (std::size_t j = 0; j < v.size(); ++j, power *= u) ASSERT_EQ(v[j] * power, Goldilocks::one()) << j;
  }
}

TEST(Twiddles, TablesOfSmallSizes) {
  EXPECT_TRUE(twiddles_for_log_size(0).natural.empty());
  EXPECT_TRUE(twiddles_for_log_size(0).bit_reversed.empty());
  EXPECT_TRUE(coset_twiddles_for_log_size(0, g(7)).empty());
  EXPECT_EQ(twiddles_for_log_size(1).natural, std::vector<Goldilocks>{g(1)});
  EXPECT_EQ(twiddles_for_log_size(1).bit_reversed, std::vector<Goldilocks>{g(1)});
  // With one layer there is a single twiddle w^0 = 1, so the table holds just the shift.
  EXPECT_EQ(coset_twiddles_for_log_size(1, g(5)), CosetTwiddles{{g(5)}});

  const Goldilocks w = Goldilocks::two_adic_generator(3);
  const TwiddlePair p = twiddles_for_log_size(3);
  EXPECT_EQ(p.natural, (std::vector<Goldilocks>{g(1), w, w * w, w * w * w}));
  // Reversing two-bit indices swaps 1 (01) and 2 (10) and leaves 0 and 3 in place, so w and w^2
  // trade places.
  EXPECT_EQ(p.bit_reversed, (std::vector<Goldilocks>{g(1), w * w, w, w * w * w}));
  EXPECT_EQ(natural_twiddles_for_log_size(3), p.natural);
  const TwiddlePair q = inverse_twiddles_for_log_size(3);
  for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(q.natural[j] * p.natural[j], Goldilocks::one());

  const Goldilocks s = g(11);
  const CosetTwiddles c = coset_twiddles_for_log_size(3, s);
  ASSERT_EQ(c.size(), 3u);
  // Layer i starts from s^(2^i) and steps by w^(2^i), in bit-reversed order: four entries, then
  // two, then one.
  EXPECT_EQ(c[0], (std::vector<Goldilocks>{s, s * w * w, s * w, s * w * w * w}));
  EXPECT_EQ(c[1], (std::vector<Goldilocks>{s * s, s * s * w * w}));
  EXPECT_EQ(c[2], (std::vector<Goldilocks>{s * s * s * s}));
}

TEST(Twiddles, SmallBatchCacheGrowsOnlyWhenNeeded) {
  TwiddleCache cache;
  EXPECT_EQ(cache.log_size(), 0u);
  EXPECT_TRUE(cache.inverse_table(0)->empty());
  const auto big = cache.inverse_table(10);
  EXPECT_EQ(cache.log_size(), 10u);
  // Comparing pointers shows that the request for 4 is served by the table already built for 10.
  EXPECT_EQ(cache.inverse_table(4).get(), big.get());  // no recomputation
  expect_inverse_table(*big, 10);
  TwiddleCache small;
  small.inverse_table(4);
  EXPECT_EQ(small.log_size(), 4u);
  small.inverse_table(10);
  EXPECT_EQ(small.log_size(), 10u);
}

TEST(TwiddleCache, TailOfALargerTableIsTheSmallerTable) {
  // A transform of log size k on a cache grown to L uses vectors L - k .. L - 1: they must be
  // exactly the table a fresh cache builds for k.
  TwiddleCache grown;
  const auto big = grown.inverse_table(10);
  expect_inverse_table(*big, 10);
  for (std::size_t k : {1u, 4u, 9u}) {
    SCOPED_TRACE(k);
    TwiddleCache fresh;
    const auto small = fresh.inverse_table(k);
    // Vector i of a table for L depends only on L - i, so for k = 4 the last four vectors of the
    // 10-table, indices 6 to 9, match a fresh table.
    const std::vector<std::vector<Goldilocks>> tail(big->end() - static_cast<std::ptrdiff_t>(k), big->end());
    EXPECT_EQ(tail, *small);
  }
}

TEST(TwiddleCache, ConcurrentGrowthInstallsOneTable) {
  TwiddleCache cache;
  std::vector<std::shared_ptr<const std::vector<std::vector<Goldilocks>>>> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element of seen, so the results need no lock; t is captured by
  // value because the loop goes on changing it.
  for (std::size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&, t] { seen[t] = cache.inverse_table(t % 2 ? 9 : 12); });
  for (auto& th : threads) th.join();
  // Whichever thread finishes last, a table of 9 must not replace one of 12.
  EXPECT_EQ(cache.log_size(), 12u);
  for (const auto& table : seen) {
    ASSERT_GE(table->size(), 9u);
    // Whatever table a thread got, its tail serves its size.
    const std::size_t k = table->size() >= 12 ? 12 : 9;
    expect_inverse_table({table->end() - static_cast<std::ptrdiff_t>(k), table->end()}, k);
  }
}

TEST(LockedMap, InsertsOneEntryPerKeyUnderContention) {
  detail::LockedMap<std::size_t, std::vector<Goldilocks>> map;
  std::atomic<int> builds{0};
  std::vector<const std::vector<Goldilocks>*> seen(16);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      seen[t] = map
                    .get_or_insert(t % 2, [&] {
                      ++builds;
                      return std::vector<Goldilocks>{Goldilocks(t % 2)};
                    })
                    .get();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(map.size(), 2u);
  // Racing threads may each run the builder for one key, so only the lower bound of one build per
  // key is certain.
  EXPECT_GE(builds.load(), 2);
  for (std::size_t t = 0; t < seen.size(); ++t) {
    // Equal addresses mean that all threads with the same parity of t were given the one stored
    // entry, even if their own build lost the race.
    EXPECT_EQ(seen[t], seen[t % 2]) << t;
    EXPECT_EQ(seen[t]->front(), Goldilocks(t % 2));
  }
}

TEST(TwiddleCacheDeathTest, LogSizeAboveTwoAdicityAborts) {
  TwiddleCache cache;
  // The multiplicative group has order 2^32 * (2^32 - 1), so no root of unity of order 2^33
  // exists.
  EXPECT_DEATH(cache.inverse_table(33), "assertion failed: bits <= Self::TWO_ADICITY");
  const SimpleDitDft dft;
  EXPECT_DEATH(dft.get_twiddles(33), "assertion failed: bits <= Self::TWO_ADICITY");
}

}  // namespace
}  // namespace gq::field
