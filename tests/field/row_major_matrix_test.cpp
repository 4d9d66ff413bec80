/*
 * Exercises row-major matrices from construction to dot products, with small cases whose expected
 * cells can be worked out by hand and large random ones checked against plain loops. Matrices
 * filled by one counting helper make a cell's value reveal its position, which the shape, split
 * and view tests rely on. The product tests compute the expected result once, repeat the product
 * under the available kernels, and then compare raw words between worker limits or row ranges. The
 * last test pins the messages with which bad shapes abort.
 */
#include "field/row_major_matrix.h"

#include <gtest/gtest.h>

#include "field/bit_reversed_row_view.h"
#include "field/detail/matrix_kernels.h"
#include "field/matrix_ops.h"
#include "field_test_support.h"
#include "platform/isa.h"
#include "platform/pool.h"

namespace gq::field {
namespace {

using test::EdgeRng;
using test::random_matrix;
using E = BinomialExtension;
using M = RowMajorMatrix<Goldilocks>;

using test::g;

// With from left at 1, cell (r, c) of a matrix of width w built on this holds r * w + c + 1; at
// width 3, cell (2, 1) is 8. The literals in the tests below follow from that.
std::vector<Goldilocks> seq(std::size_t n, std::uint64_t from = 1) {
  std::vector<Goldilocks> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = g(from + i);
  return v;
}

TEST(RowMajorMatrix, ShapeAndPadding) {
  const Goldilocks f = g(99);
  const M a = M::from_values_padded(seq(7), 3, f);
  EXPECT_EQ(a.dimensions(), (Dimensions{3, 3}));
  EXPECT_EQ(a.get(2, 0), g(7));
  EXPECT_EQ(a.get(2, 1), f);
  EXPECT_EQ(a.get(2, 2), f);
  const M b = M::from_values_padded(seq(6), 3, f);
  EXPECT_EQ(b.height(), 2u);
  EXPECT_EQ(b.get(1, 2), g(6));
  // Empty input still yields one row, made up entirely of fill.
  const M c = M::from_values_padded({}, 4, f);
  EXPECT_EQ(c.dimensions(), (Dimensions{4, 1}));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(c.get(0, i), f);
  // Width 0 reports height 0 even with five values passed in, instead of dividing by the width.
  EXPECT_EQ(M(seq(5), 0).height(), 0u);
  const M z = M::zeros(3, 2);
  for (const Goldilocks& v : z.values()) EXPECT_TRUE(v.is_zero());
}

TEST(RowMajorMatrix, AppendConstantColumns) {
  const Goldilocks f = g(99);
  M m(seq(6), 2);  // [[1,2],[3,4],[5,6]]
  m.append_constant_columns(2, f);
  EXPECT_EQ(m.width(), 4u);
  EXPECT_EQ(std::vector<Goldilocks>(m.values().begin(), m.values().end()),
            (std::vector<Goldilocks>{g(1), g(2), f, f, g(3), g(4), f, f, g(5), g(6), f, f}));
  M one(seq(2), 2);
  one.append_constant_columns(2, f);
  EXPECT_EQ(std::vector<Goldilocks>(one.values().begin(), one.values().end()),
            (std::vector<Goldilocks>{g(1), g(2), f, f}));
  M same(seq(6), 3);
  same.append_constant_columns(0, f);
  EXPECT_EQ(same.width(), 3u);
  EXPECT_EQ(same.values().size(), 6u);
  M empty(M::Values{}, 0);
  empty.append_constant_columns(3, f);
  EXPECT_EQ(empty.dimensions(), (Dimensions{3, 0}));
  // Wider and taller against a rebuilt matrix.
  EdgeRng rng(0x3A7);
  const M src = random_matrix(rng, 37, 5);
  M wide = src;
  wide.append_constant_columns(3, f);
  for (std::size_t r = 0; r < 37; ++r)
    for (std::size_t c = 0; c < 8; ++c) ASSERT_EQ(wide.get(r, c), c < 5 ? src.get(r, c) : f);
}

TEST(RowMajorMatrix, RowsSplitsAndViews) {
  const M m(seq(12), 3);
  EXPECT_EQ(m.row_slice(2)[1], g(8));
  auto [top, bottom] = m.split_rows(1);
  EXPECT_EQ(top.height(), 1u);
  EXPECT_EQ(bottom.height(), 3u);
  EXPECT_EQ(bottom.row_slice(0)[0], g(4));
  // Splitting at the height itself is allowed and leaves an empty second part; one past it aborts,
  // as the death test shows.
  auto [all, none] = m.split_rows(4);
  EXPECT_EQ(all.height(), 4u);
  EXPECT_EQ(none.height(), 0u);
  // Mutable halves are disjoint: writing through each lands in its own rows.
  M mutable_copy = m;
  auto [upper, lower] = mutable_copy.split_rows_mut(3);
  EXPECT_EQ(upper.dimensions(), (Dimensions{3, 3}));
  EXPECT_EQ(lower.dimensions(), (Dimensions{3, 1}));
  upper.get(2, 0) = g(100);
  lower.get(0, 2) = g(200);
  // Row 0 of the lower half is row 3 of the parent, so that write shows up at (3, 2), while (3, 0)
  // keeps 3 * 3 + 0 + 1 = 10.
  EXPECT_EQ(mutable_copy.get(2, 0), g(100));
  EXPECT_EQ(mutable_copy.get(3, 2), g(200));
  EXPECT_EQ(mutable_copy.get(3, 0), g(10));
  const VerticalPair<Goldilocks> pair(top, bottom);
  EXPECT_EQ(pair.height(), 4u);
  EXPECT_EQ(pair.row_slice(3)[2], g(12));

  // The base view of an extension matrix puts c0 and c1 of each element side by side.
  RowMajorMatrix<E> e(std::vector<E>{E(g(1), g(2)), E(g(3), g(4)), E(g(5), g(6)), E(g(7), g(8))}, 2);
  const MatrixView<Goldilocks> base = as_base_view(e.as_view());
  // Two extension columns become four base columns and the height stays 2. Row 1 starts at the
  // third element, (5, 6), and ends with the c1 of (7, 8).
  EXPECT_EQ(base.dimensions(), (Dimensions{4, 2}));
  EXPECT_EQ(base.get(1, 0), g(5));
  EXPECT_EQ(base.get(1, 3), g(8));

  // Starts at row 1 of two and asks for three rows, so the second one is row (1 + 1) mod 2 = 0.
  const auto wrapped = collect_wrapped_rows(e.as_view(), 1, 3);
  ASSERT_EQ(wrapped.size(), 3u);
  EXPECT_EQ(wrapped[0], (std::vector<Goldilocks>{g(5), g(6), g(7), g(8)}));
  EXPECT_EQ(wrapped[1], (std::vector<Goldilocks>{g(1), g(2), g(3), g(4)}));

  const std::vector<const M*> mats = {&m};
  const M eight(seq(16), 2);
  const std::vector<M> owned = {eight, M(seq(2), 2)};
  // Heights are 12 / 3 = 4, 16 / 2 = 8 and 2 / 2 = 1, giving logs 2, 3 and 0. The list may hold
  // pointers or the matrices themselves.
  EXPECT_EQ(collect_matrix_log_heights(mats), std::vector<std::size_t>{2});
  EXPECT_EQ(collect_matrix_log_heights(owned), (std::vector<std::size_t>{3, 0}));
}

TEST(RowMajorMatrix, CopyFrom) {
  EdgeRng rng(0xC0B1);
  const M src = random_matrix(rng, 1000, 7);
  M dst = M::zeros(1000, 7);
  copy_from(dst.as_view_mut(), src);
  for (std::size_t i = 0; i < src.values().size(); ++i) ASSERT_EQ(dst.values()[i].word(), src.values()[i].word());
}

TEST(BitReversedRowView, LogicalRows) {
  M stored(seq(16), 2);  // 8 rows
  const BitReversedRowView<Goldilocks> view(stored, 3);
  EXPECT_EQ(view.row_slice(1)[0], stored.get(4, 0));
  std::vector<Goldilocks> out;
  // Calls append to out, so the final vector records them in order. Row 3 is 011, reversed 110 =
  // 6, and columns 1 up to but not including 2 give 6 * 2 + 1 + 1 = 14.
  view.bit_reversed_row_copy(3, 1, 2, out);  // stored row 6, column 1
  view.bit_reversed_row_copy(8, 0, 2, out);  // wraps to logical row 0 = stored row 0
  view.bit_reversed_row_copy(6, 0, 1, out, /*wrap=*/false);
  EXPECT_EQ(out, (std::vector<Goldilocks>{g(14), g(1), g(2), stored.get(3, 0)}));
}

// Oracles: plain loops over the definition.
std::vector<E> naive_columnwise(const M& m, std::span<const E> w) {
  std::vector<E> v(m.width(), E::zero());
  // Surplus rows or weights are ignored: 300 rows with 120 weights sum 120 rows, and 5000 weights
  // on 4096 rows leave 904 unused. With no rows at all the zeros set above are the answer.
  for (std::size_t r = 0; r < std::min(m.height(), w.size()); ++r)
    for (std::size_t c = 0; c < m.width(); ++c) v[c] += w[r] * m.get(r, c);
  return v;
}

TEST(MatrixProducts, ColumnwiseAgreesWithOracleOnBothPaths) {
  EdgeRng rng(0xD07);
  struct Shape {
    std::size_t h, w, weights;
  };
  // 16 x 16 = 256 cells stays on the calling thread; 257 cells and more go to the pool.
  for (const Shape s : {Shape{16, 16, 16}, Shape{257, 1, 257}, Shape{1, 257, 1}, Shape{300, 9, 120},
                        Shape{4096, 13, 5000}, Shape{0, 4, 3}, Shape{5, 0, 5}}) {
    SCOPED_TRACE(testing::Message() << s.h << "x" << s.w << " weights " << s.weights);
    const M m = random_matrix(rng, s.h, s.w);
    std::vector<E> we(s.weights);
    for (auto& x : we) x = rng.ext();
    std::vector<Goldilocks> wb(s.weights);
    for (auto& x : wb) x = rng.element();
    const std::vector<E> want = naive_columnwise(m, we);
    std::vector<Goldilocks> want_base(s.w, Goldilocks::zero());
    for (std::size_t c = 0; c < s.w; ++c)
      for (std::size_t r = 0; r < std::min(s.h, s.weights); ++r) want_base[c] += m.get(r, c) * wb[r];
    test::for_each_kernel(detail::matrix_kernels, [&](const detail::MatrixKernel&) {
      const auto got = columnwise_dot_product(m.as_view(), std::span<const E>(we));
      ASSERT_EQ(got, want);
      const auto got_base = columnwise_dot_product(m.as_view(), std::span<const Goldilocks>(wb));
      ASSERT_EQ(got_base, want_base);
      // Same words with one worker.
      platform::ScopedParallelismLimit limit(1);
      // got was computed before the limit took effect, so this compares a run under the default
      // limit with a one-worker run. Words are compared because equal field elements can have
      // different words.
      const auto one = columnwise_dot_product(m.as_view(), std::span<const E>(we));
      for (std::size_t c = 0; c < s.w; ++c) ASSERT_EQ(one[c].c0.word(), got[c].c0.word());
    });
  }
}

TEST(MatrixProducts, SeveralPointsAgreeWithOnePointAtATime) {
  EdgeRng rng(0xD09);
  struct Shape {
    std::size_t h, w;
    std::vector<std::size_t> weights;  // the length of every point's weights
  };
  // Widths around the lane counts and the band of columns a task sums at once (512), heights
  // around the fixed row chunks, weights shorter and longer than the matrix, no points at all.
  const std::vector<Shape> shapes = {{16, 16, {16, 16}},
                                     {257, 1, {257}},
                                     {1, 257, {1, 1, 1}},
                                     {300, 9, {120, 300}},
                                     {40, 511, {40, 40}},
                                     {40, 512, {40, 39}},
                                     {33, 513, {33, 33, 33}},
                                     {64, 1031, {64, 70}},
                                     {4096, 13, {5000, 4096}},
                                     {2100, 40, {2100, 2100}},
                                     {0, 4, {3, 3}},
                                     {5, 0, {5, 5}},
                                     {8, 8, {}},
                                     {9, 600, {9, 0}}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.h << "x" << s.w << " points " << s.weights.size());
    const M m = random_matrix(rng, s.h, s.w);
    std::vector<std::vector<E>> we;
    // Shrinks to the shortest list of weights but begins at the height, so longer lists cannot
    // push it past the last row. Lengths 40 and 39 on 40 rows give 39; lengths 9 and 0 give 0, and
    // the results are then zeros.
    std::size_t n = s.h;
    for (std::size_t len : s.weights) {
      std::vector<E> v(len);
      for (auto& x : v) x = rng.ext();
      we.push_back(std::move(v));
      n = std::min(n, len);
    }
    // The spans borrow the storage of we, which therefore has to be complete here and stay
    // unchanged through both products.
    const std::vector<std::span<const E>> spans(we.begin(), we.end());
    // Only the rows every point has weights for are summed.
    std::vector<std::vector<E>> want;
    // Longer points lose their tail: with 120 and 300 weights, both sum the first 120 rows, unlike
    // separate one-point calls, which would use 300 for the second.
    for (std::size_t p = 0; p < we.size(); ++p)
      want.push_back(naive_columnwise(m, std::span<const E>(we[p]).first(std::min(n, we[p].size()))));
    test::for_each_kernel(detail::matrix_kernels, [&](const detail::MatrixKernel&) {
      const auto got = columnwise_dot_products(m.as_view(), spans);
      ASSERT_EQ(got, want);
      // Same words with one worker.
      platform::ScopedParallelismLimit limit(1);
      const auto one = columnwise_dot_products(m.as_view(), spans);
      for (std::size_t p = 0; p < we.size(); ++p)
        for (std::size_t c = 0; c < s.w; ++c) {
          ASSERT_EQ(one[p][c].c0.word(), got[p][c].c0.word());
          ASSERT_EQ(one[p][c].c1.word(), got[p][c].c1.word());
        }
    });
  }
}

TEST(MatrixProducts, RowwiseAgreesWithOracle) {
  EdgeRng rng(0xD08);
  // Widths around both lane counts (4 and 8) and their multiples, of edge-biased words; and rows
  // as wide as the largest traces' of the largest words, whose sums of partial products carry
  // most often.
  struct Case {
    std::size_t w;
    bool largest_words;
  };
  std::vector<Case> cases;
  for (std::size_t w : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 17u, 33u}) cases.push_back({w, false});
  for (std::size_t w : {255u, 2478u}) cases.push_back({w, true});
  for (const auto& [w, largest_words] : cases) {
    M m = random_matrix(rng, 50, w);
    // Two weights more than there are columns, to show that the extra ones do not enter the sums;
    // the oracle below stops at w.
    std::vector<E> v(w + 2);
    for (auto& x : v) x = rng.ext();
    if (largest_words) {
      // Arguments of 2^64 - 1 down to 2^64 - 3 exceed the modulus, which stresses carries with
      // words that are not canonical.
      for (Goldilocks& x : m.values()) x = Goldilocks(~0ULL - rng.uniform() % 3);
      for (auto& x : v) x = {Goldilocks(~0ULL - rng.uniform() % 3), Goldilocks(test::P - 1)};
    }
    std::vector<E> want(50, E::zero());
    for (std::size_t r = 0; r < 50; ++r)
      for (std::size_t c = 0; c < w; ++c) want[r] += v[c] * m.get(r, c);
    test::for_each_kernel(detail::matrix_kernels, [&](const detail::MatrixKernel& kernel) {
      const auto got = rowwise_dot_product(m.as_view(), v);
      ASSERT_EQ(got, want) << w;
      // The vector kernels reduce their lanes' sums once and give canonical words.
      if (kernel.isa != platform::Isa::Portable)
        for (std::size_t r = 0; r < 50; ++r) {
          ASSERT_EQ(got[r].c0.word(), want[r].c0.as_canonical_u64()) << w << " " << r;
          ASSERT_EQ(got[r].c1.word(), want[r].c1.as_canonical_u64()) << w << " " << r;
        }
      EXPECT_EQ(packed_row_access(m.as_view(), v), got);
      // The weights applied to a range of rows give those rows' words, whatever the range.
      const RowwiseWeights weights(v);
      for (const auto& [lo, hi] :
           {std::pair<std::size_t, std::size_t>{0, 50}, {0, 1}, {7, 19}, {49, 50}, {13, 13}}) {
        // One slot more than the range has rows, preset to one as a marker: {7, 19} gets 13 slots
        // for 12 rows. For {13, 13} the marker is the sole slot and must survive. Output index 0
        // corresponds to row lo, not row 0.
        std::vector<E> part(hi - lo + 1, E::one());
        weights.apply(m.as_view(), lo, hi, part);
        for (std::size_t r = lo; r < hi; ++r) {
          ASSERT_EQ(part[r - lo].c0.word(), got[r].c0.word()) << w << " " << r;
          ASSERT_EQ(part[r - lo].c1.word(), got[r].c1.word()) << w << " " << r;
        }
        EXPECT_EQ(part[hi - lo], E::one()) << "a value past the range was written";
      }
    });
  }
}

