// The arithmetic of the opening: denominator tables and reduced openings against their closed
// forms, computed naively.
#include "fri/opening.h"

#include <gtest/gtest.h>

#include "field/row_major_matrix.h"
#include "fri_test_support.h"

namespace gq::fri {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using test::Rng;

TEST(StandardCosetPoints, AreSevenTimesTheBitReversedPowers) {
  const std::vector<Goldilocks> points = standard_coset_points(4);
  const Goldilocks g = Goldilocks::two_adic_generator(4);
  ASSERT_EQ(points.size(), 16u);
  for (std::size_t j = 0; j < 16; ++j)
    EXPECT_EQ(points[j], Goldilocks::generator() * g.exp_u64(field::reverse_bits_len(j, 4)));
}

// One entry per distinct point in order of first appearance, sized by the tallest matrix opened
// there; a point written with a non-canonical coefficient is the same point.
TEST(InverseDenominators, OneEntryPerDistinctPointAtItsTallestHeight) {
  const std::vector<Goldilocks> coset = standard_coset_points(5);
  const std::vector<Goldilocks> tall(32 * 2), small(8 * 3);
  const BinomialExtension z{Goldilocks(5), Goldilocks(9)};
  const BinomialExtension z_alias{Goldilocks(5 + Goldilocks::order), Goldilocks(9)};
  const BinomialExtension w{Goldilocks(123), Goldilocks(456)};
  const std::vector<BinomialExtension> small_points = {w, z};
  const std::vector<BinomialExtension> tall_points = {z_alias};
  const std::vector<std::vector<MatrixOpening>> batches = {
      {{{small, 3}, small_points}},
      {{{tall, 2}, tall_points}},
  };
  const std::vector<PointVector> table = compute_inverse_denominators(batches, coset);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].point, w);
  EXPECT_EQ(table[1].point, z);
  ASSERT_EQ(table[0].values.size(), 8u);
  ASSERT_EQ(table[1].values.size(), 32u);
  for (std::size_t j = 0; j < 32; ++j) EXPECT_EQ(table[1].values[j] * (z - coset[j]), BinomialExtension::one());

  // With blowup 2, the first half of each vector gets weights.
  const std::vector<PointVector> weights = lagrange_weights(table, 1);
  ASSERT_EQ(weights.size(), 2u);
  ASSERT_EQ(weights[0].values.size(), 4u);
  ASSERT_EQ(weights[1].values.size(), 16u);
  for (std::size_t j = 0; j < 4; ++j)
    EXPECT_EQ(weights[0].values[j], table[0].values[j] - w.inverse()) << "weight " << j;
  for (std::size_t j = 0; j < 16; ++j)
    EXPECT_EQ(weights[1].values[j], table[1].values[j] - z.inverse()) << "weight " << j;
}

// RO_h(x_i) = sum over the (matrix, point) pairs of height 2^h, in scan order, of
// alpha^o * sum_j alpha^j (y_j - M_j(x_i)) / (z - x_i), o counting the columns of the earlier
// pairs of that height. The claimed values y need not be the true ones: the formula holds for
// any.
TEST(ReducedOpenings, MatchTheClosedForm) {
  Rng rng(600);
  const std::size_t log_n = 4;
  const std::vector<Goldilocks> coset = standard_coset_points(log_n);
  // Heights 8 (two matrices in different batches), 16, and 4 (no points).
  struct M {
    std::vector<Goldilocks> values;
    std::size_t width;
    std::vector<BinomialExtension> points;
  };
  const std::vector<BinomialExtension> pool = rng.exts(3);
  std::vector<std::vector<M>> ms = {
      {{rng.elements(8 * 2), 2, {pool[0], pool[1]}}, {rng.elements(16 * 3), 3, {pool[1]}}},
      {{rng.elements(8 * 1), 1, {pool[2], pool[0]}}, {rng.elements(4 * 2), 2, {}}},
  };
  std::vector<std::vector<MatrixOpening>> batches;
  OpenedValues ys;
  for (const auto& batch : ms) {
    auto& b = batches.emplace_back();
    auto& yb = ys.emplace_back();
    for (const M& m : batch) {
      b.push_back({{m.values, m.width}, m.points});
      auto& ym = yb.emplace_back();
      for (std::size_t j = 0; j < m.points.size(); ++j) ym.push_back(rng.exts(m.width));
    }
  }
  const std::vector<PointVector> denominators = compute_inverse_denominators(batches, coset);
  const BinomialExtension alpha = rng.ext();
  const std::vector<Codeword> reduced = compute_reduced_openings(field::ParallelDft(), batches, ys, denominators, alpha);

  ASSERT_EQ(reduced.size(), 3u);
  const std::size_t heights[] = {16, 8, 4};
  for (std::size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(heights[s]);
    ASSERT_EQ(reduced[s].size(), heights[s]);
    for (std::size_t i = 0; i < heights[s]; ++i) {
      BinomialExtension expected = BinomialExtension::zero();
      std::size_t offset = 0;
      for (std::size_t b = 0; b < ms.size(); ++b) {
        for (std::size_t k = 0; k < ms[b].size(); ++k) {
          const M& m = ms[b][k];
          if (m.values.size() / m.width != heights[s]) continue;
          for (std::size_t j = 0; j < m.points.size(); ++j) {
            BinomialExtension sum = BinomialExtension::zero();
            for (std::size_t c = 0; c < m.width; ++c)
              sum += alpha.exp_u64(c) * (ys[b][k][j][c] - BinomialExtension(m.values[i * m.width + c]));
            expected += alpha.exp_u64(offset) * sum * (m.points[j] - coset[i]).inverse();
            offset += m.width;
          }
        }
      }
      EXPECT_EQ(reduced[s][i], expected) << "row " << i;
    }
  }
  // The matrix without points still makes its height an input, all zeros.
  for (const BinomialExtension& v : reduced[2]) EXPECT_TRUE(v.is_zero());
}

TEST(OpenedValues, InterpolateTheFirstRowsOfTheExtension) {
  Rng rng(601);
  // A 2-column extension of 16 rows with blowup 4: its first 4 rows are the values on
  // 7 * <w_4> in bit-reversed order; the other rows carry anything and must not matter.
  const std::vector<std::vector<Goldilocks>> polys = {rng.elements(4), rng.elements(4)};
  std::vector<Goldilocks> values = rng.elements(16 * 2);
  const std::vector<Goldilocks> small = standard_coset_points(2);
  for (std::size_t j = 0; j < 4; ++j)
    for (std::size_t c = 0; c < 2; ++c) values[j * 2 + c] = test::naive_eval(polys[c], small[j]);
  const std::vector<BinomialExtension> points = rng.exts(2);
  const std::vector<std::vector<MatrixOpening>> batches = {{{{values, 2}, points}}};
  const std::vector<PointVector> weights =
      lagrange_weights(compute_inverse_denominators(batches, standard_coset_points(4)), 2);
  const OpenedValues opened = compute_opened_values(batches, weights, 2);
  for (std::size_t j = 0; j < 2; ++j)
    for (std::size_t c = 0; c < 2; ++c)
      EXPECT_EQ(opened[0][0][j][c], test::naive_eval(polys[c], points[j])) << j << " " << c;
}

}  // namespace
}  // namespace gq::fri
