#pragma once
// RowAccess: how the constraint groups of the composite AIR read the trace, written once for every
// builder (symbolic, prover folder, verifier folder).
//
// `x[c]` is main column c of the local row and `x.next(c)` of the next row, as the builder's
// expression type. The width is checked once, when the access is made: a window narrower than the
// columns a group reads is an internal error. Constants enter as expressions of a Goldilocks value
// (a negative constant as its field image p - k), so on the symbolic builder they are constant
// leaves and `x - constant` stays a subtraction of that leaf.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "field/goldilocks.h"
#include "platform/check.h"

namespace gq::aipow_zk::chips {

template <class AB>
class RowAccess {
 public:
  using Expr = typename AB::Expr;

  // `width`: one past the highest column the group reads.
  RowAccess(const AB& builder, std::size_t width) : window_(builder.main()) {
    GQ_CHECK(window_.width() >= width, "composite row narrower than the columns its constraints read");
  }

  Expr operator[](std::size_t c) const { return Expr(window_.local()[c]); }
  Expr next(std::size_t c) const { return Expr(window_.next()[c]); }

 private:
  decltype(std::declval<const AB&>().main()) window_;
};

// The constant v as an expression of the builder.
template <class AB>
typename AB::Expr constant(std::uint64_t v) {
  return typename AB::Expr(field::Goldilocks(v));
}

// A signed constant as its field image.
template <class AB>
typename AB::Expr signed_constant(std::int64_t v) {
  return typename AB::Expr(field::Goldilocks::from_i64(v));
}

// sum_{j < count} x[first + j] * weight(j), accumulated from 0 in index order: on the symbolic
// builder a leading zero term and a factor one fold away, so the sum starts with its first
// non-vanishing term.
template <class AB, class Weight>
typename AB::Expr weighted_column_sum(const RowAccess<AB>& x, std::size_t first, std::size_t count,
                                      Weight&& weight) {
  typename AB::Expr acc = constant<AB>(0);
  for (std::size_t j = 0; j < count; ++j) acc = std::move(acc) + x[first + j] * constant<AB>(weight(j));
  return acc;
}

// The index of the set column of a one-hot group: sum_{j < count} x[first + j] * j.
template <class AB>
typename AB::Expr one_hot_index(const RowAccess<AB>& x, std::size_t first, std::size_t count) {
  return weighted_column_sum(x, first, count, [](std::size_t j) { return std::uint64_t{j}; });
}

// Four cells from `first` packed little-endian in base 256.
template <class AB>
typename AB::Expr pack_bytes_le(const RowAccess<AB>& x, std::size_t first) {
  return weighted_column_sum(x, first, 4, [](std::size_t j) { return std::uint64_t{1} << (8 * j); });
}

}  // namespace gq::aipow_zk::chips
