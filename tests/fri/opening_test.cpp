// The arithmetic of the opening: denominator tables and reduced openings against their closed
// forms, computed naively.
#include "fri/opening.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// The same closed form on codewords of several row chunks of the reduction, with matrices given by
// their coefficients (M_j(x_i) is then the column polynomial at x_i) beside the kept extensions,
// matrices of one height spread over batches, and points shared or not.
TEST(ReducedOpenings, MatchTheClosedFormOverManyRows) {
  struct Matrix {
    std::size_t batch, log_height, width, log_blowup;  // log_blowup > 0: given by coefficients
    std::vector<std::size_t> points;                   // indices into the case's points
  };
  struct Case {
    const char* name;
    std::size_t log_n;
    std::vector<Matrix> matrices;
  };
  const std::vector<Case> cases = {
      {"extensions over four chunks", 13, {{0, 13, 3, 0, {0, 1}}, {0, 12, 2, 0, {1}}, {1, 13, 1, 0, {1, 0}}}},
      {"coefficients beside extensions",
       12,
       {{0, 12, 2, 0, {0, 1}}, {1, 12, 3, 2, {0}}, {1, 12, 2, 2, {0, 1}}, {2, 11, 2, 1, {1}}}},
      {"a tall height without points", 12, {{0, 12, 2, 0, {}}, {0, 10, 1, 0, {0}}, {1, 12, 1, 3, {}}}},
  };
  Rng rng(601);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::vector<Goldilocks> coset = standard_coset_points(tc.log_n);
    const std::vector<BinomialExtension> pool = rng.exts(2);
    std::vector<std::vector<Goldilocks>> values;
    std::vector<std::vector<BinomialExtension>> points;
    std::vector<std::vector<std::vector<BinomialExtension>>> claims;
    for (const Matrix& m : tc.matrices) {
      values.push_back(rng.elements((std::size_t{1} << (m.log_height - m.log_blowup)) * m.width));
      auto& p = points.emplace_back();
      for (std::size_t i : m.points) p.push_back(pool[i]);
      auto& c = claims.emplace_back();
      for (std::size_t j = 0; j < m.points.size(); ++j) c.push_back(rng.exts(m.width));
    }
    std::vector<std::vector<MatrixOpening>> batches;
    OpenedValues ys;
    for (std::size_t k = 0; k < tc.matrices.size(); ++k) {
      const Matrix& m = tc.matrices[k];
      while (batches.size() <= m.batch) {
        batches.emplace_back();
        ys.emplace_back();
      }
      batches[m.batch].push_back({{values[k], m.width, m.log_blowup > 0, m.log_blowup}, points[k]});
      ys[m.batch].push_back(claims[k]);
    }
    const std::vector<PointVector> denominators = compute_inverse_denominators(batches, coset);
    const BinomialExtension alpha = rng.ext();
    const std::vector<Codeword> reduced =
        compute_reduced_openings(field::ParallelDft(), batches, ys, denominators, alpha);

    // M_j(x_i) of matrix k by definition: the stored value, or the column polynomial at x_i.
    const auto column_at = [&](std::size_t k, std::size_t c, std::size_t i) {
      const Matrix& m = tc.matrices[k];
      if (m.log_blowup == 0) return BinomialExtension(values[k][i * m.width + c]);
      std::vector<Goldilocks> column;
      for (std::size_t r = 0; r < values[k].size() / m.width; ++r)
        column.push_back(values[k][r * m.width + c]);
      return BinomialExtension(test::naive_eval(column, coset[i]));
    };
    std::vector<std::size_t> log_heights;
    for (const Matrix& m : tc.matrices)
      if (std::find(log_heights.begin(), log_heights.end(), m.log_height) == log_heights.end())
        log_heights.push_back(m.log_height);
    std::sort(log_heights.rbegin(), log_heights.rend());
    ASSERT_EQ(reduced.size(), log_heights.size());
    for (std::size_t s = 0; s < log_heights.size(); ++s) {
      const std::size_t height = std::size_t{1} << log_heights[s];
      ASSERT_EQ(reduced[s].size(), height);
      // Scan order: batch by batch, matrix by matrix, point by point.
      std::vector<std::size_t> order;
      for (std::size_t b = 0; b < batches.size(); ++b)
        for (std::size_t k = 0; k < tc.matrices.size(); ++k)
          if (tc.matrices[k].batch == b && tc.matrices[k].log_height == log_heights[s]) order.push_back(k);
      for (std::size_t i = 0; i < height; i += 1 + i / 64) {
        BinomialExtension expected = BinomialExtension::zero();
        std::size_t offset = 0;
        for (std::size_t k : order) {
          const Matrix& m = tc.matrices[k];
          for (std::size_t j = 0; j < m.points.size(); ++j) {
            BinomialExtension sum = BinomialExtension::zero();
            for (std::size_t c = 0; c < m.width; ++c)
              sum += alpha.exp_u64(c) * (claims[k][j][c] - column_at(k, c, i));
            expected += alpha.exp_u64(offset) * sum * (points[k][j] - coset[i]).inverse();
            offset += m.width;
          }
        }
        ASSERT_EQ(reduced[s][i], expected) << "height " << height << " row " << i;
      }
    }
  }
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
