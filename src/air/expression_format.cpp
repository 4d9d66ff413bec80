/*
 * Renders an expression tree as text by evaluating it in a value domain of strings. The shared
 * walk combines partial results with the operators of Text, while a callback turns each leaf into
 * its printed form. The extension overload works the same way one level up and hands every
 * embedded base expression to the base overload.
 */
#include "air/expression_format.h"

#include <utility>

#include <fmt/format.h>

#include "air/expression_evaluation.h"

namespace gq::air {

namespace {

// A value domain whose arithmetic writes the operation instead of computing it.
struct Text {
  std::string s;

  // Operands arrive already rendered, so the nesting of the calls mirrors the tree and no
  // precedence rules are needed: Main(0, 1) plus Const(2) becomes Add(Main(0, 1), Const(2)).
  friend Text operator+(Text x, Text y) { return {fmt::format("Add({}, {})", x.s, y.s)}; }
  friend Text operator-(Text x, Text y) { return {fmt::format("Sub({}, {})", x.s, y.s)}; }
  friend Text operator*(Text x, Text y) { return {fmt::format("Mul({}, {})", x.s, y.s)}; }
  friend Text operator-(Text x) { return {fmt::format("Neg({})", x.s)}; }
};

Text base_leaf(const SymbolicExpression& e) {
  switch (e.kind()) {
    case SymbolicExpression::Kind::IsFirstRow:
      return {"IsFirstRow"};
    case SymbolicExpression::Kind::IsLastRow:
      return {"IsLastRow"};
    case SymbolicExpression::Kind::IsTransition:
      return {"IsTransition"};
    case SymbolicExpression::Kind::Constant:
      return {fmt::format("Const({})", e.constant().word())};
    default:
      break;
  }
  // The walk combines operation nodes itself, so a leaf that matched no case above is read as a
  // variable.
  const SymbolicVariable& v = e.variable();
  switch (v.kind) {
    case VariableKind::Main:
      return {fmt::format("Main({}, {})", v.offset, v.index)};
    case VariableKind::Preprocessed:
      return {fmt::format("Preprocessed({}, {})", v.offset, v.index)};
    case VariableKind::Periodic:
      return {fmt::format("Periodic({})", v.index)};
    case VariableKind::Public:
      return {fmt::format("Public({})", v.index)};
  }
  // Reached only when the kind matches none of the cases above; the leaf then renders as an empty
  // string.
  return {};
}

}  // namespace

std::string to_string(const SymbolicExpression& e) { return detail::walk<SymbolicExpression, Text>(e, base_leaf).s; }

std::string to_string(const SymbolicExpressionExt& e) {
  return detail::walk<SymbolicExpressionExt, Text>(e, [](const SymbolicExpressionExt& leaf) -> Text {
           switch (leaf.kind()) {
             case SymbolicExpressionExt::Kind::Base:
               // Starts a separate walk over the base tree, so an embedded first-row selector
               // prints as Base(IsFirstRow).
               return {fmt::format("Base({})", to_string(leaf.base()))};
             case SymbolicExpressionExt::Kind::Constant:
               return {fmt::format("ExtConst({}, {})", leaf.constant().c0.word(), leaf.constant().c1.word())};
             default:
               break;
           }
           const SymbolicVariableExt& v = leaf.variable();
           switch (v.kind) {
             case VariableExtKind::Permutation:
               return {fmt::format("Permutation({}, {})", v.offset, v.index)};
             case VariableExtKind::Challenge:
               return {fmt::format("Challenge({})", v.index)};
             case VariableExtKind::PermutationValue:
               return {fmt::format("PermutationValue({})", v.index)};
           }
           return {};
         }).s;
}

}  // namespace gq::air
