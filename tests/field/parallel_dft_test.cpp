#include "field/parallel_dft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dft_oracle.h"
#include "field/binomial_remainder.h"
#include "field/bit_reverse.h"
#include "field/detail/coset_stage_table.h"
#include "field/detail/dft_kernels.h"
#include "field/detail/matrix_kernels.h"
#include "field/detail/strip_transform.h"
#include "field/extension_rows.h"
#include "field/matrix_ops.h"
#include "field_test_support.h"
#include "platform/pool.h"

namespace gq::field {

namespace {

using test::EdgeRng;
using M = RowMajorMatrix<Goldilocks>;

using test::g;

void expect_same_words(const M& a, const M& b) {
  ASSERT_EQ(a.dimensions(), b.dimensions());
  for (std::size_t i = 0; i < a.values().size(); ++i)
    ASSERT_EQ(a.values()[i].word(), b.values()[i].word()) << i;
}

TEST(Twiddles, EngineCachesOneEntryPerKey) {
  const ParallelDft dft;
  const auto a = dft.get_coset_twiddles(4, g(7));
  const auto b = dft.get_coset_twiddles(4, Goldilocks(test::P + 7));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(dft.cached_coset(), 1u);
  // Concurrent first lookups from several threads share one entry.
  const ParallelDft shared_dft;
  const ParallelDft copy = shared_dft;  // copies share the maps
  std::vector<const TwiddlePair*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] { seen[t] = (t % 2 ? copy : shared_dft).get_twiddles(12).get(); });
  for (auto& th : threads) th.join();
  for (const TwiddlePair* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(shared_dft.cached_forward(), 1u);
  EXPECT_EQ(shared_dft.get_inverse_twiddles(12)->natural.size(), 2048u);
  EXPECT_EQ(copy.cached_inverse(), 1u);
}

using detail::dft_kernels;
using detail::DftStripKernel;

// The names of the DFT kernels this program compares, narrowest first.
std::vector<std::string> dft_kernel_names() {
  std::vector<std::string> names;
  for (const DftStripKernel* k : gq::test::kernels_under_test(dft_kernels)) names.emplace_back(k->name);
  return names;
}

// The engine with each DFT kernel this program compares, chosen for the test's duration: the
// oracle tests on this fixture run once per kernel.
class ParallelDftKernels : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    chosen_.emplace(dft_kernels, GetParam());
    ASSERT_EQ(dft_kernels.active().name, GetParam());
  }
  void TearDown() override { chosen_.reset(); }

 private:
  std::optional<platform::ScopedKernelForTesting<DftStripKernel>> chosen_;
};

