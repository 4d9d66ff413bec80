/*
 * Fixes how symbolic constraint expressions are built, printed, measured by degree and evaluated
 * on trace rows. Operators fold a small set of constant cases while building and otherwise create
 * a node that copies share. The folding tests compare the printed text and the degree with tables,
 * for base expressions and for those over the extension field. The evaluation tests use a small
 * trace whose cell values can be worked out from row and column, and they include very deep trees,
 * heavily shared trees and accesses outside the rows.
 */
#include "air/symbolic_expression.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "air/expression_evaluation.h"
#include "air/expression_format.h"
#include "air/symbolic_expression_ext.h"
#include "air/trace_row.h"

namespace gq::air {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using E = SymbolicExpression;
using X = SymbolicExpressionExt;

constexpr std::uint64_t p = Goldilocks::order;

// Takes a raw 64-bit word, so a case can pass p or p + 1, which have to behave as 0 and 1.
E c(std::uint64_t word) { return E(Goldilocks(word)); }
E main_var(std::size_t offset, std::size_t index) { return E(SymbolicVariable::main(offset, index)); }
E pub(std::size_t index) { return E(SymbolicVariable::public_value(index)); }

// One row of the folding table: the expression as built, its exact printed form and its degree.
struct FoldCase {
  std::string name;
  E expression;
  std::string folded;
  std::size_t degree;
};

TEST(SymbolicExpressionTest, FoldsConstantsByTheFixedRulesAndTracksDegrees) {
  const E m3 = main_var(0, 3);
  // Three columns multiplied, so degree 3. Products add degrees, while sums and differences keep
  // the larger one. Multiplying this by a constant zero must drop the whole tree and its degree.
  const E big = main_var(0, 1) * main_var(1, 2) * main_var(0, 0);
  // Two constants are computed at once: 2 - 3 wraps to p - 1 = 18446744069414584320. Apart from
  // that, only adding or subtracting zero and multiplying by zero or one are simplified, with 0 -
  // x becoming Neg(x). Equal subtrees are not compared, so m3 - m3 stays a Sub node and its
  // product with m3 keeps degree 2.
  const std::vector<FoldCase> cases = {
      {"two constants add", c(2) + c(3), "Const(5)", 0},
      {"two constants sub wrap", c(2) - c(3), "Const(18446744069414584320)", 0},
      {"two constants mul", c(6) * c(7), "Const(42)", 0},
      {"add word p on the left is zero", c(p) + m3, "Main(0, 3)", 1},
      {"add zero on the right", m3 + c(0), "Main(0, 3)", 1},
      {"mul by word p+1 is one", c(p + 1) * m3, "Main(0, 3)", 1},
      {"mul by one on the right", m3 * c(1), "Main(0, 3)", 1},
      {"mul by word p on the right is zero", m3 * c(p), "Const(0)", 0},
      {"mul zero releases a large operand", c(0) * big, "Const(0)", 0},
      {"neg of zero is the word p", -c(0), "Const(18446744069414584321)", 0},
      {"neg of a constant", -c(5), "Const(18446744069414584316)", 0},
      {"neg of non-canonical one", -c(p + 1), "Const(18446744069414584320)", 0},
      {"add of neg zero is still zero", -c(0) + m3, "Main(0, 3)", 1},
      {"zero minus variable is a Neg node", c(0) - m3, "Neg(Main(0, 3))", 1},
      {"variable minus zero", m3 - c(p), "Main(0, 3)", 1},
      {"no folding of a constant with a node", m3 - c(5), "Sub(Main(0, 3), Const(5))", 1},
      {"no merging of equal subtrees", m3 + m3, "Add(Main(0, 3), Main(0, 3))", 1},
      {"constant factor kept", c(2) * m3, "Mul(Const(2), Main(0, 3))", 1},
      {"transition has degree 0", E::is_transition() * m3, "Mul(IsTransition, Main(0, 3))", 1},
      {"first row has degree 1", E::is_first_row() * m3, "Mul(IsFirstRow, Main(0, 3))", 2},
      {"last row has degree 1", m3 * E::is_last_row(), "Mul(Main(0, 3), IsLastRow)", 2},
      {"public has degree 0", pub(0) * m3, "Mul(Public(0), Main(0, 3))", 1},
      {"periodic has degree 1", E(SymbolicVariable::periodic(0)) * m3, "Mul(Periodic(0), Main(0, 3))", 2},
      {"preprocessed has degree 1", E(SymbolicVariable::preprocessed(1, 2)) * m3,
       "Mul(Preprocessed(1, 2), Main(0, 3))", 2},
      {"public only stays a node of degree 0", pub(0) - pub(1), "Sub(Public(0), Public(1))", 0},
      {"degree of a product chain", big, "Mul(Mul(Main(0, 1), Main(1, 2)), Main(0, 0))", 3},
      {"sum keeps the larger degree", big + m3, "Add(Mul(Mul(Main(0, 1), Main(1, 2)), Main(0, 0)), Main(0, 3))", 3},
      {"neg of a node", -big, "Neg(Mul(Mul(Main(0, 1), Main(1, 2)), Main(0, 0)))", 3},
      {"zero test is on constants only", m3 * (m3 - m3), "Mul(Main(0, 3), Sub(Main(0, 3), Main(0, 3)))", 2},
      {"bool form", m3 * (m3 - c(1)), "Mul(Main(0, 3), Sub(Main(0, 3), Const(1)))", 2},
  };
  for (const FoldCase& t : cases) {
    SCOPED_TRACE(t.name);
    // Text is stricter than field equality: -c(0) prints the word p, although p and 0 are the same
    // field element.
    EXPECT_EQ(to_string(t.expression), t.folded);
    EXPECT_EQ(t.expression.degree_multiple(), t.degree);
  }
}

TEST(SymbolicExpressionTest, AssignOperatorsFoldLikeTheirOperations) {
  E acc;  // the constant 0
  // Adding to the constant 0 gives the variable itself, so an accumulator that starts empty leaves
  // no Const(0) in the tree.
  acc += SymbolicVariable::main(0, 1);
  EXPECT_EQ(to_string(acc), "Main(0, 1)");
  acc += c(0);
  EXPECT_EQ(to_string(acc), "Main(0, 1)");
  acc -= main_var(1, 1);
  EXPECT_EQ(to_string(acc), "Sub(Main(0, 1), Main(1, 1))");
  // add_assign follows the same rules as +=, and a nonzero constant beside a node is kept as an
  // Add.
  acc.add_assign(c(4));
  EXPECT_EQ(to_string(acc), "Add(Sub(Main(0, 1), Main(1, 1)), Const(4))");
}

TEST(SymbolicExpressionTest, CopiesShareNodesInsteadOfCopyingSubtrees) {
  const E x = main_var(0, 0) * main_var(0, 1);
  const E copy = x;
  EXPECT_NE(x.node_id(), nullptr);
  EXPECT_EQ(copy.node_id(), x.node_id());
  // Both operands are the same node, so an expression that uses x twice holds it once.
  const E sum = x + x;
  EXPECT_EQ(sum.lhs().node_id(), x.node_id());
  EXPECT_EQ(sum.rhs().node_id(), x.node_id());
  // A leaf has no node and its id is null. Ids can therefore show sharing between operations but
  // cannot tell two leaves apart.
  EXPECT_EQ(main_var(0, 0).node_id(), nullptr);
}

// The same table form for expressions over the extension field, where embedded base expressions
// print inside Base(...).
struct ExtCase {
  std::string name;
  X expression;
  std::string folded;
  std::size_t degree;
};

TEST(SymbolicExpressionExtTest, FoldsOnlyBaseConstantLikeOperands) {
  // Both constants have a nonzero second limb, so neither counts as a base constant.
  const BinomialExtension a5(Goldilocks(9), Goldilocks(5));
  const BinomialExtension b6(Goldilocks(3), Goldilocks(6));
  const X perm = SymbolicVariableExt::permutation(0, 1);
  const X challenge = SymbolicVariableExt::challenge(2);
  // A constant is folded with another only if both lie in the base field, which includes a second
  // limb given as the word p: (3, p) + 4 gives Base(Const(7)). Two true extension constants stay a
  // Mul node. Zero and one still simplify against any operand. An embedded base expression brings
  // its own degree, so first row times column times permutation has degree 1 + 1 + 1 = 3.
  const std::vector<ExtCase> cases = {
      {"ext constant plus base zero", X(a5) + X(c(0)), "ExtConst(9, 5)", 0},
      {"ext constant times base one", X(a5) * X(c(1)), "ExtConst(9, 5)", 0},
      {"two true ext constants build a node", X(a5) * X(b6), "Mul(ExtConst(9, 5), ExtConst(3, 6))", 0},
      {"ext constant with limb p is base-like", X(BinomialExtension(Goldilocks(3), Goldilocks(p))) + X(c(4)),
       "Base(Const(7))", 0},
      {"ext zero times anything is base zero", X(BinomialExtension(Goldilocks(0), Goldilocks(0))) * perm,
       "Base(Const(0))", 0},
      {"zero minus perm is Neg", X(c(0)) - perm, "Neg(Permutation(0, 1))", 1},
      {"zero minus true ext constant is Neg", X(c(p)) - X(a5), "Neg(ExtConst(9, 5))", 0},
      {"sub base constants", X(c(9)) - X(BinomialExtension(Goldilocks(4), Goldilocks(0))), "Base(Const(5))", 0},
      {"perm minus zero", perm - X(c(0)), "Permutation(0, 1)", 1},
      {"base one times perm", X(c(p + 1)) * perm, "Permutation(0, 1)", 1},
      {"challenge degree 0", challenge * perm, "Mul(Challenge(2), Permutation(0, 1))", 1},
      {"embedded base keeps its degree", X(E::is_first_row() * main_var(0, 0)) * perm,
       "Mul(Base(Mul(IsFirstRow, Main(0, 0))), Permutation(0, 1))", 3},
      {"permutation value degree 0", X(SymbolicVariableExt::permutation_value(0)) - perm,
       "Sub(PermutationValue(0), Permutation(0, 1))", 1},
  };
  for (const ExtCase& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(to_string(t.expression), t.folded);
    EXPECT_EQ(t.expression.degree_multiple(), t.degree);
  }
}

// Four rows of three main columns and two preprocessed columns with distinct values.
struct SmallTrace {
  std::vector<Goldilocks> main;
  std::vector<Goldilocks> preprocessed;
  std::vector<Goldilocks> publics{Goldilocks(1000), Goldilocks(2000)};
  std::size_t height;

