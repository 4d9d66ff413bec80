#pragma once
// VerifierFolder: the builder of the constraint check at the out-of-domain point zeta.
//
// It reads extension values opened at zeta (current row) and zeta * g (next row) for the main,
// preprocessed and permutation traces, the selectors and periodic values at zeta, the public
// values (base field, embedded where they meet extension values), the permutation challenges and
// values, and the folding challenge alpha. Every assertion, base or extension, folds its value
// into the accumulator: acc := acc * alpha + value, in the global constraint order.

#include <cstddef>
#include <span>
#include <utility>

#include "air/air_builder.h"
#include "air/row_window.h"
#include "field/binomial_extension.h"

namespace gq::air {

struct VerifierFolderInputs {
  std::span<const field::BinomialExtension> main_local;
  std::span<const field::BinomialExtension> main_next;
  std::span<const field::BinomialExtension> preprocessed_local;
  std::span<const field::BinomialExtension> preprocessed_next;
  std::span<const field::BinomialExtension> periodic_values;
  std::span<const field::Goldilocks> public_values;
  field::BinomialExtension is_first_row;
  field::BinomialExtension is_last_row;
  field::BinomialExtension is_transition;
  field::BinomialExtension alpha;
  std::span<const field::BinomialExtension> permutation_local;
  std::span<const field::BinomialExtension> permutation_next;
  std::span<const field::BinomialExtension> permutation_challenges;
  std::span<const field::BinomialExtension> permutation_values;
};

class VerifierFolder
    : public AirBuilderBase<VerifierFolder, field::BinomialExtension, field::BinomialExtension> {
 public:
  using F = field::Goldilocks;
  using Var = field::BinomialExtension;
  using Expr = field::BinomialExtension;
  using PublicVar = field::Goldilocks;
  using VarExt = field::BinomialExtension;
  using ExprExt = field::BinomialExtension;

  explicit VerifierFolder(const VerifierFolderInputs& inputs) : in_(inputs) {}

  RowWindow<Var> main() const { return {in_.main_local, in_.main_next}; }
  RowWindow<Var> preprocessed() const { return {in_.preprocessed_local, in_.preprocessed_next}; }
  std::span<const Var> periodic_values() const { return in_.periodic_values; }
  std::span<const F> public_values() const { return in_.public_values; }
  Expr is_first_row() const { return in_.is_first_row; }
  Expr is_last_row() const { return in_.is_last_row; }
  Expr is_transition() const { return in_.is_transition; }
  RowWindow<VarExt> permutation() const { return {in_.permutation_local, in_.permutation_next}; }
  std::span<const VarExt> permutation_challenges() const { return in_.permutation_challenges; }
  std::span<const VarExt> permutation_values() const { return in_.permutation_values; }

  template <class X>
  void assert_zero(X&& value) {
    accumulator_ = accumulator_ * in_.alpha + Expr(std::forward<X>(value));
  }
  template <class X>
  void assert_zero_ext(X&& value) {
    accumulator_ = accumulator_ * in_.alpha + ExprExt(std::forward<X>(value));
  }

  const field::BinomialExtension& accumulator() const { return accumulator_; }
  const field::BinomialExtension& alpha() const { return in_.alpha; }

 private:
  VerifierFolderInputs in_;
  field::BinomialExtension accumulator_ = field::BinomialExtension::zero();
};

}  // namespace gq::air
