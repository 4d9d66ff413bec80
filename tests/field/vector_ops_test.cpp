/*
 * Checks the bulk helpers over field vectors against plain loops, one element at a time, and the
 * small integer and zip helpers against fixed answers. Input lengths are picked to leave
 * remainders after whole blocks, and the in-place scaling runs once under each kernel that
 * for_each_kernel offers. Mismatched lengths get special attention, since some helpers cut to the
 * common prefix, some cycle the shorter operand and others abort. The random inputs come from
 * fixed seeds.
 */
#include "field/vector_ops.h"

#include <gtest/gtest.h>

#include "field/detail/vector_kernels.h"
#include "field/log2.h"
#include "field_test_support.h"

namespace gq::field {
namespace {

using test::EdgeRng;
using E = BinomialExtension;

TEST(VectorOps, ExtensionDotProductAgreesWithSum) {
  EdgeRng rng(0x7EC0001);
  // The lengths lie on and around multiples of 8, so both full blocks and leftovers of 1 and 7
  // elements are summed, as well as the empty product, which must be zero.
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 31u}) {
    SCOPED_TRACE(n);
    std::vector<E> a(n), b(n);
    for (auto& v : a) v = rng.ext();
    for (auto& v : b) v = rng.ext();
    E expected = E::zero();
    for (std::size_t i = 0; i < n; ++i) expected += a[i] * b[i];
    EXPECT_EQ(dot_product(a, b), expected);
  }
}

TEST(VectorOps, ElementwiseHelpers) {
  EdgeRng rng(0x7EC0002);
  const auto x = rng.elements(10000);
  const Goldilocks z = rng.element();
  const E ze = rng.ext();
  const auto minus = collect_minus_point(x, z), plus = collect_point_minus(x, z);
  const auto eminus = collect_minus_point(x, ze), eplus = collect_point_minus(x, ze);
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_EQ(minus[i], x[i] - z);
    ASSERT_EQ(plus[i], z - x[i]);
    ASSERT_EQ(eminus[i], E(x[i]) - ze);
    ASSERT_EQ(eplus[i], ze - E(x[i]));
  }
  // Every kernel scales to the very words of the scalar product, in whole registers and in the
  // values a task's range leaves over (lengths around the lane counts and the tasks' 4096 values).
  test::for_each_kernel(detail::vector_kernels, [&](const detail::VectorKernel&) {
    // A fresh copy of the prefix is scaled each time because the call overwrites its argument,
    // while x must stay intact for the comparison.
    for (std::size_t n :
         {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{9}, std::size_t{4097}, x.size()}) {
      SCOPED_TRACE(n);
      std::vector<Goldilocks> scaled(x.begin(), x.begin() + n);
      scale_slice_in_place(scaled, z);
      // Words are compared rather than field values, since a small value v can also be written as
      // v + p; a kernel that reduces differently would pass an equality of values.
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(scaled[i].word(), (x[i] * z).word()) << i;
    }
  });
  std::vector<E> escaled(37, ze);
  scale_slice_in_place(escaled, ze);
  for (const E& v : escaled) ASSERT_EQ(v, ze * ze);
  std::vector<E> ex(5000);
  for (E& v : ex) v = rng.ext();
  const auto exminus = collect_minus_point(ex, ze);
  ASSERT_EQ(exminus.size(), ex.size());
  for (std::size_t i = 0; i < ex.size(); ++i) ASSERT_EQ(exminus[i], ex[i] - ze);

  // Left keeps its own length; only the common prefix is added.
  const auto sum = add_vectors_mod_p({Goldilocks(1), Goldilocks(2), Goldilocks(3)},
                                     {Goldilocks(10), Goldilocks(20), Goldilocks(30), Goldilocks(40), Goldilocks(50)});
  EXPECT_EQ(sum, (std::vector<Goldilocks>{Goldilocks(11), Goldilocks(22), Goldilocks(33)}));
  const auto sum2 = add_vectors_mod_p({Goldilocks(1), Goldilocks(2), Goldilocks(3)}, {Goldilocks(5)});
  EXPECT_EQ(sum2, (std::vector<Goldilocks>{Goldilocks(6), Goldilocks(2), Goldilocks(3)}));

  std::vector<E> acc(2, E(Goldilocks(1)));
  // The accumulator has two slots and the row three values, so the 4 is ignored and acc keeps its
  // length.
  accumulate_row_times_ext(acc, ze, std::vector<Goldilocks>{Goldilocks(2), Goldilocks(3), Goldilocks(4)});
  EXPECT_EQ(acc[0], E(Goldilocks(1)) + ze * Goldilocks(2));
  EXPECT_EQ(acc[1], E(Goldilocks(1)) + ze * Goldilocks(3));

  const std::vector<Goldilocks> a = {Goldilocks(2), Goldilocks(3)};
  // The left operand is cycled to the length of the right: 2, 3, 2, 3, 2 times 1, 1, 1, 5, 7.
  EXPECT_EQ(collect_pairwise_products(a, {Goldilocks(1), Goldilocks(1), Goldilocks(1), Goldilocks(5), Goldilocks(7)}),
            (std::vector<Goldilocks>{Goldilocks(2), Goldilocks(3), Goldilocks(2), Goldilocks(15), Goldilocks(14)}));
  // An empty operand on either side gives an empty result; with an empty left side there is
  // nothing to cycle.
  EXPECT_TRUE(collect_pairwise_products({}, {Goldilocks(1)}).empty());
  EXPECT_TRUE(collect_pairwise_products(a, {}).empty());
}