INSTANTIATE_TEST_SUITE_P(Kernels, ParallelDftKernels, testing::ValuesIn(dft_kernel_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Widths cover the single-strip path (up to 32 columns, with the unrolled widths 4, 8 and 16) and
// the column-strip path, with tails.
constexpr std::size_t widths[] = {1, 3, 4, 8, 16, 33, 70};

// The direct evaluations are most of this test's time: each case computes them once and checks
// every kernel against them.
TEST(ParallelDft, LowDegreeExtensionAgreesWithEvaluationForEveryKernel) {
  EdgeRng rng(0xDF70001);
  const ParallelDft dft;
  for (std::size_t n = 0; n <= 7; ++n) {
    for (std::size_t added : {0u, 1u, 2u, 3u}) {
      for (std::size_t w : widths) {
        // A zero shift puts every point at 0; p + 7 is 7 in another word and must give the
        // same (canonical) words.
        for (Goldilocks shift :
             {Goldilocks::generator(), rng.nonzero(), Goldilocks::zero(), Goldilocks(test::P + 7)}) {
          SCOPED_TRACE(testing::Message()
                       << "n=" << n << " added=" << added << " w=" << w << " shift=" << shift);
          const M coeffs = test::random_matrix(rng, std::size_t{1} << n, w);
          const M evals = test::evaluate_at(coeffs, test::coset_points(Goldilocks::one(), n));
          const Goldilocks gen = Goldilocks::two_adic_generator(n + added);
          std::vector<Goldilocks> points(std::size_t{1} << (n + added));
          for (std::size_t r = 0; r < points.size(); ++r)
            points[r] = shift * gen.exp_u64(reverse_bits_len(r, n + added));
          const M want = test::evaluate_at(coeffs, points);
          test::for_each_kernel(dft_kernels, [&](const DftStripKernel&) {
            const BitReversedRowView<Goldilocks> lde =
                coset_lde_batch_with_transform(dft, evals, added, shift);
            ASSERT_EQ(lde.log_height(), n + added);
            ASSERT_EQ(lde.width(), w);
            // The same words: the oracle's canonical ones.
            for (std::size_t i = 0; i < want.values().size(); ++i)
              ASSERT_EQ(lde.stored().values()[i].word(), want.values()[i].as_canonical_u64()) << "at " << i;
          });
        }
      }
    }
  }
}

// Larger heights: every row of the extension is checked at a sample of positions.
TEST_P(ParallelDftKernels, LargeExtensionsAgreeAtSampledRows) {
  EdgeRng rng(0xDF70002);
  const ParallelDft dft;
  struct Shape {
    std::size_t n, added, w;
  };
  // The shapes give one, two and three cache-blocked passes, in the single-strip path (up to 32
  // columns) and the column-strip path.
  for (const Shape s : {Shape{10, 2, 5}, Shape{12, 1, 2}, Shape{12, 3, 40}, Shape{9, 4, 67},
                        Shape{11, 2, 130}, Shape{14, 1, 3}, Shape{18, 1, 32}}) {
    SCOPED_TRACE(testing::Message() << "n=" << s.n << " added=" << s.added << " w=" << s.w);
    const std::size_t h = std::size_t{1} << s.n;
    const M coeffs = test::random_matrix(rng, h, s.w);
    // Evaluations on the subgroup through the engine's forward transform (natural order after
    // undoing the bit reversal); the extension below is checked against direct evaluation.
    M evals = coset_dft_batch(dft, coeffs, Goldilocks::one()).into_stored();
    reverse_matrix_index_bits(evals);
    const BitReversedRowView<Goldilocks> lde = coset_lde_batch_with_transform(dft, evals, s.added, g(7));
    const Goldilocks gen = Goldilocks::two_adic_generator(s.n + s.added);
    for (int k = 0; k < 40; ++k) {
      const std::size_t r = rng.uniform() % lde.height();
      const std::size_t c = rng.uniform() % s.w;
      const Goldilocks x = g(7) * gen.exp_u64(reverse_bits_len(r, s.n + s.added));
      ASSERT_EQ(lde.stored().get(r, c), test::eval_column(coeffs, c, x)) << "row " << r << " col " << c;
    }
  }
}

TEST_P(ParallelDftKernels, CosetDftAndInverseAgreeWithEvaluation) {
  EdgeRng rng(0xDF70003);
  const ParallelDft dft;
  for (std::size_t n = 0; n <= 8; ++n) {
    for (std::size_t w : widths) {
      const Goldilocks shift = n % 2 ? Goldilocks::generator() : rng.nonzero();
      SCOPED_TRACE(testing::Message() << "n=" << n << " w=" << w << " shift=" << shift);
      const std::size_t h = std::size_t{1} << n;
      const M coeffs = test::random_matrix(rng, h, w);
      const M natural = test::evaluate_at(coeffs, test::coset_points(shift, n));

      // Forward from natural coefficients: bit-reversed evaluations.
      const auto fwd = coset_dft_batch(dft, coeffs, shift);
      ASSERT_EQ(fwd.log_height(), n);
      for (std::size_t r = 0; r < h; ++r)
        for (std::size_t c = 0; c < w; ++c)
          ASSERT_EQ(fwd.stored().get(r, c), natural.get(reverse_bits_len(r, n), c));

      // Inverse from natural evaluations: natural coefficients.
      const M back = coset_idft_batch(dft, natural, shift);
      for (std::size_t i = 0; i < coeffs.values().size(); ++i)
        ASSERT_EQ(back.values()[i], coeffs.values()[i]);
      // Both in canonical words.
      for (const M* m : {&fwd.stored(), &back})
        for (Goldilocks v : m->values()) ASSERT_LT(v.word(), test::P);

      // In place and out of place from bit-reversed coefficients.
      M bitrev = coeffs;
      reverse_matrix_index_bits(bitrev);
      M dst = M::zeros(h, w);
      coset_dft_oop(dft, bitrev, dst.as_view_mut(), shift);
      coset_dft(dft, bitrev.as_view_mut(), shift);
      for (std::size_t i = 0; i < bitrev.values().size(); ++i) {
        ASSERT_EQ(bitrev.values()[i], fwd.stored().values()[i]);
        ASSERT_EQ(dst.values()[i], fwd.stored().values()[i]);
      }
    }
  }
}

// A shift of one (in either word) is the subgroup itself: the inverse takes the shared inverse
// twiddles as they are, in both the single-strip and the column-strip path.
TEST_P(ParallelDftKernels, InverseOnTheSubgroupRecoversCoefficients) {
  EdgeRng rng(0xDF70007);
  const ParallelDft dft;
  for (std::size_t n : {0u, 1u, 4u, 9u}) {
    for (std::size_t w : {3u, 70u}) {
      for (Goldilocks one : {Goldilocks::one(), Goldilocks(test::P + 1)}) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " w=" << w << " shift word=" << one.word());
        const M coeffs = test::random_matrix(rng, std::size_t{1} << n, w);
        const M values = test::evaluate_at(coeffs, test::coset_points(Goldilocks::one(), n));
        const M back = coset_idft_batch(dft, values, one);
        for (std::size_t i = 0; i < coeffs.values().size(); ++i) {
          ASSERT_EQ(back.values()[i], coeffs.values()[i]) << i;
          ASSERT_LT(back.values()[i].word(), test::P) << i;
        }
      }
    }
  }
}

// In place on a borrowed matrix, at every height from one row up (the smallest run a single
// step whose reads and writes meet in the same rows), narrow and in column strips.
TEST_P(ParallelDftKernels, InverseInPlaceRecoversCoefficients) {
  EdgeRng rng(0xDF70009);
  const ParallelDft dft;
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 7u, 12u}) {
    for (std::size_t w : {1u, 5u, 70u}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " w=" << w);
      const std::size_t h = std::size_t{1} << n;
      // Values on the subgroup through the forward transform, back in natural order.
      const M coeffs = test::random_matrix(rng, h, w);
      M values = coset_dft_batch(dft, coeffs, Goldilocks::one()).into_stored();
      reverse_matrix_index_bits(values);
      coset_idft_in_place(dft, values.as_view_mut(), Goldilocks::one());
      for (std::size_t i = 0; i < coeffs.values().size(); ++i) {
        ASSERT_EQ(values.values()[i], coeffs.values()[i]) << i;
        ASSERT_LT(values.values()[i].word(), test::P) << i;
      }
    }
  }
}

