/*
 * Builds and reads extension-field expressions kept in a variant of three leaf types and a shared
 * node handle. The binary operations ask `base_constant_value` about both operands, then fold,
 * hand one operand back unchanged, or make a node whose degree was worked out from the operands
 * beforehand. The payload accessors pair `get_if` with a check, so callers must know the kind
 * first: a mismatch is a broken precondition, not an error they can handle.
 */
#include "air/symbolic_expression_ext.h"

#include <algorithm>
#include <utility>

#include "platform/check.h"

namespace gq::air {

using field::BinomialExtension;
using field::Goldilocks;

// The extension constant (7, 0) yields 7 and (7, 1) yields nothing. Nodes are not evaluated: Neg
// of the constant 5 yields nothing, so adding 3 to it builds an Add node.
std::optional<Goldilocks> SymbolicExpressionExt::base_constant_value() const noexcept {
  if (const auto* b = std::get_if<SymbolicExpression>(&value_)) {
    if (b->is_constant()) return b->constant();
    return std::nullopt;
  }
  if (const auto* c = std::get_if<BinomialExtension>(&value_)) {
    if (c->c1.is_zero()) return c->c0;
  }
  return std::nullopt;
}

const SymbolicExpression& SymbolicExpressionExt::base() const {
  const auto* b = std::get_if<SymbolicExpression>(&value_);
  GQ_CHECK(b != nullptr, "extension expression is not an embedded base expression");
  return *b;
}

const SymbolicVariableExt& SymbolicExpressionExt::variable() const {
  const auto* v = std::get_if<SymbolicVariableExt>(&value_);
  GQ_CHECK(v != nullptr, "extension expression is not a variable");
  return *v;
}

const BinomialExtension& SymbolicExpressionExt::constant() const {
  const auto* c = std::get_if<BinomialExtension>(&value_);
  GQ_CHECK(c != nullptr, "extension expression is not a constant");
  return *c;
}

const SymbolicExpressionExt& SymbolicExpressionExt::lhs() const {
  const auto* ref = std::get_if<NodeRef>(&value_);
  GQ_CHECK(ref != nullptr, "extension expression is not a node");
  return ref->get()->x;
}

const SymbolicExpressionExt& SymbolicExpressionExt::rhs() const {
  const auto* ref = std::get_if<NodeRef>(&value_);
  // A Neg node does have a `y`, but it is filler put there by `neg`; the op test keeps it from
  // being read as an operand.
  GQ_CHECK(ref != nullptr && ref->get()->op != Kind::Neg, "extension expression is not a binary node");
  return ref->get()->y;
}

namespace {

bool is_zero_value(const std::optional<Goldilocks>& v) { return v.has_value() && v->is_zero(); }
bool is_one_value(const std::optional<Goldilocks>& v) { return v.has_value() && v->as_canonical_u64() == 1; }

}  // namespace

SymbolicExpressionExt SymbolicExpressionExt::add(SymbolicExpressionExt x, SymbolicExpressionExt y) {
  const std::optional<Goldilocks> cx = x.base_constant_value();
  const std::optional<Goldilocks> cy = y.base_constant_value();
  if (cx && cy) return SymbolicExpression(*cx + *cy);
  if (is_zero_value(cx)) return y;
  if (is_zero_value(cy)) return x;
  // Computed before the moves, because a moved-from operand can no longer be asked for its degree.
  const std::size_t d = std::max(x.degree_multiple(), y.degree_multiple());
  return Node::make(Kind::Add, std::move(x), std::move(y), d);
}

SymbolicExpressionExt SymbolicExpressionExt::sub(SymbolicExpressionExt x, SymbolicExpressionExt y) {
  const std::optional<Goldilocks> cx = x.base_constant_value();
  const std::optional<Goldilocks> cy = y.base_constant_value();
  if (cx && cy) return SymbolicExpression(*cx - *cy);
  // Here `y` is not a base constant, since two constants were folded above.
  if (is_zero_value(cx)) return neg(std::move(y));
  if (is_zero_value(cy)) return x;
  const std::size_t d = std::max(x.degree_multiple(), y.degree_multiple());
  return Node::make(Kind::Sub, std::move(x), std::move(y), d);
}

SymbolicExpressionExt SymbolicExpressionExt::mul(SymbolicExpressionExt x, SymbolicExpressionExt y) {
  const std::optional<Goldilocks> cx = x.base_constant_value();
  const std::optional<Goldilocks> cy = y.base_constant_value();
  if (cx && cy) return SymbolicExpression(*cx * *cy);
  if (is_zero_value(cx) || is_zero_value(cy)) return SymbolicExpression(Goldilocks::zero());
  if (is_one_value(cx)) return y;
  if (is_one_value(cy)) return x;
  // Degrees add under multiplication: operands of degree 2 and 3 give 5, where a sum of them stays
  // at 3.
  const std::size_t d = x.degree_multiple() + y.degree_multiple();
  return Node::make(Kind::Mul, std::move(x), std::move(y), d);
}

SymbolicExpressionExt SymbolicExpressionExt::neg(SymbolicExpressionExt x) {
  const std::size_t d = x.degree_multiple();
  return Node::make(Kind::Neg, std::move(x), SymbolicExpressionExt(), d);
}

}  // namespace gq::air
