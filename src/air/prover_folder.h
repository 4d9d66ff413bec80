#pragma once
// ProverFolder: the builder that evaluates an AIR's constraints at points of the quotient
// domain.
//
// `Val` is the lane type (air/lane_types.h): scalar `Goldilocks` evaluates one point, a packed type
// several consecutive points at once, one per lane, with the same AIR code. The folder reads the main and preprocessed windows (2 * width values each: the
// current row, then the next row; or those two rows as two spans), the periodic values, the
// public values (scalar, broadcast where they meet lanes), the selectors, and for lookups the
// permutation window (2 * W extension values), the instance's permutation challenges and its
// permutation values (scalar extension values). Every base-field assertion writes its value to the
// next slot of `base_values`, every extension-field assertion to the next of `ext_values`, and the
// constraint index advances by one; the caller folds the two lists with its alpha powers. The
// caller owns the slots (the folder allocates nothing), so that the quotient's kernels, which
// allocate nothing either, evaluate straight into their scratch.

#include <cstddef>
#include <span>
#include <utility>

#include "air/air_builder.h"
#include "air/row_window.h"
#include "field/binomial_extension.h"
#include "platform/check.h"

namespace gq::air {

template <class Val>
struct ProverFolderInputs {
  // The window of 2 * width values (local row, then next row); or, when the `_next` span is set,
  // the local row alone with the next row in the `_next` span.
  std::span<const Val> main_view;
  std::span<const Val> main_next;
  std::size_t main_width = 0;
  std::span<const Val> preprocessed_view;
  std::span<const Val> preprocessed_next;
  std::size_t preprocessed_width = 0;
  std::span<const Val> periodic_values;
  std::span<const field::Goldilocks> public_values;
  Val is_first_row{};
  Val is_last_row{};
  Val is_transition{};
  std::span<const field::BinomialExtensionOf<Val>> permutation_view;
  std::size_t permutation_width = 0;
  std::span<const field::BinomialExtension> permutation_challenges;
  std::span<const field::BinomialExtension> permutation_values;
};

template <class Val>
class ProverFolder : public AirBuilderBase<ProverFolder<Val>, Val, field::BinomialExtensionOf<Val>> {
 public:
  using F = field::Goldilocks;
  using Var = Val;
  using Expr = Val;
  using PublicVar = field::Goldilocks;
  using VarExt = field::BinomialExtensionOf<Val>;
  using ExprExt = field::BinomialExtensionOf<Val>;

  // The constraint values go to the slots of `base_values` and `ext_values` in order; an AIR that
  // asserts more values than a list holds aborts ("more constraint values than the folder's
  // slots").
  ProverFolder(const ProverFolderInputs<Val>& inputs, std::span<Val> base_values, std::span<ExprExt> ext_values)
      : in_(inputs), base_values_(base_values), ext_values_(ext_values) {}

  RowWindow<Val> main() const { return window(in_.main_view, in_.main_next, in_.main_width); }
  RowWindow<Val> preprocessed() const {
    return window(in_.preprocessed_view, in_.preprocessed_next, in_.preprocessed_width);
  }
  std::span<const Val> periodic_values() const { return in_.periodic_values; }
  std::span<const F> public_values() const { return in_.public_values; }
  Expr is_first_row() const { return in_.is_first_row; }
  Expr is_last_row() const { return in_.is_last_row; }
  Expr is_transition() const { return in_.is_transition; }
  RowWindow<VarExt> permutation() const {
    return RowWindow<VarExt>::from_view(in_.permutation_view, in_.permutation_width);
  }
  std::span<const field::BinomialExtension> permutation_challenges() const { return in_.permutation_challenges; }
  std::span<const field::BinomialExtension> permutation_values() const { return in_.permutation_values; }

  template <class X>
  void assert_zero(X&& value) {
    GQ_CHECK(base_count_ < base_values_.size(), "more constraint values than the folder's slots");
    base_values_[base_count_++] = Expr(std::forward<X>(value));
    ++constraint_index_;
  }
  template <class X>
  void assert_zero_ext(X&& value) {
    GQ_CHECK(ext_count_ < ext_values_.size(), "more constraint values than the folder's slots");
    ext_values_[ext_count_++] = ExprExt(std::forward<X>(value));
    ++constraint_index_;
  }

  std::size_t constraint_index() const { return constraint_index_; }
  // The slots written so far, from the front of each list.
  std::size_t base_count() const { return base_count_; }
  std::size_t ext_count() const { return ext_count_; }

 private:
  static RowWindow<Val> window(std::span<const Val> view, std::span<const Val> next, std::size_t width) {
    if (next.empty()) return RowWindow<Val>::from_view(view, width);
    GQ_CHECK(view.size() == width && next.size() == width, "a split row window holds one row of the width in each span");
    return RowWindow<Val>(view, next);
  }

  ProverFolderInputs<Val> in_;
  std::span<Val> base_values_;
  std::span<ExprExt> ext_values_;
  std::size_t base_count_ = 0;
  std::size_t ext_count_ = 0;
  std::size_t constraint_index_ = 0;
};

}  // namespace gq::air
