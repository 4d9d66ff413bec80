#pragma once
// Evaluation of recorded expressions against a builder ("domain").
//
// One generic walk serves every builder kind: a concrete trace row (Goldilocks), the prover's
// row window (Goldilocks or packed lanes), the verifier's opened values (extension field) and
// the symbolic builder (where it rebuilds the expression with the folding arithmetic, so the
// result may be simpler than the input). The walk is post-order, x before y, without
// memoisation: a shared subtree is evaluated once per reference, exactly as a tree would be.
// It uses an explicit stack, so an expression chain of any depth evaluates without recursion.
//
// A domain D provides:
//   D::Expr                        the value type (+, -, *, unary -, constructible from Goldilocks)
//   d.main(), d.preprocessed()     RowWindow-like values with local() and next() spans
//   d.periodic_values()            span of periodic values
//   d.public_values()              span of public values (Goldilocks or variables)
//   d.is_first_row(), d.is_last_row(), d.is_transition()   selector values as D::Expr
// and, for extension expressions, additionally:
//   D::ExprExt                     constructible from D::Expr (embedding) and BinomialExtension
//   d.permutation()                RowWindow-like permutation rows
//   d.permutation_challenges(), d.permutation_values()    spans
// A window is taken only when a variable of that matrix is met, so a domain without, say, a
// preprocessed trace works as long as no expression names one.
//
// Aborts: a row offset other than 0 or 1 ("expressions cannot span more than two rows", tested
// before the index); a column index outside its row ("main column index out of bounds",
// "preprocessed column index out of bounds", "permutation column index out of bounds"); a
// periodic, public, challenge or permutation-value index out of range.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "air/symbolic_expression.h"
#include "air/symbolic_expression_ext.h"
#include "field/binomial_extension.h"
#include "platform/check.h"
#include "platform/inline.h"

namespace gq::air {

namespace detail {

// Scratch stacks of one walk, reused per thread so that evaluating many small expressions (one
// per tuple per row) does not allocate. A nested walk of the same kind on the same thread gets
// fresh stacks.
template <class Frame, class Value>
class WalkScratch {
 public:
  WalkScratch() {
    if (!lease().busy) {
      lease().busy = true;
      shared_ = &lease();
    } else {
      shared_ = nullptr;
    }
  }
  ~WalkScratch() {
    if (shared_ != nullptr) {
      shared_->frames.clear();
      shared_->values.clear();
      shared_->busy = false;
    }
  }
  WalkScratch(const WalkScratch&) = delete;
  WalkScratch& operator=(const WalkScratch&) = delete;

  std::vector<Frame>& frames() { return shared_ != nullptr ? shared_->frames : own_.frames; }
  std::vector<Value>& values() { return shared_ != nullptr ? shared_->values : own_.values; }

 private:
  struct Stacks {
    std::vector<Frame> frames;
    std::vector<Value> values;
    bool busy = false;
  };
  static Stacks& lease() {
    static thread_local Stacks stacks;
    return stacks;
  }

