/*
 * Checks that column values on a coset determine the column polynomials' values at an extension
 * point. Random coefficients are evaluated over the coset, interpolated at z and compared with
 * Horner evaluation of the same coefficients. The weighted form takes its inverse denominators
 * through group_opening_points first, and rows, denominators and weights must share one order.
 */
#include "field/coset_interpolation.h"

#include <gtest/gtest.h>

#include "dft_oracle.h"
#include "field/batch_inverse.h"
#include "field/bit_reverse.h"
#include "field/matrix_ops.h"
#include "field_test_support.h"

namespace gq::field {
namespace {

using test::EdgeRng;
using E = BinomialExtension;
using M = RowMajorMatrix<Goldilocks>;

// Horner's rule from the highest coefficient down; testing before the decrement lets the unsigned
// index stop after row 0.
E eval_at(const M& coeffs, std::size_t c, const E& z) {
  E acc = E::zero();
  for (std::size_t i = coeffs.height(); i-- > 0;) acc = acc * z + coeffs.get(i, c);
  return acc;
}

// Coset points lie in the base field, so a nonzero c1 guarantees that z differs from all of them
// and each z - x can be inverted.
E off_coset_point(EdgeRng& rng) {
  E z;
  do z = rng.ext();
  while (z.c1.is_zero());
  return z;
}

TEST(CosetInterpolation, BothFormsAgreeWithDirectEvaluation) {
  EdgeRng rng(0xC05E7);
  for (std::size_t log_h : {0u, 1u, 2u, 3u, 6u, 10u}) {
    for (std::size_t w : {1u, 3u, 9u}) {
      // The shift must be nonzero, since a zero shift aborts.
      const Goldilocks shift = log_h % 2 ? Goldilocks::generator() : rng.nonzero();
      const std::size_t h = std::size_t{1} << log_h;
      SCOPED_TRACE(testing::Message() << "H=" << h << " w=" << w << " shift=" << shift);
      const M coeffs = test::random_matrix(rng, h, w);
      const std::vector<Goldilocks> pts = test::coset_points(shift, log_h);
      const M natural = test::evaluate_at(coeffs, pts);
      const E z = off_coset_point(rng);
      std::vector<E> expected(w);
      for (std::size_t c = 0; c < w; ++c) expected[c] = eval_at(coeffs, c, z);

      EXPECT_EQ(interpolate_coset_columns(natural, shift, z), expected);

      // The prover's form: rows and points in bit-reversed order, weights from the inverse
      // denominators, five extra weights beyond the height that must be ignored.
      M stored = natural;
      reverse_matrix_index_bits(stored);
      // The extra entries are one, not zero, so the batch inversion can process the whole vector.
      std::vector<E> deltas(h + 5, E::one());
      // Entry i must belong to stored row i: for h = 8, row 1 holds the values at pts[4].
      for (std::size_t i = 0; i < h; ++i) deltas[i] = z - pts[reverse_bits_len(i, log_h)];
      const auto table = group_opening_points({{z, batch_multiplicative_inverse(deltas)}});
      ASSERT_EQ(table.size(), 1u);
      EXPECT_EQ(interpolate_coset_columns(stored.as_view(), shift, z, table[0].second, h + 5), expected);

      // Permuting rows together with their weights changes nothing.
      if (h >= 2) {
        // Height 1 is excluded because both rows would be the same range, and std::swap_ranges
        // requires ranges that do not overlap.
        M swapped = stored;
        std::swap_ranges(swapped.row_mut(0).begin(), swapped.row_mut(0).end(), swapped.row_mut(h - 1).begin());
        std::vector<E> weights = table[0].second;
        std::swap(weights[0], weights[h - 1]);
        EXPECT_EQ(interpolate_coset_columns(swapped.as_view(), shift, z, weights, h), expected);
      }
    }
  }
}

TEST(CosetInterpolation, PointOnTheCosetReturnsItsRow) {
  EdgeRng rng(0xC05E8);
  const M values = test::random_matrix(rng, 8, 3);
  const std::vector<Goldilocks> pts = test::coset_points(Goldilocks(7), 3);
  // Here z - pts[2] is zero, so no inverse denominator exists for that row and the result must be
  // the row itself.
  const auto row2 = interpolate_coset_columns(values, Goldilocks(7), E(pts[2]));
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(row2[c], E(values.get(2, c)));
  // Height 1: the only row, for any point off the coset.
  const M one(std::vector<Goldilocks>{Goldilocks(4), Goldilocks(6)}, 2);
  EXPECT_EQ(interpolate_coset_columns(one, Goldilocks(7), off_coset_point(rng)),
            (std::vector<E>{E(Goldilocks(4)), E(Goldilocks(6))}));
}

TEST(CosetInterpolation, GroupingKeepsFirstPositionAndLastWeights) {
  const E z1(Goldilocks(3), Goldilocks(5));
  // The word p + 3 represents the same element as 3, so grouping has to match points by field
  // value, not by word.
  const E z1_other(Goldilocks(test::P + 3), Goldilocks(5));
  const E z2(Goldilocks(8), Goldilocks(1));
  const std::vector<E> d1 = {E(Goldilocks(1)), E(Goldilocks(2))}, d2 = {E(Goldilocks(9))}, d3 = {E(Goldilocks(4))};
  const auto table = group_opening_points({{z1, d1}, {z2, d2}, {z1_other, d3}});
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].first, z1);
  // Subtracting 1/z turns an inverse denominator into a weight: 1/(z - x) - 1/z = x / (z (z - x)).
  // The single entry also shows that d3 replaced the longer d1 entirely.
  EXPECT_EQ(table[0].second, (std::vector<E>{d3[0] - z1.inverse()}));
  EXPECT_EQ(table[1].first, z2);
  EXPECT_EQ(table[1].second, (std::vector<E>{d2[0] - z2.inverse()}));
}

TEST(CosetInterpolationDeathTest, Aborts) {
  const M six = M::zeros(6, 2);
  const E z(Goldilocks(3), Goldilocks(5));
  const std::vector<E> w(8, E::one());
  EXPECT_DEATH(interpolate_coset_columns(six, Goldilocks(7), z), "Not a power of two");
  EXPECT_DEATH(interpolate_coset_columns(six.as_view(), Goldilocks(7), z, w, 6), "Not a power of two");
  EXPECT_DEATH(interpolate_coset_columns(M::zeros(4, 2).as_view(), Goldilocks(0), z, w, 4), "Tried to invert zero");
  EXPECT_DEATH(interpolate_coset_columns(M::zeros(4, 2), Goldilocks(0), z), "Tried to invert zero");
  // Zero is not on the coset of 7, yet it is refused as an opening point.
  EXPECT_DEATH(interpolate_coset_columns(M::zeros(4, 2), Goldilocks(7), E::zero()), "Tried to invert zero");
  EXPECT_DEATH(group_opening_points({{E::zero(), w}}), "Tried to invert zero");
}

}  // namespace
}  // namespace gq::field