TEST(VectorOps, Log2AndZip) {
  EXPECT_EQ(log2_strict(1), 0u);
  EXPECT_EQ(log2_strict(2), 1u);
  EXPECT_EQ(log2_strict(1ULL << 63), 63u);
  // Zero has no logarithm, but log2_ceil answers 0 for it, whereas log2_strict aborts. A value
  // between powers rounds up, so 5 gives 3.
  EXPECT_EQ(log2_ceil(0), 0u);
  EXPECT_EQ(log2_ceil(1), 0u);
  EXPECT_EQ(log2_ceil(5), 3u);
  EXPECT_EQ(log2_ceil(8), 3u);
  const std::vector<std::size_t> sizes = {1, 8, 1024};
  EXPECT_EQ(collect_log2_strict(sizes), (std::vector<std::size_t>{0, 3, 10}));
  std::vector<int> a = {1, 2}, b = {3, 4}, none;
  int total = 0;
  zip_eq(a, b, [&](int x, int y) { total += x * y; });
  EXPECT_EQ(total, 11);
  // The callback would overwrite the total, so the unchanged 11 proves that it is not called for
  // empty inputs.
  zip_eq(none, none, [&](int, int) { total = -1; });
  EXPECT_EQ(total, 11);
}

TEST(VectorOpsDeathTest, Aborts) {
  // Zero has no bit set and is refused along with numbers that have several.
  for (std::uint64_t bad : {0ULL, 3ULL, 6ULL, 12ULL}) EXPECT_DEATH(log2_strict(bad), "Not a power of two");
  std::vector<int> a = {1, 2}, b = {1, 2, 3};
  EXPECT_DEATH(zip_eq(a, b, [](int, int) {}),
               "internal error: entered unreachable code: The iterators must have the same length\\.");
  const std::vector<E> three(3), four(4);
  EXPECT_DEATH(dot_product(three, four), "assertion `left == right` failed\n  left: 3\n right: 4");
  const std::array<E, 8> block{};
  // Index 8 is one past the last of the eight elements.
  EXPECT_DEATH(ext_dot_product_lane(block, block, 8), "index out of bounds");
}

}  // namespace
}  // namespace gq::field
