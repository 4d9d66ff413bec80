/*
 * Checks batch inversion in the base field and its quadratic extension against inverting each
 * value alone. The main tests repeat their work under each vector kernel and compare raw words as
 * well as values, so neither the kernel nor the number of workers may change the result's
 * representation. Inputs come from seeded generators and are kept nonzero, because one zero
 * anywhere aborts the whole batch; the death tests cover that rule and the length check on a
 * chunk.
 */
#include "field/batch_inverse.h"

#include <gtest/gtest.h>

#include "field/detail/vector_kernels.h"
#include "field_test_support.h"
#include "platform/pool.h"

namespace gq::field {
namespace {

using test::EdgeRng;

// Lengths around the lane width (4) and the chunk size (1024).
constexpr std::size_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 1023, 1024, 1025, 2047, 2049, 5000};

TEST(BatchInverse, AgreesWithOneByOneInversion) {
  EdgeRng rng(0xBA7C0001);
  for (std::size_t n : lengths) {
    SCOPED_TRACE(n);
    std::vector<Goldilocks> x(n);
    for (auto& v : x) v = rng.nonzero();
    std::vector<BinomialExtension> e(n);
    for (auto& v : e) {
      // Zero is drawn again until it is gone, since a single one would abort the batch.
      do v = rng.ext();
      while (v.is_zero());
    }
    std::vector<Goldilocks> portable;
    std::vector<BinomialExtension> eportable;
    {
      // The choice lasts only for this block, so it has ended before the loop below selects
      // kernels of its own.
      const platform::ScopedKernelForTesting chosen(detail::vector_kernels, "portable");
      portable = batch_multiplicative_inverse(x);
      eportable = batch_multiplicative_inverse(e);
    }
    // Every kernel inverts every value, in the portable kernel's very words.
    test::for_each_kernel(detail::vector_kernels, [&](const detail::VectorKernel&) {
      const auto inv = batch_multiplicative_inverse(x);
      ASSERT_EQ(inv.size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(inv[i], x[i].inverse()) << i;
        // Stricter than the comparison above: 1 and p + 1 are equal as field elements but differ
        // as words.
        ASSERT_EQ(inv[i].word(), portable[i].word()) << i;
      }
      const auto einv = batch_multiplicative_inverse(e);
      ASSERT_EQ(einv.size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(einv[i], e[i].inverse()) << i;
        ASSERT_EQ(einv[i].c0.word(), eportable[i].c0.word()) << i;
        ASSERT_EQ(einv[i].c1.word(), eportable[i].c1.word()) << i;
      }
    });
  }
  EXPECT_EQ(batch_multiplicative_inverse(std::vector<Goldilocks>{Goldilocks(1)}),
            std::vector<Goldilocks>{Goldilocks(1)});
}

TEST(BatchInverse, ChunkOfAnyLength) {
  EdgeRng rng(0xBA7C0002);
  // The lengths give a tail alone, one full group, and groups with a tail: 13 is three groups of
  // four and one value left over.
  for (std::size_t n : {1u, 3u, 4u, 6u, 13u}) {
    std::vector<Goldilocks> x(n);
    for (auto& v : x) v = rng.nonzero();
    test::for_each_kernel(detail::vector_kernels, [&](const detail::VectorKernel&) {
      std::vector<Goldilocks> out(n);
      batch_inverse_chunk(x, out);
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i] * x[i], Goldilocks::one()) << n << " " << i;
    });
  }
}

TEST(BatchInverse, SameWordsWithOneWorkerAndMany) {
  EdgeRng rng(0xBA7C0003);
  std::vector<Goldilocks> x(50000);
  for (auto& v : x) v = rng.nonzero();
  test::for_each_kernel(detail::vector_kernels, [&](const detail::VectorKernel&) {
    const auto many = batch_multiplicative_inverse(x);
    // Declared after the first run on purpose: it limits everything up to the end of the lambda.
    // The 50000 values fill 48 chunks of 1024 and part of a 49th, so the unlimited run has work to
    // share out.
    platform::ScopedParallelismLimit limit(1);
    const auto one = batch_multiplicative_inverse(x);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(many[i].word(), one[i].word()) << i;
  });
}

TEST(BatchInverseDeathTest, ZeroAnywhereAborts) {
  // A zero in a group lane, in the tail of a chunk, and in the last chunk; also the second zero p.
  struct Case {
    std::size_t n, zero_at;
    std::uint64_t zero;
  };
  // Index 6 of 7 lies in the tail after one group of four, 2048 is the only value of the third
  // chunk, and 1500 falls in the second.
  for (const Case c : {Case{8, 2, 0}, Case{7, 6, 0}, Case{2049, 2048, test::P}, Case{3000, 1500, 0}, Case{1, 0, test::P}}) {
    SCOPED_TRACE(c.n);
    std::vector<Goldilocks> x(c.n, Goldilocks(3));
    x[c.zero_at] = Goldilocks(c.zero);
    EXPECT_DEATH(batch_multiplicative_inverse(x), "Tried to invert zero");
  }
  // Chunks of different lengths: group counts are compared first, then the tails.
  std::vector<Goldilocks> eight(8, Goldilocks(3)), four(4), five(5, Goldilocks(3)), six(6);
  // Eight values make two groups and four make one, hence 2 and 1. In the next check both sides
  // have one group, so the tails of 1 and 2 are what differ.
  EXPECT_DEATH(batch_inverse_chunk(eight, four), "assertion `left == right` failed\n  left: 2\n right: 1");
  EXPECT_DEATH(batch_inverse_chunk(five, six), "assertion `left == right` failed\n  left: 1\n right: 2");
  std::vector<BinomialExtension> e(9, BinomialExtension::one());
  e[8] = BinomialExtension::zero();
  EXPECT_DEATH(batch_multiplicative_inverse(e), "Tried to invert zero");
}

}  // namespace
}  // namespace gq::field