TEST(MatrixDeathTest, Aborts) {
  EXPECT_DEATH(M::from_values_padded(seq(3), 0, g(0)), "width must be positive");
  const M m(seq(12), 3);
  EXPECT_DEATH(m.split_rows(5), "mid > len");
  M split_target = m;
  EXPECT_DEATH(split_target.split_rows_mut(5), "mid > len");
  // Splitting at 0 is within bounds, so it is the zero width that aborts here.
  M no_columns(M::Values(4), 0);
  EXPECT_DEATH(no_columns.split_rows_mut(0), "chunk_size must not be zero");
  const std::vector<E> short_vec(2);
  EXPECT_DEATH(rowwise_dot_product(m.as_view(), short_vec),
               "assertion failed: vec\\.len\\(\\) >= self\\.width\\(\\)\\.div_ceil\\(T::Packing::WIDTH\\)");
  M other = M::zeros(5, 3);
  EXPECT_DEATH(copy_from(other.as_view_mut(), m), "different dimensions");
  // Both are 0 x 0 and pass the comparison of dimensions, so the zero width is what stops the
  // copy.
  M w0a(M::Values{}, 0), w0b(M::Values{}, 0);
  EXPECT_DEATH(copy_from(w0a.as_view_mut(), w0b), "chunk_size must not be zero");
  // Without rows, the wrapping index would be taken modulo a height of 0.
  EXPECT_DEATH(collect_wrapped_rows(M(M::Values{}, 2).as_view(), 0, 1),
               "attempt to calculate the remainder with a divisor of zero");
  EXPECT_DEATH(VerticalPair<Goldilocks>(m.as_view(), M(seq(4), 2).as_view()), "different widths");
  const std::vector<M> bad = {M(seq(6), 2)};
  EXPECT_DEATH(collect_matrix_log_heights(bad), "Not a power of two");
}

}  // namespace
}  // namespace gq::field
