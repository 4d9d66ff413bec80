/*
 * Implements the checked payload accessors and the folding arithmetic of symbolic expressions.
 * Each operation first tries to answer with a constant or one of its operands, and only then
 * allocates a node holding the operands and a degree computed from theirs. Operators and compound
 * assignments all end up in these four functions, so a change to a folding rule alters every
 * recorded expression.
 */
#include "air/symbolic_expression.h"

#include <algorithm>
#include <utility>

#include "platform/check.h"

namespace gq::air {

using field::Goldilocks;

const SymbolicVariable& SymbolicExpression::variable() const {
  const auto* v = std::get_if<SymbolicVariable>(&value_);
  GQ_CHECK(v != nullptr, "symbolic expression is not a variable");
  return *v;
}

Goldilocks SymbolicExpression::constant() const {
  const auto* c = std::get_if<Goldilocks>(&value_);
  GQ_CHECK(c != nullptr, "symbolic expression is not a constant");
  return *c;
}

SelectorKind SymbolicExpression::selector() const {
  const auto* s = std::get_if<SelectorKind>(&value_);
  GQ_CHECK(s != nullptr, "symbolic expression is not a selector");
  return *s;
}

// The reference points into the shared node, so it is valid only while some handle keeps that node
// alive.
const SymbolicExpression& SymbolicExpression::lhs() const {
  const auto* ref = std::get_if<NodeRef>(&value_);
  GQ_CHECK(ref != nullptr, "symbolic expression is not a node");
  return ref->get()->x;
}

const SymbolicExpression& SymbolicExpression::rhs() const {
  const auto* ref = std::get_if<NodeRef>(&value_);
  // Neg is refused because its y is only a filler constant.
  GQ_CHECK(ref != nullptr && ref->get()->op != Kind::Neg, "symbolic expression is not a binary node");
  return ref->get()->y;
}

void SymbolicExpression::add_assign(SymbolicExpression rhs) { *this = add(std::move(*this), std::move(rhs)); }

void SymbolicExpression::sub_assign(SymbolicExpression rhs) { *this = sub(std::move(*this), std::move(rhs)); }

SymbolicExpression SymbolicExpression::add(SymbolicExpression x, SymbolicExpression y) {
  if (x.is_constant() && y.is_constant()) return SymbolicExpression(x.constant() + y.constant());
  if (x.is_zero_constant()) return y;
  if (y.is_zero_constant()) return x;
  // Taken before the moves below, which may leave x and y without their degrees.
  const std::size_t d = std::max(x.degree_multiple(), y.degree_multiple());
  return Node::make(Kind::Add, std::move(x), std::move(y), d);
}

SymbolicExpression SymbolicExpression::sub(SymbolicExpression x, SymbolicExpression y) {
  if (x.is_constant() && y.is_constant()) return SymbolicExpression(x.constant() - y.constant());
  // 0 - y keeps the degree of y but becomes a Neg node, or a constant if y is one.
  if (x.is_zero_constant()) return neg(std::move(y));
  if (y.is_zero_constant()) return x;
  const std::size_t d = std::max(x.degree_multiple(), y.degree_multiple());
  return Node::make(Kind::Sub, std::move(x), std::move(y), d);
}

SymbolicExpression SymbolicExpression::mul(SymbolicExpression x, SymbolicExpression y) {
  if (x.is_constant() && y.is_constant()) return SymbolicExpression(x.constant() * y.constant());
  // Drops the other operand whatever its degree, so the product has degree 0.
  if (x.is_zero_constant() || y.is_zero_constant()) return SymbolicExpression(Goldilocks::zero());
  if (x.is_one_constant()) return y;
  if (y.is_one_constant()) return x;
  // Degrees add: two main columns give 2, and multiplying that by IsTransition, whose degree is 0,
  // leaves it at 2.
  const std::size_t d = x.degree_multiple() + y.degree_multiple();
  return Node::make(Kind::Mul, std::move(x), std::move(y), d);
}

SymbolicExpression SymbolicExpression::neg(SymbolicExpression x) {
  // For 5 the word is p - 5. For 0 it is p itself, which is_zero_constant still recognises, so
  // later folds treat it as zero.
  if (x.is_constant()) return SymbolicExpression(Goldilocks(Goldilocks::order - x.constant().as_canonical_u64()));
  const std::size_t d = x.degree_multiple();
  // The default expression, constant 0, fills the unused y.
  return Node::make(Kind::Neg, std::move(x), SymbolicExpression(), d);
}

}  // namespace gq::air