// Enough column strips that they run side by side on the pool, each strip on its worker's
// own scratch rows (fewer strips run one after another with the pool inside each transform).
TEST_P(ParallelDftKernels, ManyStripsSideBySideAgreeWithEvaluation) {
  EdgeRng rng(0xDF70006);
  const ParallelDft dft;
  const std::size_t w = 2 * platform::worker_count() * 32 + 5;
  for (std::size_t n : {3u, 6u}) {
    SCOPED_TRACE(testing::Message() << "n=" << n << " w=" << w);
    const std::size_t h = std::size_t{1} << n;
    const Goldilocks shift = g(7);
    const M coeffs = test::random_matrix(rng, h, w);
    const M on_subgroup = test::evaluate_at(coeffs, test::coset_points(Goldilocks::one(), n));
    const M on_coset = test::evaluate_at(coeffs, test::coset_points(shift, n));

    const BitReversedRowView<Goldilocks> lde = coset_lde_batch_with_transform(dft, on_subgroup, 2, shift);
    const Goldilocks gen = Goldilocks::two_adic_generator(n + 2);
    for (int k = 0; k < 400; ++k) {
      const std::size_t r = rng.uniform() % lde.height();
      const std::size_t c = rng.uniform() % w;
      const Goldilocks x = shift * gen.exp_u64(reverse_bits_len(r, n + 2));
      ASSERT_EQ(lde.stored().get(r, c), test::eval_column(coeffs, c, x)) << "row " << r << " col " << c;
    }

    const M back = coset_idft_batch(dft, on_coset, shift);
    for (std::size_t i = 0; i < coeffs.values().size(); ++i)
      ASSERT_EQ(back.values()[i], coeffs.values()[i]) << i;

    const M fwd = coset_dft_batch(dft, coeffs, shift).into_stored();
    for (std::size_t r = 0; r < h; ++r)
      for (std::size_t c = 0; c < w; ++c) ASSERT_EQ(fwd.get(r, c), on_coset.get(reverse_bits_len(r, n), c));

    M bitrev = coeffs;
    reverse_matrix_index_bits(bitrev);
    M dst = M::zeros(h, w);
    coset_dft_oop(dft, bitrev, dst.as_view_mut(), shift);
    coset_dft(dft, bitrev.as_view_mut(), shift);
    expect_same_words(dst, fwd);
    expect_same_words(bitrev, fwd);
  }
}

// The pieces a prover that never holds a whole extension computes give the whole extension's
// words: column strips of it (`lde_columns`, each on its own), and each block of rows, the coset
// shift * g^rev(c) * <w_n>, transformed from the coefficients (`coset_dft_into`). Destinations
// are padded past the written columns, and the padding must stay as it was. The shapes cover one
// row, one block (no added bits), blocks as tall as the trace, the single-strip and the
// column-strip paths (strips of 32, 16 and 8 columns), and several cache-blocked passes; the
// strides, rows of the width, past it, and padded to whole cache lines (whose strips of whole
// lines are written past the cache).
TEST_P(ParallelDftKernels, ExtensionPiecesGiveTheWholeExtensionsWords) {
  EdgeRng rng(0xDF70008);
  const ParallelDft dft;
  const Goldilocks sentinel(0x5EC7E1);
  struct Shape {
    std::size_t n, added, w;
  };
  for (const Shape s :
       {Shape{0, 0, 1}, Shape{0, 2, 5}, Shape{1, 1, 3}, Shape{3, 0, 70}, Shape{5, 2, 33}, Shape{6, 4, 130},
        Shape{10, 2, 40}, Shape{13, 1, 9}, Shape{13, 1, 50}, Shape{14, 0, 41}}) {
    SCOPED_TRACE(testing::Message() << "n=" << s.n << " added=" << s.added << " w=" << s.w);
    const std::size_t h = std::size_t{1} << s.n;
    const std::size_t big = h << s.added;
    const M values = test::random_matrix(rng, h, s.w);
    const M whole = coset_lde_batch_with_transform(dft, values, s.added, g(7)).into_stored();

    const LdeTwiddles tw(dft, s.n, s.added, g(7));
    ASSERT_EQ(tw.log_height(), s.n);
    ASSERT_EQ(tw.added_bits(), s.added);
    for (std::size_t strip : {std::size_t{1}, std::size_t{3}, std::size_t{10}, s.w}) {
      SCOPED_TRACE(testing::Message() << "strips of " << strip);
      const std::size_t stride = s.w + 3;
      M out(std::vector<Goldilocks>(big * stride, sentinel), stride);
      std::vector<Goldilocks> scratch(tw.scratch_len(strip));
      for (std::size_t col0 = 0; col0 < s.w; col0 += strip) {
        const std::size_t cols = std::min(strip, s.w - col0);
        // Each strip into its own dense buffer, then into its place in the padded output.
        M piece(std::vector<Goldilocks>(big * (cols + 1), sentinel), cols + 1);
        lde_columns(tw, values, col0, cols, piece.as_view_mut(), scratch);
        for (std::size_t r = 0; r < big; ++r) {
          ASSERT_EQ(piece.get(r, cols), sentinel);
          for (std::size_t c = 0; c < cols; ++c) out.get(r, col0 + c) = piece.get(r, c);
        }
      }
      for (std::size_t r = 0; r < big; ++r)
        for (std::size_t c = 0; c < s.w; ++c)
          ASSERT_EQ(out.get(r, c).word(), whole.get(r, c).word()) << r << " " << c;
    }

    const M coeffs = coset_idft_batch(dft, values, Goldilocks::one());
    // Extending bands of a matrix while turning them into their coefficients: the same extension,
    // and the bands' coefficients left in place of their values (the other columns untouched).
    {
      M turned = values;
      const std::size_t band = std::max<std::size_t>(1, s.w / 3);
      std::vector<Goldilocks> scratch(tw.scratch_len(band));
      M piece(std::vector<Goldilocks>(big * band), band);
      // Every other band whole; of the bands between, every other column.
      std::vector<char> flags(band);
      for (std::size_t c = 0; c < band; ++c) flags[c] = c % 2 == 0;
      for (std::size_t col0 = 0; col0 + band <= s.w; col0 += band) {
        const bool whole_band = (col0 / band) % 2 == 0;
        lde_columns_to_coefficients(tw, turned.as_view_mut(), col0, band, piece.as_view_mut(), scratch,
                                    whole_band ? std::span<const char>() : std::span<const char>(flags));
        for (std::size_t r = 0; r < big; ++r)
          for (std::size_t c = 0; c < band; ++c)
            ASSERT_EQ(piece.get(r, c).word(), whole.get(r, col0 + c).word());
      }
      for (std::size_t r = 0; r < h; ++r) {
        for (std::size_t c = 0; c < s.w; ++c) {
          const bool in_band = (c / band + 1) * band <= s.w;
          const bool is_turned = in_band && ((c / band) % 2 == 0 || (c % band) % 2 == 0);
          ASSERT_EQ(turned.get(r, c).word(), (is_turned ? coeffs : values).get(r, c).word()) << r << " " << c;
        }
      }
    }
    // The inverse on some columns only.
    {
      M some = values;
      std::vector<std::size_t> columns;
      for (std::size_t c = s.w; c-- > 0;)
        if (c % 3 != 1) columns.push_back(c);
      coset_idft_columns_in_place(dft, some.as_view_mut(), columns, Goldilocks::one());
      for (std::size_t r = 0; r < h; ++r)
        for (std::size_t c = 0; c < s.w; ++c)
          ASSERT_EQ(some.get(r, c).word(), (c % 3 != 1 ? coeffs : values).get(r, c).word()) << r << " " << c;
    }
    const Goldilocks gen = Goldilocks::two_adic_generator(s.n + s.added);
    for (std::size_t stride : {s.w, s.w + 6, (s.w + 7) / 8 * 8 + 8}) {
      for (std::size_t c = 0; c < (std::size_t{1} << s.added); ++c) {
        SCOPED_TRACE(testing::Message() << "block " << c << " stride " << stride);
        M block(std::vector<Goldilocks>(h * stride, sentinel), stride);
        coset_dft_into(dft, coeffs, g(7) * gen.exp_u64(reverse_bits_len(c, s.added)), block.as_view_mut());
        for (std::size_t r = 0; r < h; ++r) {
          for (std::size_t k = 0; k < s.w; ++k)
            ASSERT_EQ(block.get(r, k).word(), whole.get(c * h + r, k).word());
          for (std::size_t k = s.w; k < stride; ++k) ASSERT_EQ(block.get(r, k), sentinel);
        }
      }
    }
  }
}

