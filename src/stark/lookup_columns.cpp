/*
 * Walks the symbolic expressions of lookups and gathers the indices of the main-trace variables at
 * their leaves, sorted and without duplicates.
 */
#include "stark/lookup_columns.h"

#include <algorithm>
#include <unordered_set>

#include "air/symbolic_expression.h"

namespace gq::stark {

namespace {

// Expressions share nodes: each node is walked once.
void collect(const air::SymbolicExpression& e, std::vector<std::size_t>& columns,
             std::unordered_set<const void*>& seen) {
  using Kind = air::SymbolicExpression::Kind;
  // Variables return before the visited check, so one column can be pushed many times; the caller
  // removes the repeats.
  if (const air::SymbolicVariable* v = e.as_variable()) {
    if (v->kind == air::VariableKind::Main) columns.push_back(v->index);
    return;
  }
  // The visited set spans all lookups of one call, so a subtree shared between two lookups is also
  // walked once.
  if (!e.is_node() || !seen.insert(e.node_id()).second) return;
  collect(e.lhs(), columns, seen);
  if (e.kind() != Kind::Neg) collect(e.rhs(), columns, seen);
}

}  // namespace

std::vector<std::size_t> main_columns_read(std::span<const air::Lookup> lookups) {
  std::vector<std::size_t> columns;
  std::unordered_set<const void*> seen;
  for (const air::Lookup& lookup : lookups) {
    for (const auto& tuple : lookup.elements)
      for (const air::SymbolicExpression& e : tuple) collect(e, columns, seen);
    for (const air::SymbolicExpression& m : lookup.multiplicities) collect(m, columns, seen);
  }
  // std::unique drops only adjacent repeats, hence the sort first: 5, 2, 5 becomes 2, 5.
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  return columns;
}

}  // namespace gq::stark
