#pragma once
// The symbolic-expression compiler: an AIR's recorded constraint trees become builder
// expressions, so that a verifier circuit evaluates the constraints at the opened point.
//
// Each variable leaf resolves to the ExprId that already holds its opened value (`SymbolicTargets`),
// each selector to the selector value at the point, each constant to `add_const`; inner nodes are
// rebuilt with the builder's add, sub and mul (Neg as 0 - x), so its constant pool, folding and
// node caches apply. Trees are walked iteratively in post order (left child first), so depth is
// bounded only by memory. Inner nodes are memoised by identity: a node shared by several
// constraints of one fold is compiled once. The memos key on node addresses, so the trees must
// stay alive while a memo is in use.
//
// Malformed trees abort: a row offset other than 0 or 1 with "Cannot have expressions involving
// more than two rows.", an index outside its target list with "index out of bounds".

#include <unordered_map>
#include <vector>

#include "air/symbolic_expression.h"
#include "air/symbolic_expression_ext.h"
#include "circuit/circuit_builder.h"

namespace gq::circuit {

// The targets of one AIR instance, filled by the verifier circuit before compiling.
struct SymbolicTargets {
  std::vector<ExprId> main_local;
  std::vector<ExprId> main_next;
  std::vector<ExprId> preprocessed_local;
  std::vector<ExprId> preprocessed_next;
  std::vector<ExprId> periodic_values;
  std::vector<ExprId> public_values;
  std::vector<ExprId> permutation_local;
  std::vector<ExprId> permutation_next;
  std::vector<ExprId> challenges;
  std::vector<ExprId> permutation_values;
};

struct SymbolicCompileContext {
  SymbolicTargets targets;
  ExprId is_first_row;
  ExprId is_last_row;
  ExprId is_transition;
};

// Node identity -> compiled ExprId.
using SymbolicMemo = std::unordered_map<const void*, ExprId>;

ExprId symbolic_variable_target(const SymbolicTargets& targets, const air::SymbolicVariable& variable);
ExprId symbolic_extension_variable_target(const SymbolicTargets& targets,
                                          const air::SymbolicVariableExt& variable);

ExprId compile_symbolic_expression(const SymbolicCompileContext& context, const air::SymbolicExpression& tree,
                                   CircuitBuilder& builder, SymbolicMemo& base_memo);

ExprId compile_symbolic_expression_ext(const SymbolicCompileContext& context,
                                       const air::SymbolicExpressionExt& tree, CircuitBuilder& builder,
                                       SymbolicMemo& base_memo, SymbolicMemo& ext_memo);

}  // namespace gq::circuit