// A coset smaller than the polynomials' degree bound (k of n points): the remainder modulo
// x^k - shift^k transformed in place in padded rows gives the polynomials' own values there, the
// same words as the whole extension's sub-blocks: rows [u k, (u + 1) k) of block c are the coset
// shift_c * w_n^rev_t(u) * <w_k>, t = log(n / k). Rows past the width and padded to whole cache
// lines.
TEST_P(ParallelDftKernels, SubCosetsFromRemaindersGiveTheExtensionsRows) {
  EdgeRng rng(0xDF7000A);
  const ParallelDft dft;
  const Goldilocks sentinel(0x5EC7E2);
  struct Shape {
    std::size_t n, added, w, log_k;
  };
  for (const Shape s : {Shape{3, 1, 3, 0}, Shape{4, 2, 5, 2}, Shape{6, 1, 40, 3}, Shape{9, 2, 70, 7},
                        Shape{10, 1, 9, 9}, Shape{15, 0, 41, 14}}) {
    SCOPED_TRACE(testing::Message() << "n=" << s.n << " added=" << s.added << " w=" << s.w << " k=2^"
                                    << s.log_k);
    const std::size_t h = std::size_t{1} << s.n, k = std::size_t{1} << s.log_k;
    const M values = test::random_matrix(rng, h, s.w);
    const M whole = coset_lde_batch_with_transform(dft, values, s.added, g(7)).into_stored();
    const M coeffs = coset_idft_batch(dft, values, Goldilocks::one());
    const Goldilocks gen = Goldilocks::two_adic_generator(s.n + s.added);
    const Goldilocks w_n = Goldilocks::two_adic_generator(s.n);
    test::for_each_kernel(detail::matrix_kernels, [&](const detail::MatrixKernel&) {
      for (const std::size_t stride : {s.w + 3, (s.w + 7) / 8 * 8}) {
        SCOPED_TRACE(testing::Message() << "stride " << stride);
        for (std::size_t c = 0; c < (std::size_t{1} << s.added); ++c) {
          for (std::size_t u = 0; u < h / k; ++u) {
            const Goldilocks shift = g(7) * gen.exp_u64(reverse_bits_len(c, s.added)) *
                                     w_n.exp_u64(reverse_bits_len(u, s.n - s.log_k));
            M rows(std::vector<Goldilocks>(k * stride, sentinel), stride);
            remainder_mod_binomial(coeffs, shift.exp_u64(k), rows.as_view_mut());
            coset_dft_columns_in_place(dft, rows.as_view_mut(), s.w, shift);
            for (std::size_t r = 0; r < k; ++r) {
              for (std::size_t col = 0; col < s.w; ++col)
                ASSERT_EQ(rows.get(r, col).word(), whole.get(c * h + u * k + r, col).word())
                    << c << " " << u << " " << r;
              for (std::size_t col = s.w; col < stride; ++col) ASSERT_EQ(rows.get(r, col), sentinel);
            }
          }
        }
      }
    });
  }
}