  // Main cell (r, j) is 10r + j + 1 and preprocessed cell (r, j) is 100r + j + 7, so row 1 holds
  // 11, 12, 13 and 107, 108. The expected numbers in the tests below come from these formulas.
  explicit SmallTrace(std::size_t h) : height(h) {
    for (std::size_t r = 0; r < h; ++r) {
      for (std::size_t j = 0; j < 3; ++j) main.push_back(Goldilocks(10 * r + j + 1));
      for (std::size_t j = 0; j < 2; ++j) preprocessed.push_back(Goldilocks(100 * r + j + 7));
    }
  }
  // Pairs row r with the row after it, wrapping at the end. With height 1 the row is its own next
  // row. A height of 0 would divide by zero here.
  TraceRow row(std::size_t r) const {
    const std::size_t n = (r + 1) % height;
    return TraceRow(std::span(main).subspan(3 * r, 3), std::span(main).subspan(3 * n, 3),
                    std::span(preprocessed).subspan(2 * r, 2), std::span(preprocessed).subspan(2 * n, 2), publics, r,
                    height);
  }
};

TEST(ExpressionEvaluationTest, ConcreteRowsGiveSelectorsAndWrapToRowZero) {
  const SmallTrace trace(4);
  // Row 0 of four is both first and transition, since a further row follows it; row 3 is last and
  // not transition.
  const E first = E::is_first_row(), last = E::is_last_row(), transition = E::is_transition();
  EXPECT_EQ(evaluate(first, trace.row(0)), Goldilocks(1));
  EXPECT_EQ(evaluate(transition, trace.row(0)), Goldilocks(1));
  EXPECT_EQ(evaluate(last, trace.row(3)), Goldilocks(1));
  EXPECT_EQ(evaluate(transition, trace.row(3)), Goldilocks(0));
  EXPECT_EQ(evaluate(first, trace.row(3)), Goldilocks(0));
  // The next row of the last row is row 0.
  EXPECT_EQ(evaluate(main_var(1, 2), trace.row(3)), Goldilocks(3));
  // Read from row 3, the next row is row 0, whose preprocessed column 1 holds 0 + 1 + 7 = 8.
  EXPECT_EQ(evaluate(E(SymbolicVariable::preprocessed(1, 1)), trace.row(3)), Goldilocks(8));

  // The only row of a trace is first and last at once, and has no transition.
  const SmallTrace single(1);
  EXPECT_EQ(evaluate(first, single.row(0)), Goldilocks(1));
  EXPECT_EQ(evaluate(last, single.row(0)), Goldilocks(1));
  EXPECT_EQ(evaluate(transition, single.row(0)), Goldilocks(0));
}

TEST(ExpressionEvaluationTest, EvaluatesEveryLeafAndNodeKindOnARow) {
  const SmallTrace trace(4);
  const TraceRow row = trace.row(1);  // main 11 12 13, next 21 22 23, pre 107 108 / 207 208
  const E e = (main_var(0, 0) * main_var(1, 1) - E(SymbolicVariable::preprocessed(0, 1))) * pub(1) + -c(5) +
              E::is_transition() * c(3);
  // (242 - 108) * 2000 - 5 + 3 = 267998. Row 1 of four is a transition row, so the selector times
  // 3 adds the full 3.
  const std::uint64_t expected = (11 * 22 - 108) * 2000 - 5 + 3;
  EXPECT_EQ(evaluate(e, row), Goldilocks(expected));
}

// Leaves and one or two levels of operations on them are evaluated directly, deeper trees by the
// walk: every shape on each side of that line gives its known value.
TEST(ExpressionEvaluationTest, ShallowAndDeepShapesGiveTheirValues) {
  const SmallTrace trace(4);
  const TraceRow row = trace.row(1);  // main 11 12 13, next 21 22 23
  const E a = main_var(0, 0), b = main_var(0, 1), n = main_var(1, 2);
  struct Case {
    std::string name;
    E expression;
    Goldilocks value;
  };
  const Goldilocks g11(11), g12(12), g23(23);
  // The cases vary the depth and the side on which the deeper operand sits. In the wrapping case p
  // - 1 + 11 reduces to 10, and 10 * 12 is 120. In the last case 23 + 11 = 34 gives 11 - 12 * 34,
  // a negative number that also has to wrap.
  const std::vector<Case> cases = {
      {"a leaf", a, g11},
      {"a negated leaf", -a, -g11},
      {"an operation on leaves", a * n, g11 * g23},
      {"a negated product", -(a * b), -(g11 * g12)},
      {"a negated negation", -(-n), g23},
      {"a scaled column plus a column", c(256) * a + b, Goldilocks(256 * 11 + 12)},
      {"a column minus a negation", a - (-b), Goldilocks(23)},
      {"two operations combined", (a + b) * (n - a), Goldilocks(23 * 12)},
      {"a negation on the right", b * (-a), -(g12 * g11)},
      {"a selector inside", a * E::is_transition() - b, g11 - g12},
      {"a constant that wraps", (c(p - 1) + a) * b, Goldilocks(10 * 12)},
      {"three levels take the walk", ((a + b) * n) - a, Goldilocks(23 * 23 - 11)},
      {"a negated two-level tree takes the walk", -((a + b) * n), -Goldilocks(23 * 23)},
      {"three levels on the right", a - (b * (n + a)), g11 - g12 * Goldilocks(34)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(evaluate(k.expression, row), k.value);
  }
}

TEST(ExpressionEvaluationTest, CombineRowTupleTakesCoefficientsFromTheEnd) {
  const SmallTrace trace(4);
  const TraceRow row = trace.row(0);  // a = 1, b = 2, c = 3
  const BinomialExtension beta(Goldilocks(5), Goldilocks(7));
  const std::vector<BinomialExtension> powers = {BinomialExtension::one(), beta, beta * beta, beta * beta * beta};
  const std::vector<E> abc = {main_var(0, 0), main_var(0, 1), main_var(0, 2)};
  const BinomialExtension acc0(Goldilocks(11), Goldilocks(13));
  const auto a = Goldilocks(1), b = Goldilocks(2), cc = Goldilocks(3);
  // The first expression takes the last coefficient and later ones step backwards, so here a gets
  // beta^2, b gets beta and the third column gets 1.
  EXPECT_EQ(combine_row_tuple(std::span(powers).first(3), abc, row, acc0),
            acc0 + powers[2] * a + powers[1] * b + powers[0] * cc);
  // With more coefficients than expressions the pairing still starts at the end: beta^3 and beta^2
  // are used, and the two lower powers are ignored.
  EXPECT_EQ(combine_row_tuple(std::span(powers), std::span(abc).first(2), row, acc0),
            acc0 + powers[3] * a + powers[2] * b);
  // With a single coefficient only the first expression counts, and the other two are left out.
  // The shorter list decides the length.
  EXPECT_EQ(combine_row_tuple(std::span(powers).first(1), abc, row, acc0), acc0 + a);
}

TEST(ExpressionEvaluationTest, DeepChainsBuildEvaluateAndReleaseWithoutRecursion) {
  // A left-deep chain of 400,000 nodes and an equally deep right-leaning one: recursion over
  // either would overflow the stack.
  constexpr std::size_t n = 400000;
  const SmallTrace trace(2);
  const TraceRow row = trace.row(0);  // 1, 2, 3
  E left;
  E right = c(7);
  for (std::size_t i = 0; i < n; ++i) {
    // Moving the old tree in hands it to the new node, so the chain grows by one level per step.
    // The very first addition is to the constant 0 and folds to the variable alone.
    left = std::move(left) + main_var(0, i % 3);
    right = main_var(0, i % 3) - std::move(right);
  }
  std::uint64_t sum = 0;
  // The columns of row 0 hold 1, 2, 3 in turn. 133333 full rounds of 6 and one extra 1 make
  // 799999.
  for (std::size_t i = 0; i < n; ++i) sum += i % 3 + 1;
  EXPECT_EQ(evaluate(left, row), Goldilocks(sum));
  // right_n = v_n - right_(n-1), alternating; fold it the same way numerically.
  Goldilocks expected(7);
  for (std::size_t i = 0; i < n; ++i) expected = Goldilocks(i % 3 + 1) - expected;
  EXPECT_EQ(evaluate(right, row), expected);
  // Sums keep the larger degree, so even this many additions stay at degree 1.
  EXPECT_EQ(left.degree_multiple(), 1u);

  X ext;
  // The same depth for extension expressions, in the shape of a Horner fold. A challenge has
  // degree 0, so the products do not raise the degree. The release has no check of its own: all
  // three chains are destroyed when the test returns, and recursion there would overflow the
  // stack.
  for (std::size_t i = 0; i < n; ++i) ext = std::move(ext) * X(SymbolicVariableExt::challenge(0)) + X(main_var(0, 0));
  EXPECT_EQ(ext.degree_multiple(), 1u);
}

TEST(ExpressionEvaluationTest, SharedSubtreesAreEvaluatedPerReference) {
  // Twenty doublings build twenty nodes that denote 2^20 leaf references.
  E e = main_var(0, 1);
  // Each step uses one node as both operands, so the tree gains one node while its value doubles.
  // Column 1 of row 0 is 2, which ends at 2 * 2^20 = 2097152.
  for (int i = 0; i < 20; ++i) e = e + e;
  const SmallTrace trace(2);
  EXPECT_EQ(evaluate(e, trace.row(0)), Goldilocks(2) * Goldilocks(1u << 20));
}

using ExpressionEvaluationDeathTest = ::testing::Test;

TEST_F(ExpressionEvaluationDeathTest, AbortsOnOffsetsAndIndicesOutsideTheRows) {
  const SmallTrace trace(4);
  const TraceRow row = trace.row(0);
  // The offset test comes before the index test.
  EXPECT_DEATH(evaluate(main_var(2, 0), row), "expressions cannot span more than two rows");
  // Offset and column are both out of range here, so the message shows which test ran first.
  EXPECT_DEATH(evaluate(main_var(2, 99), row), "expressions cannot span more than two rows");
  EXPECT_DEATH(evaluate(E(SymbolicVariable::preprocessed(3, 0)), row), "expressions cannot span more than two rows");
  // The rows have 3 main columns, 2 preprocessed columns and 2 public values, so this and the next
  // two cases use the first index past the end.
  EXPECT_DEATH(evaluate(main_var(1, 3), row), "main column index out of bounds");
  EXPECT_DEATH(evaluate(E(SymbolicVariable::preprocessed(0, 2)), row), "preprocessed column index out of bounds");
  EXPECT_DEATH(evaluate(pub(2), row), "public value index out of range");
  // A TraceRow is built without periodic values, so even index 0 is out of range.
  EXPECT_DEATH(evaluate(E(SymbolicVariable::periodic(0)), row), "periodic value index out of range");
}

}  // namespace
}  // namespace gq::air
