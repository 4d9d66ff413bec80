#pragma once
// Bulk operations on sequences of field values: dot products, element-wise sums, scaling and
// differences with a point. The parallel ones split on the shared pool and join before they
// return; each output element depends only on its own inputs, so the split never shows in the
// result.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "platform/check.h"

namespace gq::field {

// Sum of a[i] * b[i]; equal lengths are required (abort otherwise); empty gives 0.
inline Goldilocks dot_product(std::span<const Goldilocks> a, std::span<const Goldilocks> b) {
  return Goldilocks::dot_product(a, b);
}
// The extension form: blocks of eight lane products summed as a balanced tree, then added.
BinomialExtension dot_product(std::span<const BinomialExtension> a, std::span<const BinomialExtension> b);

// The product of entry i of two blocks of eight; an index of 8 or more aborts.
inline BinomialExtension ext_dot_product_lane(std::span<const BinomialExtension, 8> a,
                                              std::span<const BinomialExtension, 8> b, std::size_t i) {
  GQ_CHECK(i < 8, "index out of bounds: the len is 8");
  return BinomialExtension::mul(a[i], b[i]);
}

// left[i] += right[i] for i below the shorter length; the rest of left is unchanged.
std::vector<Goldilocks> add_vectors_mod_p(std::vector<Goldilocks> left, std::vector<Goldilocks> right);
std::vector<BinomialExtension> add_vectors_mod_p(std::vector<BinomialExtension> left,
                                                 std::vector<BinomialExtension> right);

// acc[c] += s * row[c] for c below the shorter length.
void accumulate_row_times_ext(std::span<BinomialExtension> acc, const BinomialExtension& s,
                              std::span<const Goldilocks> row);

// x[i] - z and z - x[i], computed in parallel.
std::vector<Goldilocks> collect_minus_point(std::span<const Goldilocks> x, Goldilocks z);
std::vector<Goldilocks> collect_point_minus(std::span<const Goldilocks> x, Goldilocks z);
std::vector<BinomialExtension> collect_minus_point(std::span<const Goldilocks> x, const BinomialExtension& z);
std::vector<BinomialExtension> collect_point_minus(std::span<const Goldilocks> x, const BinomialExtension& z);
std::vector<BinomialExtension> collect_minus_point(std::span<const BinomialExtension> x, const BinomialExtension& z);

// x[i] *= s for every i, in parallel.
void scale_slice_in_place(std::span<Goldilocks> x, Goldilocks s);
void scale_slice_in_place(std::span<BinomialExtension> x, const BinomialExtension& s);

// a[i mod len(a)] * b[i] for i < len(b); empty when a or b is empty.
std::vector<Goldilocks> collect_pairwise_products(std::span<const Goldilocks> a, std::vector<Goldilocks> b);

// Calls f(a[i], b[i]) for every i; the lengths must be equal.
template <class A, class B, class F>
void zip_eq(A&& a, B&& b, F&& f) {
  GQ_CHECK(std::size(a) == std::size(b),
           "internal error: entered unreachable code: The iterators must have the same length.");
  auto ib = std::begin(b);
  for (auto ia = std::begin(a); ia != std::end(a); ++ia, ++ib) f(*ia, *ib);
}

}  // namespace gq::field
