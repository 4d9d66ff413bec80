#pragma once
// The assertion surface shared by every builder, and the filtered builder that `when` returns.
//
// AIR code is written once as a template over its builder: it reads `main()`,
// `preprocessed()`, `public_values()`, `periodic_values()` and the selectors, and asserts with
// the operations below. Each builder defines `assert_zero` (a base-field constraint) and
// `assert_zero_ext` (an extension-field constraint); this base derives the rest so that all
// builders record the same expressions in the same order:
//   assert_eq(x, y)  -> x - y        assert_one(x) -> x - 1
//   assert_bool(x)   -> x * (x - 1)
// `when(c)` returns a FilteredAirBuilder whose base assertions record c * value (condition
// first) and whose extension assertions record value * c (value first). Under the symbolic
// builder these are the folding operations of SymbolicExpression, so a zero condition records
// the constant 0 and a product's degree is the sum of its factors' degrees. Operands may be of
// any type the builder's expression type can be built from (variables, public values, constants).

#include <utility>

#include "field/goldilocks.h"

namespace gq::air {

template <class AB>
class FilteredAirBuilder {
 public:
  using Expr = typename AB::Expr;
  using ExprExt = typename AB::ExprExt;

  FilteredAirBuilder(AB& inner, Expr condition) : inner_(inner), condition_(std::move(condition)) {}

  const Expr& condition() const { return condition_; }

  template <class X>
  void assert_zero(X&& x) {
    inner_.assert_zero(Expr(condition_) * Expr(std::forward<X>(x)));
  }
  template <class X, class Y>
  void assert_eq(X&& x, Y&& y) {
    assert_zero(Expr(std::forward<X>(x)) - Expr(std::forward<Y>(y)));
  }
  template <class X>
  void assert_one(X&& x) {
    assert_zero(Expr(std::forward<X>(x)) - Expr(field::Goldilocks::one()));
  }
  template <class X>
  void assert_bool(X&& x) {
    Expr value(std::forward<X>(x));
    Expr value_minus_one = Expr(value) - Expr(field::Goldilocks::one());
    assert_zero(std::move(value) * std::move(value_minus_one));
  }
  template <class X>
  void assert_zero_ext(X&& x) {
    inner_.assert_zero_ext(ExprExt(std::forward<X>(x)) * ExprExt(condition_));
  }
  template <class X, class Y>
  void assert_eq_ext(X&& x, Y&& y) {
    assert_zero_ext(ExprExt(std::forward<X>(x)) - ExprExt(std::forward<Y>(y)));
  }

  // A further condition: the product of this condition and `c`.
  template <class C>
  FilteredAirBuilder when(C&& c) const {
    return FilteredAirBuilder(inner_, Expr(condition_) * Expr(std::forward<C>(c)));
  }

 private:
  AB& inner_;
  Expr condition_;
};

template <class Derived, class Expr, class ExprExt>
class AirBuilderBase {
 public:
  template <class X, class Y>
  void assert_eq(X&& x, Y&& y) {
    self().assert_zero(Expr(std::forward<X>(x)) - Expr(std::forward<Y>(y)));
  }
  template <class X>
  void assert_one(X&& x) {
    self().assert_zero(Expr(std::forward<X>(x)) - Expr(field::Goldilocks::one()));
  }
  template <class X>
  void assert_bool(X&& x) {
    Expr value(std::forward<X>(x));
    Expr value_minus_one = Expr(value) - Expr(field::Goldilocks::one());
    self().assert_zero(std::move(value) * std::move(value_minus_one));
  }
  template <class X, class Y>
  void assert_eq_ext(X&& x, Y&& y) {
    self().assert_zero_ext(ExprExt(std::forward<X>(x)) - ExprExt(std::forward<Y>(y)));
  }

  template <class C>
  FilteredAirBuilder<Derived> when(C&& condition) {
    return FilteredAirBuilder<Derived>(self(), Expr(std::forward<C>(condition)));
  }
  FilteredAirBuilder<Derived> when_first_row() { return when(self().is_first_row()); }
  FilteredAirBuilder<Derived> when_last_row() { return when(self().is_last_row()); }
  FilteredAirBuilder<Derived> when_transition() { return when(self().is_transition()); }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace gq::air