// The remainder modulo x^k - z of every column, row i the sum over q of row i + q k times z^q,
// against 128-bit arithmetic: widths below, at and past a register of lanes (the scalar columns
// after the registers), one part to many (the carries of the partial-product sums grow with the
// parts), and rows of the largest words, of words just above p and edge-biased words, with z
// among 1, p - 1, 2^64 - 1 and random words. The destination's padding keeps its words. The
// pair of remainders from one pass gives each of its two the same, with the second divisor
// another edge word.
TEST(ParallelDft, RemaindersModBinomialsAreTheFoldedRows) {
  EdgeRng rng(0xDF7000C);
  const Goldilocks sentinel(0x5EC7E2);
  enum class Fill { edges, all_max, above_p };
  struct Case {
    std::size_t k, parts, w;
    Fill fill;
    std::uint64_t z;  // 0: a random word
  };
  const Case cases[] = {
      {4, 1, 9, Fill::edges, 0},         {1, 2, 8, Fill::edges, 0},
      {3, 8, 7, Fill::edges, 0},         {5, 8, 17, Fill::edges, 0},
      {2, 8, 37, Fill::all_max, ~0ULL},  {2, 16, 24, Fill::all_max, test::P - 1},
      {3, 16, 16, Fill::above_p, ~0ULL}, {4, 8, 41, Fill::above_p, 0},
      {2, 32, 19, Fill::all_max, 0},     {6, 3, 33, Fill::edges, 1},
      {1, 8, 1, Fill::all_max, ~0ULL},
  };
  const std::uint64_t second_divisors[] = {test::P - 1, ~0ULL, 1, 0};
  std::size_t case_index = 0;
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "k=" << t.k << " parts=" << t.parts << " w=" << t.w
                                    << " fill=" << static_cast<int>(t.fill) << " z=" << t.z);
    const std::size_t h = t.k * t.parts;
    std::vector<Goldilocks> words(h * t.w);
    for (Goldilocks& x : words) {
      if (t.fill == Fill::edges) x = rng.element();
      if (t.fill == Fill::all_max) x = g(~0ULL - rng.uniform() % 3);
      if (t.fill == Fill::above_p) x = g(test::P + rng.uniform() % 0xFFFFFFFFULL);
    }
    const M coeffs(std::move(words), t.w);
    const std::uint64_t z = t.z != 0 ? t.z : rng.uniform();
    const std::uint64_t second = second_divisors[case_index++ % std::size(second_divisors)];
    const std::uint64_t z2 = second != 0 ? second : rng.uniform();
    const std::size_t stride = t.w + 5;
    auto expect_folded = [&](const M& rows, std::uint64_t divisor) {
      for (std::size_t i = 0; i < t.k; ++i) {
        for (std::size_t c = 0; c < t.w; ++c) {
          std::uint64_t want = 0;
          for (std::size_t q = 0; q < t.parts; ++q)
            want = test::naive_add(want, test::naive_mul(coeffs.get(i + q * t.k, c).word() % test::P,
                                                         test::naive_pow(divisor % test::P, q)));
          ASSERT_EQ(rows.get(i, c).as_canonical_u64(), want) << i << " " << c;
        }
        for (std::size_t c = t.w; c < stride; ++c) ASSERT_EQ(rows.get(i, c).word(), sentinel.word());
      }
    };
    test::for_each_kernel(detail::matrix_kernels, [&](const detail::MatrixKernel&) {
      M rows(std::vector<Goldilocks>(t.k * stride, sentinel), stride);
      remainder_mod_binomial(coeffs, g(z), rows.as_view_mut());
      expect_folded(rows, z);
      SCOPED_TRACE(testing::Message() << "pair with z'=" << z2);
      M first(std::vector<Goldilocks>(t.k * stride, sentinel), stride), second_rows = first;
      remainder_mod_binomial_pair(coeffs, {g(z), g(z2)}, {first.as_view_mut(), second_rows.as_view_mut()});
      expect_folded(first, z);
      expect_folded(second_rows, z2);
      // The pair's first remainder has the very words of the single one (a kernel may leave
      // words of the same elements above p, and the pair must leave the same).
      for (std::size_t i = 0; i < rows.values().size(); ++i)
        ASSERT_EQ(first.values()[i].word(), rows.values()[i].word()) << i;
      M alone(std::vector<Goldilocks>(t.k * stride, sentinel), stride);
      remainder_mod_binomial(coeffs, g(z2), alone.as_view_mut());
      for (std::size_t i = 0; i < alone.values().size(); ++i)
        ASSERT_EQ(second_rows.values()[i].word(), alone.values()[i].word()) << i;
    });
  }
}

// Rows of an extension read from the coefficients alone: the whole extension's words, for a few
// rows in a block (each evaluated in full), many (read from the parts of the block), all of a
// block, repeated rows, one row of one-row traces, and on one worker.
TEST(ParallelDft, ExtensionRowsFromTheCoefficientsGiveTheExtensionsWords) {
  EdgeRng rng(0xDF7000B);
  const ParallelDft dft;
  struct Shape {
    std::size_t n, added, w, asked;
  };
  for (const Shape s : {Shape{0, 2, 3, 4}, Shape{3, 1, 5, 3}, Shape{5, 2, 17, 40}, Shape{8, 2, 33, 30},
                        Shape{10, 1, 40, 200}, Shape{6, 0, 9, 64}, Shape{12, 3, 3, 15}}) {
    SCOPED_TRACE(testing::Message() << "n=" << s.n << " added=" << s.added << " w=" << s.w
                                    << " rows=" << s.asked);
    const std::size_t h = std::size_t{1} << s.n;
    const M values = test::random_matrix(rng, h, s.w);
    const M whole = coset_lde_batch_with_transform(dft, values, s.added, g(7)).into_stored();
    const M coeffs = coset_idft_batch(dft, values, Goldilocks::one());
    std::vector<std::size_t> rows(s.asked);
    for (std::size_t& r : rows) r = rng.uniform() % whole.height();
    if (s.asked > 2) rows[1] = rows[0];
    test::for_each_kernel(detail::matrix_kernels, [&](const detail::MatrixKernel&) {
      const auto got = extension_rows(coeffs, s.added, g(7), rows);
      ASSERT_EQ(got.size(), rows.size());
      for (std::size_t q = 0; q < rows.size(); ++q)
        for (std::size_t c = 0; c < s.w; ++c)
          ASSERT_EQ(got[q][c].word(), whole.get(rows[q], c).word()) << q << " " << c;
      platform::ScopedParallelismLimit limit(1);
      EXPECT_EQ(extension_rows(coeffs, s.added, g(7), rows), got);
    });
  }
  // Every coefficient at its largest word: the exact sums carry past 128 bits on every row.
  const M largest(std::vector<Goldilocks>(4096 * 2, Goldilocks(~0ULL)), 2);
  const M whole = coset_dft_batch(dft, largest, g(7)).into_stored();
  const std::vector<std::size_t> rows = {0, 1, 77, 4095};
  test::for_each_kernel(detail::matrix_kernels, [&](const detail::MatrixKernel&) {
    const auto got = extension_rows(largest, 0, g(7), rows);
    for (std::size_t q = 0; q < rows.size(); ++q)
      for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ(got[q][c].word(), whole.get(rows[q], c).word()) << q;
  });
}

