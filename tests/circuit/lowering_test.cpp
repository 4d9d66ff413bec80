/*
 * Runs small circuits and hand-made expression lists through lowering and compares the ops,
 * witness slots and errors that come out. Most circuits are recorded on a CircuitBuilder and
 * passed on by lower(), which stops before the build passes, so the summaries show lowering alone.
 * Raw expression lists go straight to lower_expressions, LowererState is driven directly for the
 * connect classes, and the BuildTest cases run the whole build. The expected slot numbers depend
 * on allocation order, so a change of that order shows up in nearly all the tables.
 */
#include "circuit/lowering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/hints.h"
#include "circuit_test_support.h"

namespace gq::circuit {
namespace {

using test::summaries;

// Takes the builder by const reference and hands over its recorded lists as they are, so nothing
// is merged or fused before the ops are compared.
std::expected<LoweredCircuit, CircuitBuilderError> lower(const CircuitBuilder& b) {
  return lower_expressions(b.exprs(), b.pending_ops(), b.connects(), b.lowering_table(),
                           b.public_input_count(), b.private_input_count(), 0);
}

// The Goldilocks modulus is 18446744069414584321, so -5 is stored as this number. The op summaries
// print the reduced value.
const std::string p_minus_5 = "18446744069414584316";

// One row of the table: build records expressions on a fresh builder, and the ops must then match
// as text, in order.
struct LoweringCase {
  std::string name;
  std::function<void(CircuitBuilder&)> build;
  std::vector<std::string> ops;
  // The number of slots handed out, which is one more than the highest slot: a circuit that ends
  // at w10 has 11.
  std::uint32_t witness_count;
};

// Small circuits and the exact op lists lowering gives them (no build passes).
TEST(LoweringTest, OpListsOfSmallCircuits) {
  const std::vector<LoweringCase> cases{
      {"zero constant only", [](CircuitBuilder&) {}, {"w0 = const [0, 0]"}, 1},
      {"connected constants share one slot",
       [](CircuitBuilder& b) {
         // The connect puts both constants in one class, so both ops write w1. Lowering does not
         // compare the values: 5 and 7 both stay in the list and no error is returned here.
         const ExprId five = b.add_const(test::ext(5));
         b.connect(five, b.add_const(test::ext(7)));
       },
       {"w0 = const [0, 0]", "w1 = const [5, 0]", "w1 = const [7, 0]"},
       2},
      {"product minus constant, twice, one negated constant",
       [](CircuitBuilder& b) {
         const auto in = b.alloc_private_inputs(4);
         // The inputs take w2 to w5 and this product w6. For product minus constant, the result
         // gets w7 first and the negated constant w8, whose op is then emitted ahead of the add
         // that reads it. The second subtraction finds w8 again and only adds its product w9 and
         // result w10.
         const ExprId m1 = b.mul(in[0], in[1]);
         const ExprId five = b.add_const(test::ext(5));
         b.sub(m1, five);
         b.sub(b.mul(in[2], in[3]), five);
       },
       {"w0 = const [0, 0]", "w1 = const [5, 0]", "mul a=w2 b=w3 out=w6", "w8 = const [" + p_minus_5 + ", 0]",
        "add a=w6 b=w8 out=w7", "mul a=w4 b=w5 out=w9", "add a=w9 b=w8 out=w10"},
       11},
      {"sub and div solve for operand b",
       [](CircuitBuilder& b) {
         const auto in = b.alloc_private_inputs(2);
         // With the inputs in w1 and w2, the difference w3 is stated as w2 + w3 = w1 and the
         // quotient w4 as w2 * w4 = w1. The unknown is thus operand b, and out is a value that is
         // already there.
         b.sub(in[0], in[1]);
         b.div(in[0], in[1]);
       },
       {"w0 = const [0, 0]", "add a=w2 b=w3 out=w1", "mul a=w2 b=w4 out=w1"},
       5},
      {"sub of a constant from a non-product is general",
       [](CircuitBuilder& b) { b.sub(b.alloc_private_inputs(1)[0], b.add_const(test::ext(5))); },
       {"w0 = const [0, 0]", "w1 = const [5, 0]", "add a=w1 b=w3 out=w2"},
       4},
      {"bool check, mul-add, horner",
       [](CircuitBuilder& b) {
         const auto in = b.alloc_private_inputs(4);
         b.bool_check(in[0]);
         b.mul_add(in[0], in[1], in[2]);
         // The operands change places on the way to the op: the accumulator in[0] ends up as mid,
         // alpha in[1] as b, the added in[2] as c and the subtracted in[3] as a.
         b.horner_acc(in[0], in[1], in[2], in[3]);
       },
       {"w0 = const [0, 0]", "boolcheck a=w1 b=w0 c=w1 out=w5", "muladd a=w1 b=w2 c=w3 out=w6",
        "horner a=w4 b=w2 c=w3 out=w7 mid=w1"},
       8},
      {"slots: constants, publics, privates, then the walk; a class keeps its slot",
       [](CircuitBuilder& b) {
         const ExprId x = b.alloc_private_inputs(1)[0];
         const ExprId p = b.alloc_public_inputs(1)[0];
         const ExprId c = b.add_const(test::ext(9));
         // The sum would get a new slot in the walk, but its class already owns the constant's
         // slot w1, so the add writes there. The private input was allocated before the public one
         // and still gets the later slot, w3 against w2.
         b.connect(b.add(x, p), c);
       },
       {"w0 = const [0, 0]", "w1 = const [9, 0]", "w2 = public 0", "add a=w3 b=w2 out=w1"},
       4},
      {"hint op stands at its call, outputs first",
       [](CircuitBuilder& b) {
         const ExprId x = b.alloc_private_inputs(1)[0];
         // The two mul-adds put the limbs together again: w4 * 1 + 0 = w6, then w5 * [0, 1] + w6 =
         // w3. The last one writes the slot of x itself, which ties the limbs from the hint to x.
         const auto limbs = b.ext_decomposition(x);
         // On failure this leaves only the callback, not the test, so the checks in the loop below
         // still run for the case.
         ASSERT_TRUE(limbs.has_value());
       },
       {"w0 = const [0, 0]", "w1 = const [1, 0]", "w2 = const [0, 1]",
        "hint ExtDecompositionHint { _phantom: PhantomData<qn_goldilocks::goldilocks::Goldilocks> } [w3] -> "
        "[w4, w5]",
        "muladd a=w4 b=w1 c=w0 out=w6", "muladd a=w5 b=w2 c=w6 out=w3"},
       7},
  };
  for (const LoweringCase& c : cases) {
    SCOPED_TRACE(c.name);
    CircuitBuilder b;
    c.build(b);
    const auto lowered = lower(b);
    ASSERT_TRUE(lowered.has_value()) << error_message(lowered.error());
    EXPECT_EQ(summaries(lowered->ops), c.ops);
    EXPECT_EQ(lowered->witness_count, c.witness_count);
  }
}

TEST(LoweringTest, RowsAndExpressionMap) {
  CircuitBuilder b;
  const auto x = b.alloc_private_inputs(2);
  const auto p = b.alloc_public_inputs(2);
  // Both publics now share w1, which moves the privates to w2 and w3.
  b.connect(p[0], p[1]);
  const std::vector<std::optional<std::string>> labels{"o"};
  const auto hint = b.push_non_primitive_op_with_outputs(
      "unconstrained", {{x[0]}}, labels, UnconstrainedParams{std::make_unique<BinaryDecompositionHint>()});
  // A call expression yields no value. Connecting it to x[1] only gives it a class that already
  // has a slot, which the map is expected to report below.
  b.connect(hint.call, x[1]);
  const auto lowered = lower(b);
  ASSERT_TRUE(lowered.has_value());
  // Two connected publics keep two Public ops naming one slot.
  EXPECT_EQ(lowered->public_rows, (std::vector<WitnessId>{WitnessId{1}, WitnessId{1}}));
  EXPECT_EQ(lowered->private_input_rows, (std::vector<WitnessId>{WitnessId{2}, WitnessId{3}}));
  // The map is keyed by expression, so the two publics keep separate entries although they name
  // the same slot.
  EXPECT_EQ(lowered->public_expr_to_widx.size(), 2u);
  // The call expression gets no slot of its own but takes its class's slot at the end.
  EXPECT_EQ(lowered->expr_to_widx.at(hint.call), WitnessId{3});
  // The zero constant, the shared public slot, two privates and the one labelled hint output make
  // five.
  EXPECT_EQ(lowered->witness_count, 5u);
}

TEST(LowererStateTest, ClassesAndPathCompression) {
  // The second pair repeats the first in reverse. Its two ends already have the same root, so it
  // must leave the classes unchanged.
  const std::vector<std::pair<ExprId, ExprId>> pairs{
      {ExprId{1}, ExprId{2}}, {ExprId{2}, ExprId{1}}, {ExprId{3}, ExprId{4}}, {ExprId{4}, ExprId{1}}};
  LowererState state(pairs);
  // (1, 2) links 2 under 1; (4, 1) links 1 under 3, the root of 4.
  EXPECT_EQ(state.connect_class_root(ExprId{2}), ExprId{3});
  EXPECT_EQ(state.connect_class_root(ExprId{1}), ExprId{3});
  EXPECT_EQ(state.connect_class_root(ExprId{4}), ExprId{3});
  // An id that appears in no pair is its own root.
  EXPECT_EQ(state.connect_class_root(ExprId{9}), ExprId{9});
  // The counter is the next free slot and is advanced by the call. ExprId 2 takes 10 for its whole
  // class, ExprId 4 finds that slot without moving the counter, and ExprId 9 takes 11, which
  // leaves 12.
  std::uint32_t counter = 10;
  const WitnessId w = state.alloc_witness_for_expr(ExprId{2}, counter);
  EXPECT_EQ(w, WitnessId{10});
  EXPECT_EQ(state.alloc_witness_for_expr(ExprId{4}, counter), w);
  EXPECT_EQ(state.alloc_witness_for_expr(ExprId{9}, counter), WitnessId{11});
  EXPECT_EQ(counter, 12u);
}

// Builds a hint op with a filler present, so that a case using it fails for its id or its groups
// and not for a missing filler.
PendingNonPrimitiveOp hint_op(std::uint32_t id, ExprGroups inputs, ExprGroups outputs = {}) {
  return PendingNonPrimitiveOp{"unconstrained", std::move(inputs), std::move(outputs),
                               UnconstrainedParams{std::make_unique<ExtDecompositionHint>()},
                               NonPrimitiveOpId{id}};
}

// An expression's position in exprs is its ExprId, so the ids in pending and expected have to be
// counted along that list.
struct ErrorCase {
  std::string name;
  std::vector<Expr> exprs;
  std::vector<PendingNonPrimitiveOp> pending;
  CircuitBuilderError expected;
};

// Raw expression lists that the builder would never produce, each with the error lowering must
// return.
TEST(LoweringTest, ErrorsOfRawExpressionLists) {
  std::vector<ErrorCase> cases;
  // Stands first in each list, which makes ExprId 0 the zero constant, as in a builder.
  const Expr zero = ConstExpr{ExtField::zero()};
  {
    // Expression 3 claims to be an output of expression 2, which is an Add and not a call. The
    // error names the expression referred to, not the one that refers to it.
    ErrorCase c{
        "output of an Add",
        {zero, PrivateInputExpr{0}, AddExpr{ExprId{1}, ExprId{1}}, NonPrimitiveOutputExpr{ExprId{2}, 0}},
        {},
        CircuitBuilderError::missing_expr_mapping(
            ExprId{2}, "NonPrimitiveOutput.call must reference a NonPrimitiveCall")};
    cases.push_back(std::move(c));
  }
  {
    ErrorCase c{"call of a missing op",
                {zero, NonPrimitiveCallExpr{NonPrimitiveOpId{5}, {}}},
                {},
                CircuitBuilderError::missing_non_primitive_op(NonPrimitiveOpId{5})};
    cases.push_back(std::move(c));
  }
  {
    ErrorCase c{
        "unanchored op", {zero}, {}, CircuitBuilderError::unanchored_non_primitive_op(NonPrimitiveOpId{0})};
    // The list has no call expression for op 0, so the walk would never reach it. The op is pushed
    // after the braces because an initializer list can only copy its elements, while push_back
    // moves the op in.
    c.pending.push_back(hint_op(0, {{}}));
    cases.push_back(std::move(c));
  }
  {
    // Expression 1 is a call and has no slot, so the Add at 2 cannot read it. The message names
    // the reader, the error's id the operand.
    ErrorCase c{"operand without a slot",
                {zero, NonPrimitiveCallExpr{NonPrimitiveOpId{0}, {}}, AddExpr{ExprId{1}, ExprId{0}}},
                {},
                CircuitBuilderError::missing_expr_mapping(ExprId{1}, "Add lhs for ExprId(2)")};
    c.pending.push_back(hint_op(0, {{}}));
    cases.push_back(std::move(c));
  }
  {
    ErrorCase c{
        "hint input without a slot",
        {zero, NonPrimitiveCallExpr{NonPrimitiveOpId{0}, {}},
         NonPrimitiveCallExpr{NonPrimitiveOpId{1}, {ExprId{1}}}},
        {},
        CircuitBuilderError::missing_expr_mapping(ExprId{1}, "Unconstrained operation input for ExprId(1)")};
    c.pending.push_back(hint_op(0, {{}}));
    c.pending.push_back(hint_op(1, {{ExprId{1}}}));
    cases.push_back(std::move(c));
  }
  {
    ErrorCase c{"hint with two input groups",
                {zero, NonPrimitiveCallExpr{NonPrimitiveOpId{0}, {}}},
                {},
                CircuitBuilderError::non_primitive_op_arity("Unconstrained", "1 [in]", 2)};
    // Two empty groups: the number of groups is checked, not what they hold.
    c.pending.push_back(hint_op(0, {{}, {}}));
    cases.push_back(std::move(c));
  }
  {
    ErrorCase c{"hint without a filler",
                {zero, NonPrimitiveCallExpr{NonPrimitiveOpId{0}, {}}},
                {},
                CircuitBuilderError::invalid_non_primitive_op_configuration("unconstrained")};
    c.pending.push_back(PendingNonPrimitiveOp{"unconstrained", {{}}, {}, NoParams{}, NonPrimitiveOpId{0}});
    cases.push_back(std::move(c));
  }
  {
    ErrorCase c{"op type without lowering",
                {zero, NonPrimitiveCallExpr{NonPrimitiveOpId{0}, {}}},
                {},
                CircuitBuilderError::unsupported_non_primitive_op("foo")};
    c.pending.push_back(PendingNonPrimitiveOp{"foo", {}, {}, NoParams{}, NonPrimitiveOpId{0}});
    cases.push_back(std::move(c));
  }
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same counts serve all cases: no publics and one private input, though only the first
    // list has a private input expression.
    const auto lowered = lower_expressions(c.exprs, c.pending, {}, {}, 0, 1, 0);
    ASSERT_FALSE(lowered.has_value());
    EXPECT_EQ(lowered.error(), c.expected) << debug_string(lowered.error());
  }
}

TEST(LoweringTest, MalformedOutputNumbering) {
  CircuitBuilder b;
  // These three ops take ids 0 to 2, so the malformed one is op 3. No lowering is registered for
  // foo either, yet the numbering error is the one returned, so the numbering is checked before
  // ops are lowered.
  for (int i = 0; i < 3; ++i) b.push_non_primitive_op_with_outputs("foo", {}, {}, NoParams{});
  // A missing label creates no output expression but still uses up its index, so the op has
  // outputs 0 and 2 and the check misses 1.
  const std::vector<std::optional<std::string>> labels{"a", std::nullopt, "c"};
  b.push_non_primitive_op_with_outputs("foo", {}, labels, NoParams{});
  const auto lowered = lower(b);
  ASSERT_FALSE(lowered.has_value());
  EXPECT_EQ(lowered.error(), CircuitBuilderError::malformed_non_primitive_outputs(
                                 NonPrimitiveOpId{3}, "expected contiguous output_idx 1, got 2"));
  EXPECT_EQ(error_message(lowered.error()),
            "Non-primitive output indices malformed for op NonPrimitiveOpId(3): expected contiguous "
            "output_idx 1, got 2");
}

TEST(BuildTest, BuildChecksEnabledOpsFirst) {
  CircuitBuilder b;
  b.push_non_primitive_op_with_outputs("recompose", {}, {}, NoParams{});
  b.push_non_primitive_op_with_outputs("other", {}, {}, NoParams{});
  // Neither op type was enabled, and the error names the one pushed first.
  EXPECT_EQ(std::move(b).build().error(), CircuitBuilderError::op_not_allowed("recompose"));
}

TEST(BuildTest, DuplicatesBecomeAliasesAndRowsNameTheSurvivor) {
  CircuitBuilder b;
  const auto x = b.alloc_private_inputs(3);
  b.connect(x[1], x[2]);
  // x0 + x1 and x2 + x0 lower to the same key once the connect merged x1 and x2.
  const ExprId s1 = b.add(x[0], x[1]);
  const ExprId s2 = b.add(x[2], x[0]);
  // Reads s2 twice. Since s2 is dropped as a duplicate, both operands must be rewritten from w4 to
  // w3.
  const ExprId m = b.mul(s2, s2);
  const Circuit c = test::build_or_die(std::move(b));
  ASSERT_TRUE(c.witness_aliases.has_value());
  EXPECT_EQ(c.expr_to_witness.at(s2), c.expr_to_witness.at(s1));
  EXPECT_EQ(c.witness_aliases->at(WitnessId{4}), WitnessId{3});
  // Slots are not renumbered after a merge: w4 is no longer written, yet it still counts and m
  // stays at w5.
  EXPECT_EQ(c.witness_count, 6u);
  EXPECT_EQ(summaries(c.ops),
            (std::vector<std::string>{"w0 = const [0, 0]", "add a=w1 b=w2 out=w3", "mul a=w3 b=w3 out=w5"}));
  EXPECT_EQ(c.expr_to_witness.at(m), WitnessId{5});
}

TEST(BuildTest, TraceGeneratorOrderIsByteOrder) {
  CircuitBuilder b;
  // Registered in descending order, so that the sorted result cannot come from insertion order. A
  // name that is a prefix of another sorts before it.
  for (const char* name : {"tip5_perm/goldilocks_w16_r5", "recompose/coeff", "recompose"})
    b.register_trace_generator(name, [](const OpStates&) { return std::unique_ptr<NonPrimitiveTrace>(); });
  const Circuit c = test::build_or_die(std::move(b));
  EXPECT_EQ(c.npo_trace_generator_order,
            (std::vector<NpoTypeId>{"recompose", "recompose/coeff", "tip5_perm/goldilocks_w16_r5"}));
  // Without a merge the optional is empty; it does not hold an empty map.
  EXPECT_FALSE(c.witness_aliases.has_value());
}

}  // namespace
}  // namespace gq::circuit
