#pragma once
// SymbolicExpressionExt: an extension-field constraint recorded as an expression DAG.
//
// A value is a leaf (an embedded base expression `Base`, a `SymbolicVariableExt`, or an
// extension constant) or a handle to an immutable shared node (Add, Sub, Mul, Neg), with the
// same sharing and degree rules as `SymbolicExpression`. A `Base` leaf has the degree of the
// expression it embeds; permutation columns have degree 1, challenges and permutation values 0.
//
// Folding looks only at base-constant-like operands: `Base` of a constant leaf v (value v), or
// an extension constant (a0, a1) whose a1 is zero (value a0). An extension constant with a
// non-zero second limb is never folded and never counts as zero or one. In this order:
//   add(x, y): both base-constant-like -> Base(x + y); x zero -> y; y zero -> x; else Add.
//   sub(x, y): both -> Base(x - y); x zero -> Neg{y}; y zero -> x; else Sub.
//   mul(x, y): both -> Base(x * y); x zero -> Base(0); y zero -> Base(0); x one -> y;
//              y one -> x; else Mul.
// Folded results are always embedded base constants, never extension constants. `neg` builds
// a Neg node without folding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "air/detail/expr_node.h"
#include "air/detail/node_ref.h"
#include "air/symbolic_expression.h"
#include "air/symbolic_variable.h"
#include "field/binomial_extension.h"
#include "platform/variant_index.h"

namespace gq::air {

class SymbolicExpressionExt {
 public:
  enum class Kind : std::uint8_t { Base, Variable, Constant, Add, Sub, Neg, Mul };

  // Base of the constant 0.
  SymbolicExpressionExt() noexcept : value_(SymbolicExpression()) {}
  SymbolicExpressionExt(SymbolicExpression base) noexcept : value_(std::move(base)) {}
  SymbolicExpressionExt(SymbolicVariableExt variable) noexcept : value_(variable) {}
  SymbolicExpressionExt(const field::BinomialExtension& constant) noexcept : value_(constant) {}
  // Base of a variable leaf, and Base of a constant leaf.
  explicit SymbolicExpressionExt(SymbolicVariable variable) noexcept : value_(SymbolicExpression(variable)) {}
  explicit SymbolicExpressionExt(field::Goldilocks constant) noexcept : value_(SymbolicExpression(constant)) {}

  Kind kind() const noexcept;
  bool is_node() const noexcept { return std::holds_alternative<NodeRef>(value_); }
  std::size_t degree_multiple() const noexcept;

  // The value of a base-constant-like expression, none otherwise.
  std::optional<field::Goldilocks> base_constant_value() const noexcept;

  // Payload accessors; each aborts when the expression is of another kind.
  const SymbolicExpression& base() const;
  const SymbolicVariableExt& variable() const;
  const field::BinomialExtension& constant() const;
  const SymbolicExpressionExt& lhs() const;
  const SymbolicExpressionExt& rhs() const;
  const void* node_id() const noexcept;

  static SymbolicExpressionExt add(SymbolicExpressionExt x, SymbolicExpressionExt y);
  static SymbolicExpressionExt sub(SymbolicExpressionExt x, SymbolicExpressionExt y);
  static SymbolicExpressionExt mul(SymbolicExpressionExt x, SymbolicExpressionExt y);
  static SymbolicExpressionExt neg(SymbolicExpressionExt x);

 private:
  template <class>
  friend struct detail::ExprNode;
  using Node = detail::ExprNode<SymbolicExpressionExt>;
  using NodeRef = detail::NodeRef<Node>;

  using Value = std::variant<SymbolicExpression, SymbolicVariableExt, field::BinomialExtension, NodeRef>;
  template <class T>
  static constexpr std::size_t slot = platform::variant_index<T, Value>;

  Value value_;
};

inline SymbolicExpressionExt::Kind SymbolicExpressionExt::kind() const noexcept {
  switch (value_.index()) {
    case slot<SymbolicExpression>:
      return Kind::Base;
    case slot<SymbolicVariableExt>:
      return Kind::Variable;
    case slot<field::BinomialExtension>:
      return Kind::Constant;
    default:
      return std::get_if<NodeRef>(&value_)->get()->op;
  }
}

inline std::size_t SymbolicExpressionExt::degree_multiple() const noexcept {
  switch (value_.index()) {
    case slot<SymbolicExpression>:
      return std::get_if<SymbolicExpression>(&value_)->degree_multiple();
    case slot<SymbolicVariableExt>:
      return std::get_if<SymbolicVariableExt>(&value_)->degree_multiple();
    case slot<field::BinomialExtension>:
      return 0;
    default:
      return std::get_if<NodeRef>(&value_)->get()->degree;
  }
}

inline const void* SymbolicExpressionExt::node_id() const noexcept {
  const auto* ref = std::get_if<NodeRef>(&value_);
  return ref == nullptr ? nullptr : ref->get();
}

inline SymbolicExpressionExt operator+(SymbolicExpressionExt x, SymbolicExpressionExt y) {
  return SymbolicExpressionExt::add(std::move(x), std::move(y));
}
inline SymbolicExpressionExt operator-(SymbolicExpressionExt x, SymbolicExpressionExt y) {
  return SymbolicExpressionExt::sub(std::move(x), std::move(y));
}
inline SymbolicExpressionExt operator*(SymbolicExpressionExt x, SymbolicExpressionExt y) {
  return SymbolicExpressionExt::mul(std::move(x), std::move(y));
}
inline SymbolicExpressionExt operator-(SymbolicExpressionExt x) { return SymbolicExpressionExt::neg(std::move(x)); }
inline SymbolicExpressionExt& operator+=(SymbolicExpressionExt& x, SymbolicExpressionExt y) {
  x = SymbolicExpressionExt::add(std::move(x), std::move(y));
  return x;
}
inline SymbolicExpressionExt& operator-=(SymbolicExpressionExt& x, SymbolicExpressionExt y) {
  x = SymbolicExpressionExt::sub(std::move(x), std::move(y));
  return x;
}
inline SymbolicExpressionExt& operator*=(SymbolicExpressionExt& x, SymbolicExpressionExt y) {
  x = SymbolicExpressionExt::mul(std::move(x), std::move(y));
  return x;
}

}  // namespace gq::air