// Rows of an extension from the coefficients against each column evaluated plainly (Horner) at
// the row's point shift * g^rev(r): blocks with no row asked, with one, with many (up to more
// parts than a block is split into), rows asked twice, widths on both sides of a band of 64
// columns and of a register of lanes, heights long enough for the parts to be cut into runs.
// Every word out is canonical, whatever the coefficients' words, and one worker agrees.
TEST(ParallelDft, ExtensionRowsMatchAPlainEvaluationOfEveryColumn) {
  EdgeRng rng(0xDF7000C);
  struct Shape {
    std::size_t n, added, w;
    std::vector<std::size_t> per_block;  // rows asked in each block
  };
  const std::vector<Shape> shapes = {
      {0, 2, 1, {1, 0, 2, 1}},  {3, 1, 7, {0, 5}},
      {5, 2, 9, {1, 0, 0, 20}}, {7, 2, 65, {0, 1, 9, 0}},
      {8, 0, 63, {30}},         {9, 1, 130, {200, 1}},
      {12, 2, 3, {2, 0, 1, 0}}, {11, 3, 64, {1, 1, 1, 1, 1, 1, 1, 8}},
      {6, 1, 4, {64, 64}},      {10, 2, 71, {0, 0, 0, 1}},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << "n=" << s.n << " added=" << s.added << " w=" << s.w);
    const std::size_t h = std::size_t{1} << s.n;
    // Words of every size, non-canonical ones (p and above) among them.
    M coeffs = test::random_matrix(rng, h, s.w);
    coeffs.values()[0] = Goldilocks(~0ULL);
    coeffs.values().back() = Goldilocks(Goldilocks::order);
    std::vector<std::size_t> rows;
    for (std::size_t c = 0; c < s.per_block.size(); ++c) {
      for (std::size_t k = 0; k < s.per_block[c]; ++k) {
        // The block's first and last rows, then rows anywhere in it.
        const std::size_t offset = k == 0 ? 0 : k == 1 ? h - 1 : rng.uniform() % h;
        rows.push_back(c * h + offset);
      }
    }
    if (rows.size() > 2) {
      rows[1] = rows[0];
      rows.push_back(rows[rows.size() / 2]);
    }
    const std::size_t bits = s.n + s.added;
    const Goldilocks gen = Goldilocks::two_adic_generator(bits);
    // Each column evaluated plainly, once for every kernel.
    std::vector<std::vector<Goldilocks>> want(rows.size(), std::vector<Goldilocks>(s.w));
    for (std::size_t q = 0; q < rows.size(); ++q) {
      const Goldilocks x = g(7) * gen.exp_u64(reverse_bits_len(rows[q], bits));
      for (std::size_t c = 0; c < s.w; ++c) {
        Goldilocks v = Goldilocks::zero();
        for (std::size_t i = h; i-- > 0;) v = v * x + coeffs.get(i, c);
        want[q][c] = v.canonical();
      }
    }
    test::for_each_kernel(detail::matrix_kernels, [&](const detail::MatrixKernel&) {
      const auto got = extension_rows(coeffs, s.added, g(7), rows);
      ASSERT_EQ(got.size(), rows.size());
      for (std::size_t q = 0; q < rows.size(); ++q) {
        ASSERT_EQ(got[q].size(), s.w);
        for (std::size_t c = 0; c < s.w; ++c) {
          ASSERT_LT(got[q][c].word(), Goldilocks::order) << "row " << rows[q] << " column " << c;
          ASSERT_EQ(got[q][c].word(), want[q][c].word()) << "row " << rows[q] << " column " << c;
        }
      }
      platform::ScopedParallelismLimit limit(1);
      EXPECT_EQ(extension_rows(coeffs, s.added, g(7), rows), got);
    });
  }
}

// Every kernel gives the portable kernel's words, on any number of workers.
TEST(ParallelDft, SameWordsForEveryKernelAndOneWorker) {
  EdgeRng rng(0xDF70004);
  const ParallelDft dft;
  // A width of 70 leaves a last strip of 6 columns at 2^10 rows (strips of 32), and one of 7
  // a run of 7 values per row: both end in a partial register.
  for (std::size_t w : {7u, 70u}) {
    SCOPED_TRACE(testing::Message() << "w=" << w);
    const M input = test::random_matrix(rng, 1024, w);
    M reference, inverse_reference, forward_reference;
    {
      const platform::ScopedKernelForTesting portable(dft_kernels, "portable");
      reference = coset_lde_batch_with_transform(dft, input, 2, g(7)).into_stored();
      inverse_reference = coset_idft_batch(dft, input, g(3));
      forward_reference = coset_dft_batch(dft, input, g(5)).into_stored();
    }
    test::for_each_kernel(dft_kernels, [&](const DftStripKernel& k) {
      ASSERT_EQ(&dft_kernels.active(), &k);
      expect_same_words(coset_lde_batch_with_transform(dft, input, 2, g(7)).into_stored(), reference);
      expect_same_words(coset_idft_batch(dft, input, g(3)), inverse_reference);
      expect_same_words(coset_dft_batch(dft, input, g(5)).into_stored(), forward_reference);
      platform::ScopedParallelismLimit limit(1);
      expect_same_words(coset_lde_batch_with_transform(dft, input, 2, g(7)).into_stored(), reference);
    });
  }
}

