#include "field/small_batch_dft.h"

#include <gtest/gtest.h>

#include "field/detail/vector_kernels.h"
#include "field/matrix_ops.h"
#include "field/parallel_dft.h"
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
      test::for_each_kernel(detail::vector_kernels, [&](const detail::VectorKernel&) {
        TwiddleCache fresh;
        for (TwiddleCache* cache : {&fresh, &grown}) {
          const EM out = small_batch_idft(*cache, values);
          ASSERT_EQ(out.dimensions(), values.dimensions());
          for (std::size_t i = 0; i < out.height(); ++i)
            for (std::size_t c = 0; c < w; ++c) ASSERT_EQ(out.get(i, c), coeffs[c][i]) << i;
        }
        EXPECT_EQ(fresh.log_size(), k);
      });
    }
  }
  EXPECT_EQ(grown.log_size(), 12u);
}

// Values at w_k^i of each extension column, computed coefficient plane by coefficient plane with
// the parallel engine's forward transform (stored in bit-reversed row order, put back in order).
EM values_by_parallel_engine(const EM& coeffs) {
  const std::size_t h = coeffs.height();
  RowMajorMatrix<Goldilocks> base(as_base_view(coeffs.as_view()).values(), 2 * coeffs.width());
  const ParallelDft dft;
  RowMajorMatrix<Goldilocks> stored = coset_dft_batch(dft, std::move(base), Goldilocks::one()).into_stored();
  reverse_matrix_index_bits(stored);
  const std::span<const BinomialExtension> ext = as_ext_slice(std::span<const Goldilocks>(stored.values()));
  EXPECT_EQ(ext.size(), h * coeffs.width());
  return EM(std::vector<E>(ext.begin(), ext.end()), coeffs.width());
}

TEST(SmallBatchIdft, LargeHeightsAndWideMatrices) {
  EdgeRng rng(0x5BA7C5);
  // Heights past one 4096-value chunk of a single extension column (2^12 .. 2^14), and a
  // matrix wider than 2048 base columns.
  struct Shape {
    std::size_t k, width;
  };
  for (const Shape s : {Shape{11, 1}, Shape{12, 1}, Shape{13, 1}, Shape{14, 1}, Shape{3, 1500}, Shape{6, 1100}}) {
    SCOPED_TRACE(testing::Message() << "k=" << s.k << " width=" << s.width);
    std::vector<E> coeff_values(s.width << s.k);
    for (auto& x : coeff_values) x = rng.ext();
    const EM coeffs(coeff_values, s.width);
    const EM values = values_by_parallel_engine(coeffs);
    TwiddleCache cache;
    EM portable;
    {
      const platform::ScopedKernelForTesting chosen(detail::vector_kernels, "portable");
      portable = small_batch_idft(cache, values);
    }
    // Every kernel recovers the coefficients, in the portable kernel's very words.
    test::for_each_kernel(detail::vector_kernels, [&](const detail::VectorKernel&) {
      const EM out = small_batch_idft(cache, values);
      ASSERT_EQ(out.dimensions(), coeffs.dimensions());
      for (std::size_t i = 0; i < coeff_values.size(); ++i) {
        ASSERT_EQ(out.values()[i], coeff_values[i]) << i;
        ASSERT_EQ(out.values()[i].c0.word(), portable.values()[i].c0.word()) << i;
        ASSERT_EQ(out.values()[i].c1.word(), portable.values()[i].c1.word()) << i;
      }
    });
  }
  // The engine-made values agree with direct evaluation (so the oracle above is sound).
  std::vector<std::vector<E>> columns(2, std::vector<E>(16));
  std::vector<E> interleaved(32);
  for (std::size_t i = 0; i < 16; ++i)
    for (std::size_t c = 0; c < 2; ++c) interleaved[i * 2 + c] = columns[c][i] = rng.ext();
  EXPECT_EQ(values_by_parallel_engine(EM(interleaved, 2)).values(), values_of(columns, 4).values());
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
  TwiddleCache cache;
  EXPECT_DEATH(small_batch_idft(cache, EM(std::vector<E>(6), 1)), "Not a power of two");
}

}  // namespace
}  // namespace gq::field
