#pragma once
// TraceRow: the evaluation domain of one concrete trace row.
//
// Row r of a trace of height n: the main trace's rows r (current) and (r + 1) mod n (next; the
// last row's next row is row 0), the same two rows of the preprocessed trace when there is one
// (empty spans otherwise), the public values, and the selectors as 0 or 1: is_first_row on
// r = 0, is_last_row on r + 1 = n, is_transition on r + 1 < n. It carries no periodic values
// and no permutation values: lookup expressions never read them.

#include <cstddef>
#include <span>

#include "air/row_window.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"

namespace gq::air {

class TraceRow {
 public:
  using F = field::Goldilocks;
  using Expr = field::Goldilocks;
  using ExprExt = field::BinomialExtension;

  TraceRow(std::span<const F> main_local, std::span<const F> main_next, std::span<const F> preprocessed_local,
           std::span<const F> preprocessed_next, std::span<const F> public_values, std::size_t row,
           std::size_t height)
      : main_local_(main_local),
        main_next_(main_next),
        preprocessed_local_(preprocessed_local),
        preprocessed_next_(preprocessed_next),
        public_values_(public_values),
        row_(row),
        height_(height) {}

  RowWindow<F> main() const { return {main_local_, main_next_}; }
  RowWindow<F> preprocessed() const { return {preprocessed_local_, preprocessed_next_}; }
  std::span<const F> periodic_values() const { return {}; }
  std::span<const F> public_values() const { return public_values_; }
  F is_first_row() const { return bit(row_ == 0); }
  F is_last_row() const { return bit(row_ + 1 == height_); }
  F is_transition() const { return bit(row_ + 1 < height_); }
  RowWindow<ExprExt> permutation() const { return {}; }
  std::span<const ExprExt> permutation_challenges() const { return {}; }
  std::span<const ExprExt> permutation_values() const { return {}; }

 private:
  static F bit(bool b) { return b ? F::one() : F::zero(); }

  std::span<const F> main_local_;
  std::span<const F> main_next_;
  std::span<const F> preprocessed_local_;
  std::span<const F> preprocessed_next_;
  std::span<const F> public_values_;
  std::size_t row_;
  std::size_t height_;
};

}  // namespace gq::air