// Forward transforms of long rows run as two passes over blocks of rows instead of column strips:
// their words are those of the strips, pinned by the portable kernel transforming the same
// columns in slices narrow enough for the strips (and the whole-width path). Every entry that
// takes the row passes: out of place into rows padded past the width (the padding must keep its
// words), in place on the first columns of padded rows, and a whole matrix in place; with a
// single worker too. The shapes split the stages 5 + 3, 6 + 3, 7 + 6, 8 + 6 and 9 + 6 (upper +
// lower), with widths a whole chunk, chunks and a tail, and a tail that leaves a partial register.
TEST(ParallelDft, RowPassesGiveTheStripsWords) {
  EdgeRng rng(0xDF7000E);
  const ParallelDft dft;
  const Goldilocks sentinel(0x5EC7E3);
  struct Shape {
    std::size_t n, w;
  };
  for (const Shape s : {Shape{8, 256}, Shape{9, 2478}, Shape{13, 259}, Shape{14, 300}, Shape{15, 256}}) {
    SCOPED_TRACE(testing::Message() << "n=" << s.n << " w=" << s.w);
    const std::size_t h = std::size_t{1} << s.n;
    const M coeffs = test::random_matrix(rng, h, s.w);
    const Goldilocks shift = g(7) * Goldilocks::two_adic_generator(s.n + 2);
    // The reference in slices of at most 100 columns on the portable kernel.
    M want = M::zeros(h, s.w);
    {
      const platform::ScopedKernelForTesting portable(dft_kernels, "portable");
      for (std::size_t col0 = 0; col0 < s.w; col0 += 100) {
        const std::size_t cols = std::min<std::size_t>(100, s.w - col0);
        M slice = M::zeros(h, cols);
        for (std::size_t r = 0; r < h; ++r)
          for (std::size_t c = 0; c < cols; ++c) slice.get(r, c) = coeffs.get(r, col0 + c);
        const M values = coset_dft_batch(dft, std::move(slice), shift).into_stored();
        for (std::size_t r = 0; r < h; ++r)
          for (std::size_t c = 0; c < cols; ++c) want.get(r, col0 + c) = values.get(r, c);
      }
    }
    const std::size_t stride = (s.w + 7) / 8 * 8 + 8;
    auto check = [&](const M& got, const char* what) {
      SCOPED_TRACE(what);
      for (std::size_t r = 0; r < h; ++r) {
        for (std::size_t c = 0; c < s.w; ++c)
          ASSERT_EQ(got.get(r, c).word(), want.get(r, c).word()) << r << " " << c;
        for (std::size_t c = s.w; c < got.width(); ++c) ASSERT_EQ(got.get(r, c), sentinel) << r << " " << c;
      }
    };
    auto run_all = [&] {
      M into(std::vector<Goldilocks>(h * stride, sentinel), stride);
      coset_dft_into(dft, coeffs, shift, into.as_view_mut());
      check(into, "coset_dft_into");
      M padded(std::vector<Goldilocks>(h * stride, sentinel), stride);
      for (std::size_t r = 0; r < h; ++r)
        for (std::size_t c = 0; c < s.w; ++c) padded.get(r, c) = coeffs.get(r, c);
      coset_dft_columns_in_place(dft, padded.as_view_mut(), s.w, shift);
      check(padded, "coset_dft_columns_in_place");
      check(coset_dft_batch(dft, coeffs, shift).into_stored(), "coset_dft_batch");
    };
    test::for_each_kernel(dft_kernels, [&](const DftStripKernel&) {
      run_all();
      const platform::ScopedParallelismLimit one(1);
      run_all();
    });
  }
}

// An inverse strip transform whose source rows come in bit-reversed order (gathered into the work
// rows before the butterflies) gives the words of the same transform on the rows reversed
// beforehand and read in place, on the portable kernel. Any words in the source (the first step
// reduces them); rows of the strip's width and wider (a trace's band), the result in the
// work rows or in rows of another matrix, whose padding keeps its words; one and several
// cache-blocked passes (1 to 33 columns, 2^0 to 2^13 rows), serial and on the pool.
TEST(ParallelDft, InverseOfBitReversedRowsGivesTheWordsOfTheRowsReversedFirst) {
  EdgeRng rng(0xDF7000F);
  const ParallelDft dft;
  const Goldilocks sentinel(0x5EC7E4);
  struct Shape {
    std::size_t n, cols, stride;
  };
  for (const Shape s : {Shape{0, 3, 3}, Shape{1, 2, 5}, Shape{3, 10, 10}, Shape{5, 1, 7}, Shape{9, 10, 2478},
                        Shape{12, 10, 30}, Shape{13, 8, 8}, Shape{11, 33, 40}, Shape{13, 2, 9}}) {
    SCOPED_TRACE(testing::Message() << "n=" << s.n << " cols=" << s.cols << " stride=" << s.stride);
    const std::size_t h = std::size_t{1} << s.n;
    const M source = test::random_matrix(rng, h, s.stride);
    const auto tw = dft.get_inverse_twiddles(s.n);
    const detail::CosetStageTable stages(tw->bit_reversed, s.n, g(7).inverse());
    const Goldilocks scale = inverse_power_of_two(s.n);
    FieldVector<Goldilocks> want(h * s.cols);
    for (std::size_t r = 0; r < h; ++r)
      for (std::size_t c = 0; c < s.cols; ++c) want[reverse_bits_len(r, s.n) * s.cols + c] = source.get(r, c);
    {
      const platform::ScopedKernelForTesting portable(dft_kernels, "portable");
      detail::strip_transform(dft_kernels.active(), true, s.n, s.cols, {nullptr, 0, false, false}, want.data(), {},
                              stages.view, scale, false);
    }
    test::for_each_kernel(dft_kernels, [&](const DftStripKernel& k) {
      for (bool parallel : {false, true}) {
        SCOPED_TRACE(testing::Message() << "parallel=" << parallel);
        const detail::StripIn in{source.values().data(), s.stride, true, false};
        FieldVector<Goldilocks> work(h * s.cols, sentinel);
        detail::strip_transform(k, true, s.n, s.cols, in, work.data(), {}, stages.view, scale, parallel);
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(work[i].word(), want[i].word()) << i;
        const std::size_t out_stride = s.cols + 3;
        M out(std::vector<Goldilocks>(h * out_stride, sentinel), out_stride);
        detail::strip_transform(k, true, s.n, s.cols, in, work.data(), {out.values().data(), out_stride},
                                stages.view, scale, parallel);
        for (std::size_t r = 0; r < h; ++r) {
          for (std::size_t c = 0; c < s.cols; ++c)
            ASSERT_EQ(out.get(r, c).word(), want[r * s.cols + c].word()) << r << " " << c;
          for (std::size_t c = s.cols; c < out_stride; ++c) ASSERT_EQ(out.get(r, c), sentinel) << r << " " << c;
        }
      }
    });
  }
}

