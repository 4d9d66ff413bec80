/*
 * Implements bulk arithmetic on base and extension field vectors. Differences with a point go
 * through one parallel helper, and scaling splits its slice on the pool in the same way, with base
 * values handed to the active vector kernel. Dot products, sums, row accumulation and cyclic
 * products run on the calling thread.
 */
#include "field/vector_ops.h"

#include "field/detail/vector_kernels.h"
#include "platform/check.h"
#include "platform/pool.h"

namespace gq::field {

namespace {

// Values per task of the element-wise parallel loops.
constexpr std::size_t elementwise_grain = 4096;

// The left vector is taken by value and returned, so a caller that moves it in has its storage
// reused for the result.
template <class F>
std::vector<F> add_vectors_impl(std::vector<F> left, const std::vector<F>& right) {
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) left[i] += right[i];
  return left;
}

// The output is sized before the split and each index belongs to one range, so tasks write without
// a lock. op may run on several threads at once and must not change shared state.
template <class Out, class Op>
std::vector<Out> collect_parallel(std::size_t n, Op op) {
  std::vector<Out> out(n);
  platform::parallel_for_ranges(0, n, elementwise_grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) out[i] = op(i);
  });
  return out;
}

}  // namespace

BinomialExtension dot_product(std::span<const BinomialExtension> a, std::span<const BinomialExtension> b) {
  // The loops below index b by the length of a, so this must come first.
  platform::check_sizes_equal(a.size(), b.size());
  BinomialExtension sum = BinomialExtension::zero();
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    const std::span<const BinomialExtension, 8> ba(a.data() + i, 8), bb(b.data() + i, 8);
    std::array<BinomialExtension, 8> m;
    for (std::size_t l = 0; l < 8; ++l) m[l] = ext_dot_product_lane(ba, bb, l);
    // Field addition is exact, so the tree grouping gives the same sum as adding in order. With 19
    // entries, two blocks cover 0 to 15 and the loop below adds 16 to 18.
    sum = ((m[0] + m[1]) + (m[2] + m[3])) + ((m[4] + m[5]) + (m[6] + m[7])) + sum;
  }
  for (; i < a.size(); ++i) sum += BinomialExtension::mul(a[i], b[i]);
  return sum;
}

std::vector<Goldilocks> add_vectors_mod_p(std::vector<Goldilocks> left, std::vector<Goldilocks> right) {
  return add_vectors_impl(std::move(left), right);
}
std::vector<BinomialExtension> add_vectors_mod_p(std::vector<BinomialExtension> left,
                                                 std::vector<BinomialExtension> right) {
  return add_vectors_impl(std::move(left), right);
}

void accumulate_row_times_ext(std::span<BinomialExtension> acc, const BinomialExtension& s,
                              std::span<const Goldilocks> row) {
  const std::size_t n = std::min(acc.size(), row.size());
  // A base value scales the two extension coefficients separately, so this takes two base
  // multiplications instead of a full extension product.
  for (std::size_t c = 0; c < n; ++c) acc[c] += BinomialExtension(s.c0 * row[c], s.c1 * row[c]);
}

std::vector<Goldilocks> collect_minus_point(std::span<const Goldilocks> x, Goldilocks z) {
  return collect_parallel<Goldilocks>(x.size(), [&](std::size_t i) { return x[i] - z; });
}
std::vector<Goldilocks> collect_point_minus(std::span<const Goldilocks> x, Goldilocks z) {
  return collect_parallel<Goldilocks>(x.size(), [&](std::size_t i) { return z - x[i]; });
}
std::vector<BinomialExtension> collect_minus_point(std::span<const Goldilocks> x, const BinomialExtension& z) {
  return collect_parallel<BinomialExtension>(x.size(), [&](std::size_t i) { return x[i] - z; });
}
std::vector<BinomialExtension> collect_point_minus(std::span<const Goldilocks> x, const BinomialExtension& z) {
  return collect_parallel<BinomialExtension>(x.size(), [&](std::size_t i) { return z - x[i]; });
}
std::vector<BinomialExtension> collect_minus_point(std::span<const BinomialExtension> x, const BinomialExtension& z) {
  return collect_parallel<BinomialExtension>(x.size(), [&](std::size_t i) { return x[i] - z; });
}

void scale_slice_in_place(std::span<Goldilocks> x, Goldilocks s) {
  // The kernel is chosen once before the split, so all ranges of a call use the same one.
  const detail::VectorKernel& kernel = detail::vector_kernels.active();
  platform::parallel_for_ranges(0, x.size(), elementwise_grain, [&](std::size_t lo, std::size_t hi) {
    kernel.scale(x.data() + lo, hi - lo, s);
  });
}
// s is read by reference while x is being written, so it must not refer to an element of x.
void scale_slice_in_place(std::span<BinomialExtension> x, const BinomialExtension& s) {
  platform::parallel_for_ranges(0, x.size(), elementwise_grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) x[i] *= s;
  });
}

std::vector<Goldilocks> collect_pairwise_products(std::span<const Goldilocks> a, std::vector<Goldilocks> b) {
  // Without this return an empty a would be read at index 0 in the loop.
  if (a.empty()) return {};
  std::size_t j = 0;
  for (Goldilocks& v : b) {
    v = a[j] * v;
    // Wrapping the counter avoids a division per element: with 3 entries in a and 5 in b, the
    // indices into a run 0, 1, 2, 0, 1.
    if (++j == a.size()) j = 0;
  }
  return b;
}

}  // namespace gq::field
