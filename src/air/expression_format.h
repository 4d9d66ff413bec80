#pragma once
// A textual rendering of recorded expressions, for tests, debugging and error reports.
//
// Leaves: Main(offset, index), Preprocessed(offset, index), Periodic(index), Public(index),
// IsFirstRow, IsLastRow, IsTransition, Const(word) with the stored word (so the word p shows as
// itself, not as 0); extension leaves Base(...), Permutation(offset, index), Challenge(index),
// PermutationValue(index), ExtConst(word, word). Nodes: Add(x, y), Sub(x, y), Mul(x, y), Neg(x).
// Shared subtrees are written out once per reference. The walk is iterative.

#include <string>

#include "air/symbolic_expression.h"
#include "air/symbolic_expression_ext.h"

namespace gq::air {

std::string to_string(const SymbolicExpression& e);
std::string to_string(const SymbolicExpressionExt& e);

}  // namespace gq::air