TEST(ParallelDft, ScalingHelpers) {
  M m(std::vector<Goldilocks>{g(1), g(2), g(3), g(4), g(5), g(6), g(7), g(8)}, 2);
  M d = m;
  divide_by_height(d.as_view_mut());
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(d.values()[i], m.values()[i] * g(0xbfffffff40000001ULL));
  EXPECT_EQ(inverse_power_of_two(0), Goldilocks::one());
  EXPECT_EQ(inverse_power_of_two(1).word(), 0x7fffffff80000001ULL);
  for (std::size_t k = 2; k <= 32; ++k)
    EXPECT_EQ(inverse_power_of_two(k) * Goldilocks::two().exp_u64(k), Goldilocks::one());

  for (Goldilocks one : {g(1), Goldilocks(test::P + 1)}) {
    M same = m;
    coset_shift_rows(same.as_view_mut(), one);
    expect_same_words(same, m);
  }
  // Chunks of rows start from s^(first row): check against the definition around the chunk
  // edges (10922 rows of width 3; one row each above 32768 columns).
  EdgeRng rng(0xDF70005);
  struct ShiftCase {
    std::size_t height, width;
    std::vector<std::size_t> rows;
  };
  for (const ShiftCase& k :
       {ShiftCase{30000, 3, {0, 1, 10921, 10922, 10923, 29999}}, ShiftCase{4, 40000, {0, 1, 2, 3}}}) {
    SCOPED_TRACE(testing::Message() << k.height << "x" << k.width);
    const M big = test::random_matrix(rng, k.height, k.width);
    M shifted = big;
    coset_shift_rows(shifted.as_view_mut(), g(5));
    for (std::size_t r : k.rows)
      for (std::size_t c : {std::size_t{0}, k.width / 2, k.width - 1})
        ASSERT_EQ(shifted.get(r, c), big.get(r, c) * g(5).exp_u64(r)) << r << " " << c;
  }
  // A shift of one returns before the width is looked at.
  M empty(std::vector<Goldilocks>{}, 0);
  coset_shift_rows(empty.as_view_mut(), g(1));
}

TEST(ParallelDftDeathTest, Aborts) {
  const ParallelDft dft;
  EXPECT_DEATH(coset_lde_batch_with_transform(dft, M::zeros(12, 2), 1, g(7)), "Not a power of two");
  EXPECT_DEATH(coset_lde_batch_with_transform(dft, M::zeros(1, 2), 33, g(7)),
               "assertion failed: bits <= Self::TWO_ADICITY");
  // An added_bits so large that n + added_bits wraps to 0.
  EXPECT_DEATH(coset_lde_batch_with_transform(dft, M::zeros(2, 1), SIZE_MAX, g(7)),
               "assertion failed: bits <= Self::TWO_ADICITY");
  EXPECT_DEATH(coset_lde_batch_with_transform(dft, M::zeros(4, 1), 31, g(7)),
               "assertion failed: bits <= Self::TWO_ADICITY");
  // Width 0 means height 0.
  EXPECT_DEATH(coset_lde_batch_with_transform(dft, M(std::vector<Goldilocks>{}, 0), 1, g(7)),
               "Not a power of two");
  EXPECT_DEATH(coset_idft_batch(dft, M::zeros(4, 2), g(0)), "Tried to invert zero");
  EXPECT_DEATH(coset_idft_batch(dft, M::zeros(4, 2), Goldilocks(test::P)), "Tried to invert zero");
  EXPECT_DEATH(coset_dft_batch(dft, M::zeros(6, 1), g(7)), "Not a power of two");
  EXPECT_DEATH(twiddles_for_log_size(33), "assertion failed: bits <= Self::TWO_ADICITY");
  EXPECT_DEATH(inverse_twiddles_for_log_size(33), "assertion failed: bits <= Self::TWO_ADICITY");
  EXPECT_DEATH(coset_twiddles_for_log_size(33, g(7)), "assertion failed: bits <= Self::TWO_ADICITY");
  M empty(std::vector<Goldilocks>{}, 0);
  EXPECT_DEATH(coset_shift_rows(empty.as_view_mut(), g(5)), "attempt to divide by zero");
  M twelve = M::zeros(12, 2);
  EXPECT_DEATH(divide_by_height(twelve.as_view_mut()), "Not a power of two");
  EXPECT_DEATH(divide_by_height(empty.as_view_mut()), "Not a power of two");
  M a = M::zeros(4, 2);
  EXPECT_DEATH(coset_dft_oop(dft, M::zeros(8, 2), a.as_view_mut(), g(7)), "dimensions");
}

}  // namespace
}  // namespace gq::field