  Stacks* shared_;
  Stacks own_;
};

template <class D>
typename D::Expr evaluate_variable(const SymbolicVariable& v, const D& d) {
  using Expr = typename D::Expr;
  switch (v.kind) {
    case VariableKind::Main: {
      GQ_CHECK(v.offset <= 1, "expressions cannot span more than two rows");
      const auto window = d.main();
      const auto row = v.offset == 0 ? window.local() : window.next();
      GQ_CHECK(v.index < row.size(), "main column index out of bounds");
      return Expr(row[v.index]);
    }
    case VariableKind::Preprocessed: {
      GQ_CHECK(v.offset <= 1, "expressions cannot span more than two rows");
      const auto window = d.preprocessed();
      const auto row = v.offset == 0 ? window.local() : window.next();
      GQ_CHECK(v.index < row.size(), "preprocessed column index out of bounds");
      return Expr(row[v.index]);
    }
    case VariableKind::Periodic: {
      const auto values = d.periodic_values();
      GQ_CHECK(v.index < values.size(), "periodic value index out of range");
      return Expr(values[v.index]);
    }
    case VariableKind::Public: {
      const auto values = d.public_values();
      GQ_CHECK(v.index < values.size(), "public value index out of range");
      return Expr(values[v.index]);
    }
  }
  GQ_CHECK(false, "unknown variable kind");
  return Expr(field::Goldilocks::zero());
}

template <class D>
inline GQ_ALWAYS_INLINE_LAMBDA typename D::Expr evaluate_base_leaf(const SymbolicExpression& e, const D& d) {
  using Expr = typename D::Expr;
  if (const SymbolicVariable* v = e.as_variable()) [[likely]]
    return evaluate_variable(*v, d);
  switch (e.kind()) {
    case SymbolicExpression::Kind::Constant:
      return Expr(e.constant());
    case SymbolicExpression::Kind::IsFirstRow:
      return d.is_first_row();
    case SymbolicExpression::Kind::IsLastRow:
      return d.is_last_row();
    case SymbolicExpression::Kind::IsTransition:
      return d.is_transition();
    default:
      GQ_CHECK(false, "not a leaf expression");
  }
  return Expr(field::Goldilocks::zero());
}

template <class Expr, class Kind>
void combine_node(std::vector<Expr>& values, Kind op) {
  if (op == Kind::Neg) {
    Expr x = std::move(values.back());
    values.back() = -std::move(x);
    return;
  }
  Expr y = std::move(values.back());
  values.pop_back();
  Expr x = std::move(values.back());
  switch (op) {
    case Kind::Add:
      values.back() = std::move(x) + std::move(y);
      break;
    case Kind::Sub:
      values.back() = std::move(x) - std::move(y);
      break;
    case Kind::Mul:
      values.back() = std::move(x) * std::move(y);
      break;
    default:
      GQ_CHECK(false, "not a node expression");
  }
}

// The shared post-order walk; `leaf` evaluates any non-node expression.
template <class Node, class Value, class Leaf>
Value walk(const Node& root, Leaf&& leaf) {
  if (!root.is_node()) return leaf(root);
  struct Frame {
    const Node* node;
    bool expanded;
  };
  WalkScratch<Frame, Value> scratch;
  std::vector<Frame>& frames = scratch.frames();
  std::vector<Value>& values = scratch.values();
  frames.push_back({&root, false});
  while (!frames.empty()) {
    Frame& top = frames.back();
    const Node* node = top.node;
    if (!node->is_node()) {
      frames.pop_back();
      values.push_back(leaf(*node));
      continue;
    }
    const auto op = node->kind();
    if (!top.expanded) {
      top.expanded = true;
      // The stack pops x before y, so x is evaluated first.
      if (op != Node::Kind::Neg) frames.push_back({&node->rhs(), false});
      frames.push_back({&node->lhs(), false});
      continue;
    }
    frames.pop_back();
    combine_node(values, op);
  }
  GQ_CHECK(values.size() == 1, "expression walk left an unbalanced stack");
  Value result = std::move(values.back());
  values.pop_back();
  return result;
}

}  // namespace detail

namespace detail {

// A leaf, or one operation on leaves.
GQ_ALWAYS_INLINE inline bool is_flat(const SymbolicExpression& e) {
  if (!e.is_node()) return true;
  if (e.lhs().is_node()) return false;
  return e.kind() == SymbolicExpression::Kind::Neg || !e.rhs().is_node();
}

// The operation `op` (not Neg) on two values.
template <class Expr>
GQ_ALWAYS_INLINE inline Expr apply_binary(SymbolicExpression::Kind op, Expr lhs, Expr rhs) {
  switch (op) {
    case SymbolicExpression::Kind::Add:
      return std::move(lhs) + std::move(rhs);
    case SymbolicExpression::Kind::Sub:
      return std::move(lhs) - std::move(rhs);
    default:
      return std::move(lhs) * std::move(rhs);
  }
}

// The value of a flat expression (is_flat), x before y as the walk takes them.
template <class D>
GQ_ALWAYS_INLINE inline typename D::Expr evaluate_flat(const SymbolicExpression& e, const D& d) {
  if (!e.is_node()) return evaluate_base_leaf(e, d);
  const SymbolicExpression::Kind op = e.kind();
  if (op == SymbolicExpression::Kind::Neg) return -evaluate_base_leaf(e.lhs(), d);
  typename D::Expr lhs = evaluate_base_leaf(e.lhs(), d);
  typename D::Expr rhs = evaluate_base_leaf(e.rhs(), d);
  return apply_binary(op, std::move(lhs), std::move(rhs));
}

}  // namespace detail

// The value of a base expression in domain `d`.
template <class D>
typename D::Expr evaluate(const SymbolicExpression& e, const D& d) {
  // Most lookup expressions are single columns or one or two levels of operations on columns
  // (a negated product, a scaled column plus a column): no walk for those.
  if (!e.is_node()) [[likely]]
    return detail::evaluate_base_leaf(e, d);
  const SymbolicExpression::Kind op = e.kind();
  const SymbolicExpression& x = e.lhs();
  if (op == SymbolicExpression::Kind::Neg) {
    if (detail::is_flat(x)) return -detail::evaluate_flat(x, d);
  } else if (detail::is_flat(x) && detail::is_flat(e.rhs())) {
    typename D::Expr lhs = detail::evaluate_flat(x, d);
    typename D::Expr rhs = detail::evaluate_flat(e.rhs(), d);
    return detail::apply_binary(op, std::move(lhs), std::move(rhs));
  }
  return detail::walk<SymbolicExpression, typename D::Expr>(
      e, [&d](const SymbolicExpression& leaf) { return detail::evaluate_base_leaf(leaf, d); });
}

// The value of an extension expression in domain `d`.
template <class D>
typename D::ExprExt evaluate_ext(const SymbolicExpressionExt& e, const D& d) {
  using ExprExt = typename D::ExprExt;
  return detail::walk<SymbolicExpressionExt, ExprExt>(e, [&d](const SymbolicExpressionExt& leaf) -> ExprExt {
    switch (leaf.kind()) {
      case SymbolicExpressionExt::Kind::Base:
        return ExprExt(evaluate(leaf.base(), d));
      case SymbolicExpressionExt::Kind::Constant:
        return ExprExt(leaf.constant());
      case SymbolicExpressionExt::Kind::Variable:
        break;
      default:
        GQ_CHECK(false, "not a leaf expression");
    }
    const SymbolicVariableExt& v = leaf.variable();
    switch (v.kind) {
      case VariableExtKind::Permutation: {
        GQ_CHECK(v.offset <= 1, "expressions cannot span more than two rows");
        const auto window = d.permutation();
        const auto row = v.offset == 0 ? window.local() : window.next();
        GQ_CHECK(v.index < row.size(), "permutation column index out of bounds");
        return ExprExt(row[v.index]);
      }
      case VariableExtKind::Challenge: {
        const auto values = d.permutation_challenges();
        GQ_CHECK(v.index < values.size(), "permutation challenge index out of range");
        return ExprExt(values[v.index]);
      }
      case VariableExtKind::PermutationValue: {
        const auto values = d.permutation_values();
        GQ_CHECK(v.index < values.size(), "permutation value index out of range");
        return ExprExt(values[v.index]);
      }
    }
    GQ_CHECK(false, "unknown variable kind");
    return ExprExt(field::BinomialExtension::zero());
  });
}

// Adds c[m-1-i] * evaluate(e[i], row) to `acc` for i = 0 .. min(m, k) - 1: the coefficients are
// taken from the end of their list, the expressions from the front. With c[j] = beta^j and
// m = k this is the Horner combination of the tuple (e[0] carries the highest power).
template <class D>
field::BinomialExtension combine_row_tuple(std::span<const field::BinomialExtension> coefficients,
                                           std::span<const SymbolicExpression> tuple, const D& row,
                                           field::BinomialExtension acc) {
  const std::size_t m = coefficients.size();
  const std::size_t count = m < tuple.size() ? m : tuple.size();
  for (std::size_t i = 0; i < count; ++i) acc += coefficients[m - 1 - i] * evaluate(tuple[i], row);
  return acc;
}

}  // namespace gq::air
