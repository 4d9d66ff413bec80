// The main columns an instance's lookups read, which a prover turning its traces into coefficients
// keeps as values until the permutation trace is built: a column missed here would build that
// trace from coefficients.
#include <gtest/gtest.h>

#include "air/lookup.h"
#include "air/symbolic_expression.h"
#include "stark/lookup_columns.h"

namespace gq::stark {
namespace {

using air::SymbolicExpression;
using air::SymbolicVariable;

SymbolicExpression main_at(std::size_t offset, std::size_t column) {
  return SymbolicExpression(SymbolicVariable::main(offset, column));
}

TEST(MainColumnsRead, EveryMainColumnOfTuplesAndMultiplicitiesOnAnyRow) {
  const SymbolicExpression shared = SymbolicExpression::mul(main_at(0, 7), main_at(1, 3));
  air::Lookup a;
  // Columns inside sums, products, negations and a node that two expressions share; the next row
  // (offset 1) counts like the current one.
  a.elements.push_back({SymbolicExpression::add(main_at(0, 12), SymbolicExpression(field::Goldilocks(5))),
                        SymbolicExpression::neg(main_at(1, 40))});
  a.elements.push_back({shared, SymbolicExpression::sub(shared, main_at(0, 2))});
  a.multiplicities = {main_at(0, 12), SymbolicExpression::mul(SymbolicExpression::is_first_row(), main_at(0, 9))};
  air::Lookup b;
  // Preprocessed columns, public values and periodic columns are not main columns.
  b.elements.push_back({SymbolicExpression(SymbolicVariable::preprocessed(0, 1)),
                        SymbolicExpression(SymbolicVariable::public_value(4)),
                        SymbolicExpression(SymbolicVariable::periodic(0))});
  b.multiplicities = {SymbolicExpression::neg(main_at(0, 0))};
  air::Lookup empty;

  struct Case {
    const char* name;
    std::vector<air::Lookup> lookups;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      {"one lookup", {a}, {2, 3, 7, 9, 12, 40}},
      {"two lookups", {a, b}, {0, 2, 3, 7, 9, 12, 40}},
      {"other kinds only", {b}, {0}},
      {"no tuples", {empty}, {}},
      {"no lookups", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(main_columns_read(c.lookups), c.expected);
  }
}

}  // namespace
}  // namespace gq::stark
