#pragma once
// SymbolicExpression: a base-field constraint recorded as an expression DAG.
//
// A value is a leaf (a variable, one of the three row selectors, or a Goldilocks constant) or a
// handle to an immutable node (Add, Sub, Mul with children x and y, Neg with child x). Nodes are
// shared by reference counting: copying an expression copies a leaf or takes one more reference,
// never a subtree, and a node keeps its identity for its whole life (`node_id`).
//
// Every node stores its degree multiple when built: max of the children for Add and Sub, the
// child's for Neg, the sum for Mul. Leaves: 1 for preprocessed, main and periodic variables and
// for IsFirstRow and IsLastRow; 0 for public values, IsTransition and constants.
//
// The arithmetic folds constants by fixed rules, tested in this order and nothing more (the
// folded shape decides quotient degrees and what later layers compile):
//   add(x, y): both constants -> their sum; x zero -> y; y zero -> x; else Add.
//   sub(x, y): both constants -> their difference; x zero -> neg(y); y zero -> x; else Sub.
//   mul(x, y): both constants -> their product; x zero -> 0; y zero -> 0; x one -> y;
//              y one -> x; else Mul.
//   neg(x):    constant v -> the word p - canonical(v) (so the negation of 0 is the word p);
//              else Neg.
// Zero and one are tested on constant leaves only (a constant word is zero when it is 0 or p);
// an expression that merely evaluates to zero is not recognised. Constant results keep the word
// that Goldilocks arithmetic yields, which need not be canonical.

#include <cstddef>
#include <cstdint>
#include <variant>

#include "air/detail/expr_node.h"
#include "air/detail/node_ref.h"
#include "air/symbolic_variable.h"
#include "field/goldilocks.h"
#include "platform/variant_index.h"

namespace gq::air {

enum class SelectorKind : std::uint8_t { IsFirstRow, IsLastRow, IsTransition };

class SymbolicExpression {
 public:
  enum class Kind : std::uint8_t { Variable, IsFirstRow, IsLastRow, IsTransition, Constant, Add, Sub, Neg, Mul };

  // The constant 0.
  SymbolicExpression() noexcept : value_(field::Goldilocks::zero()) {}
  SymbolicExpression(SymbolicVariable variable) noexcept : value_(variable) {}
  SymbolicExpression(field::Goldilocks constant) noexcept : value_(constant) {}
  explicit SymbolicExpression(SelectorKind selector) noexcept : value_(selector) {}

  static SymbolicExpression is_first_row() { return SymbolicExpression(SelectorKind::IsFirstRow); }
  static SymbolicExpression is_last_row() { return SymbolicExpression(SelectorKind::IsLastRow); }
  static SymbolicExpression is_transition() { return SymbolicExpression(SelectorKind::IsTransition); }

  Kind kind() const noexcept;
  bool is_node() const noexcept { return std::holds_alternative<NodeRef>(value_); }
  bool is_constant() const noexcept { return std::holds_alternative<field::Goldilocks>(value_); }
  // A constant leaf whose word is 0 or p.
  bool is_zero_constant() const noexcept;
  // A constant leaf whose canonical value is 1.
  bool is_one_constant() const noexcept;

  std::size_t degree_multiple() const noexcept;

  // The variable of a variable leaf, nullptr otherwise.
  const SymbolicVariable* as_variable() const noexcept { return std::get_if<SymbolicVariable>(&value_); }

  // Payload accessors; each aborts when the expression is of another kind.
  const SymbolicVariable& variable() const;
  field::Goldilocks constant() const;
  SelectorKind selector() const;
  // x of Add, Sub and Mul, the operand of Neg.
  const SymbolicExpression& lhs() const;
  // y of Add, Sub and Mul.
  const SymbolicExpression& rhs() const;
  // The identity of a shared node (stable while any handle lives); nullptr for a leaf.
  const void* node_id() const noexcept;

  // Folding arithmetic; operands are taken by value and released when not part of the result.
  static SymbolicExpression add(SymbolicExpression x, SymbolicExpression y);
  static SymbolicExpression sub(SymbolicExpression x, SymbolicExpression y);
  static SymbolicExpression mul(SymbolicExpression x, SymbolicExpression y);
  static SymbolicExpression neg(SymbolicExpression x);

  // self := add(self, rhs) and self := sub(self, rhs).
  void add_assign(SymbolicExpression rhs);
  void sub_assign(SymbolicExpression rhs);

 private:
  template <class>
  friend struct detail::ExprNode;
  using Node = detail::ExprNode<SymbolicExpression>;
  using NodeRef = detail::NodeRef<Node>;

  using Value = std::variant<SymbolicVariable, SelectorKind, field::Goldilocks, NodeRef>;
  template <class T>
  static constexpr std::size_t slot = platform::variant_index<T, Value>;

  Value value_;
};

// The index says which alternative the variant holds; `get_if` takes it without the throwing path
// of std::get, a function the kernel files that evaluate expressions would compile as well.
inline SymbolicExpression::Kind SymbolicExpression::kind() const noexcept {
  switch (value_.index()) {
    case slot<SymbolicVariable>:
      return Kind::Variable;
    case slot<SelectorKind>:
      switch (*std::get_if<SelectorKind>(&value_)) {
        case SelectorKind::IsFirstRow:
          return Kind::IsFirstRow;
        case SelectorKind::IsLastRow:
          return Kind::IsLastRow;
        case SelectorKind::IsTransition:
          return Kind::IsTransition;
      }
      break;
    case slot<field::Goldilocks>:
      return Kind::Constant;
    default:
      break;
  }
  return std::get_if<NodeRef>(&value_)->get()->op;
}

inline bool SymbolicExpression::is_zero_constant() const noexcept {
  const auto* c = std::get_if<field::Goldilocks>(&value_);
  return c != nullptr && c->is_zero();
}

inline bool SymbolicExpression::is_one_constant() const noexcept {
  const auto* c = std::get_if<field::Goldilocks>(&value_);
  return c != nullptr && c->as_canonical_u64() == 1;
}

inline std::size_t SymbolicExpression::degree_multiple() const noexcept {
  switch (value_.index()) {
    case slot<SymbolicVariable>:
      return std::get_if<SymbolicVariable>(&value_)->degree_multiple();
    case slot<SelectorKind>:
      return *std::get_if<SelectorKind>(&value_) == SelectorKind::IsTransition ? 0 : 1;
    case slot<field::Goldilocks>:
      return 0;
    default:
      return std::get_if<NodeRef>(&value_)->get()->degree;
  }
}

inline const void* SymbolicExpression::node_id() const noexcept {
  const auto* ref = std::get_if<NodeRef>(&value_);
  return ref == nullptr ? nullptr : ref->get();
}

// Operators are the folding arithmetic. They are free functions of this namespace, so they
// also apply to `SymbolicVariable` operands and mix with Goldilocks constants.
inline SymbolicExpression operator+(SymbolicExpression x, SymbolicExpression y) {
  return SymbolicExpression::add(std::move(x), std::move(y));
}
inline SymbolicExpression operator-(SymbolicExpression x, SymbolicExpression y) {
  return SymbolicExpression::sub(std::move(x), std::move(y));
}
inline SymbolicExpression operator*(SymbolicExpression x, SymbolicExpression y) {
  return SymbolicExpression::mul(std::move(x), std::move(y));
}
inline SymbolicExpression operator-(SymbolicExpression x) { return SymbolicExpression::neg(std::move(x)); }
inline SymbolicExpression& operator+=(SymbolicExpression& x, SymbolicExpression y) {
  x.add_assign(std::move(y));
  return x;
}
inline SymbolicExpression& operator-=(SymbolicExpression& x, SymbolicExpression y) {
  x.sub_assign(std::move(y));
  return x;
}
inline SymbolicExpression& operator*=(SymbolicExpression& x, SymbolicExpression y) {
  x = SymbolicExpression::mul(std::move(x), std::move(y));
  return x;
}

}  // namespace gq::air
