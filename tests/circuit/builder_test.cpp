/*
 * Checks the expression graph a CircuitBuilder grows: which calls hand back an existing id, which
 * fold into a pooled constant and which append a node. Ids are handed out in sequence and id 0 is
 * the zero constant, so comparing two ids is enough to prove that a fold or a cache lookup took
 * place. Where the amount of work matters, a test notes the node or pending-operation count first
 * and compares it afterwards. Later tests cover bit and limb decomposition, recomposition, pushed
 * operations with labelled outputs, and tags, which are turned into witnesses when the builder is
 * consumed by build().
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/hints.h"
#include "circuit/ops/context.h"
#include "circuit_test_support.h"

namespace gq::circuit {
namespace {

using test::ext;
using test::P;

// Gives the position of the node's alternative within the Expr variant, which is what the
// constants below are compared with.
std::size_t kind_of(const CircuitBuilder& b, ExprId id) { return b.expr(id).index(); }
// These numbers must follow the order of the alternatives in Expr. Inserting or moving an
// alternative shifts index() without a compile error here, and the kind checks would then compare
// against the wrong node type.
constexpr std::size_t kConst = 0, kPublic = 1, kPrivate = 2, kAdd = 3, kSub = 4, kMul = 5, kDiv = 6,
                      kHorner = 7, kBoolCheck = 8, kMulAdd = 9, kCall = 10, kOutput = 11;

// Counts the nodes appended since the pool had `from` entries. A kind that was not added has no
// key at all, so comparing the whole map with an expected one also proves that no other kind of
// node appeared.
std::map<std::size_t, std::size_t> kind_counts(const CircuitBuilder& b, std::size_t from) {
  std::map<std::size_t, std::size_t> counts;
  for (std::size_t i = from; i < b.exprs().size(); ++i) ++counts[b.exprs()[i].index()];
  return counts;
}

TEST(CircuitBuilderTest, NewBuilderHoldsOnlyTheZeroConstant) {
  CircuitBuilder b;
  ASSERT_EQ(b.exprs().size(), 1u);
  EXPECT_EQ(b.const_value(ExprId{0}), ext(0));
  EXPECT_EQ(b.add_const(ext(0)), ExprId{0});
  // P reduces to 0 in the field, so the lookup finds the entry that was there from the start and
  // the size stays 1.
  EXPECT_EQ(b.add_const(ext(P)), ExprId{0});
  EXPECT_EQ(b.exprs().size(), 1u);
}

TEST(CircuitBuilderTest, ConstantPoolComparesCanonicalLimbs) {
  CircuitBuilder b;
  const ExprId five = b.add_const(ext(5));
  EXPECT_EQ(b.add_const(ext(P + 5)), five);
  // A second limb of P reduces to 0, giving (5, 0) again, while (5, 1) below is a different
  // element. That leaves three nodes: zero, 5 and 5 + X.
  EXPECT_EQ(b.add_const(ext(5, P)), five);
  EXPECT_NE(b.add_const(ext(5, 1)), five);
  EXPECT_EQ(b.exprs().size(), 3u);
}

// Each row: the call, what it must return (an existing id, a folded constant or a new node).
TEST(CircuitBuilderTest, FoldingRulesAndCaches) {
  CircuitBuilder b;
  const auto in = b.alloc_private_inputs(2);
  const ExprId x = in[0], y = in[1];
  const ExprId zero{0};
  const ExprId one = b.add_const(ext(1));
  const ExprId two = b.add_const(ext(2));
  const ExprId three = b.add_const(ext(3));

  EXPECT_EQ(b.add(zero, x), x);
  EXPECT_EQ(b.add(x, zero), x);
  // Comparing with add_const works because constants are pooled: 2 + 3 must land on the very id
  // that add_const(5) returns.
  EXPECT_EQ(b.add(two, three), b.add_const(ext(5)));
  const ExprId xy = b.add(x, y);
  EXPECT_EQ(kind_of(b, xy), kAdd);
  // The cache for add ignores operand order, so y + x finds the node made for x + y.
  EXPECT_EQ(b.add(y, x), xy);

  EXPECT_EQ(b.sub(x, zero), x);
  EXPECT_EQ(b.sub(x, x), zero);
  // 2 - 3 wraps around in the field to P - 1.
  EXPECT_EQ(b.sub(two, three), b.add_const(ext(P - 1)));
  // Subtraction is cached by ordered operands: x - y and y - x are separate nodes, yet repeating x
  // - y returns the first one.
  const ExprId x_y = b.sub(x, y);
  const ExprId y_x = b.sub(y, x);
  EXPECT_NE(x_y, y_x);
  EXPECT_EQ(b.sub(x, y), x_y);
  // There is no shortcut for 0 - x; unlike x - 0 it becomes a real Sub node.
  EXPECT_EQ(kind_of(b, b.sub(zero, x)), kSub);

  EXPECT_EQ(b.mul(zero, x), zero);
  EXPECT_EQ(b.mul(x, zero), zero);
  EXPECT_EQ(b.mul(one, zero), zero);
  EXPECT_EQ(b.mul(one, x), x);
  EXPECT_EQ(b.mul(x, one), x);
  EXPECT_EQ(b.mul(two, three), b.add_const(ext(6)));
  const ExprId xmy = b.mul(x, y);
  EXPECT_EQ(b.mul(y, x), xmy);
  EXPECT_NE(xmy, xy);

  EXPECT_EQ(b.div(x, one), x);
  // Both the zero-numerator rule and the equal-operands rule match 0 / 0. The expected zero,
  // rather than one, fixes which of them is applied first.
  EXPECT_EQ(b.div(zero, zero), zero);
  EXPECT_EQ(b.div(zero, x), zero);
  // The operands are compared by id, so this folds although x is an input with no value at build
  // time.
  EXPECT_EQ(b.div(x, x), one);
  // Two constants are not divided at build time, unlike with add, sub and mul: 2 / 3 stays a Div
  // node.
  EXPECT_EQ(kind_of(b, b.div(two, three)), kDiv);

  // x * 1 + 0 is not reduced to x. The node is kept and shared with the swapped factors, and
  // folding happens below where the three operands are constants: 2 * 3 + 1 = 7.
  const ExprId ma = b.mul_add(x, one, zero);
  EXPECT_EQ(kind_of(b, ma), kMulAdd);
  EXPECT_EQ(b.mul_add(one, x, zero), ma);
  EXPECT_EQ(b.mul_add(two, three, one), b.add_const(ext(7)));

  // The constants 0 and 1 pass straight through. The constant 2 raises no error here; it gets a
  // BoolCheck node, which a second call reuses.
  EXPECT_EQ(b.bool_check(zero), zero);
  EXPECT_EQ(b.bool_check(one), one);
  const ExprId bc = b.bool_check(two);
  EXPECT_EQ(kind_of(b, bc), kBoolCheck);
  EXPECT_EQ(b.bool_check(two), bc);

  const ExprId h = b.horner_acc(x, y, x, y);
  EXPECT_EQ(kind_of(b, h), kHorner);
  EXPECT_EQ(b.horner_acc(x, y, x, y), h);
  // Operand order is part of the cache key: swapping the first two operands gives another node.
  EXPECT_NE(b.horner_acc(y, x, x, y), h);
  // 2 * 3 + 1 - 2 = 5.
  EXPECT_EQ(b.horner_acc(two, three, one, two), b.add_const(ext(5)));
}

TEST(CircuitBuilderTest, ExtensionConstantsFoldWithExtensionArithmetic) {
  CircuitBuilder b;
  // This is X itself, with limbs (0, 1). Squaring it leaves a base field value, so the fold has to
  // use the extension's reduction rule and not multiply limb by limb, which would give (0, 1)
  // again.
  const ExprId x = b.add_const(ext(0, 1));
  // X * X = 7.
  EXPECT_EQ(b.mul(x, x), b.add_const(ext(7)));
}

TEST(CircuitBuilderTest, SelectFoldsOrRecordsItsOperands) {
  CircuitBuilder b;
  const auto in = b.alloc_private_inputs(3);
  const ExprId c = in[0], x = in[1], y = in[2];
  // Equal branches fold whatever the condition is; a constant condition of 1 takes the first
  // branch and 0 the second.
  EXPECT_EQ(b.select(c, x, x), x);
  EXPECT_EQ(b.select(b.add_const(ext(1)), x, y), x);
  EXPECT_EQ(b.select(ExprId{0}, x, y), y);
  const std::size_t before = b.exprs().size();
  const ExprId r = b.select(c, x, y);
  // One Sub and one MulAdd fit c * (x - y) + y, which is x for c = 1 and y for c = 0. The record
  // checked next keeps the operands in call order, so that a later decomposition can still treat
  // the result as a select.
  EXPECT_EQ(kind_counts(b, before), (std::map<std::size_t, std::size_t>{{kSub, 1}, {kMulAdd, 1}}));
  ASSERT_NE(b.select_record_of(r), nullptr);
  EXPECT_EQ(b.select_record_of(r)->cond, c);
  EXPECT_EQ(b.select_record_of(r)->a, x);
  EXPECT_EQ(b.select_record_of(r)->b, y);
}

TEST(CircuitBuilderTest, ConnectRecordsPairsAndSharesDecompositions) {
  CircuitBuilder b;
  const auto in = b.alloc_private_inputs(3);
  // Connecting an id to itself is dropped, but a repeated pair is not deduplicated: the two
  // identical calls below leave two entries.
  b.connect(in[0], in[0]);
  EXPECT_TRUE(b.connects().empty());
  b.connect(in[0], in[1]);
  b.connect(in[0], in[1]);
  EXPECT_EQ(b.connects().size(), 2u);

  // After connect(x, y) where only y had a decomposition, x has a copy of it.
  const auto limbs = b.ext_decomposition(in[2]);
  ASSERT_TRUE(limbs.has_value());
  b.connect(in[1], in[2]);
  ASSERT_NE(b.decomposition_of(in[1]), nullptr);
  EXPECT_EQ(*b.decomposition_of(in[1]), *limbs);
  // Connecting to zero drops both records.
  b.connect(in[1], ExprId{0});
  EXPECT_EQ(b.decomposition_of(in[1]), nullptr);
}

TEST(CircuitBuilderTest, InputAllocation) {
  CircuitBuilder b;
  // Each digest takes five consecutive inputs. Ids start at 1 because the zero constant holds id
  // 0, which is why public index i sits at node i + 1.
  const auto digests = b.alloc_public_input_digests(2);
  const std::vector<std::vector<ExprId>> expected{{ExprId{1}, ExprId{2}, ExprId{3}, ExprId{4}, ExprId{5}},
                                                  {ExprId{6}, ExprId{7}, ExprId{8}, ExprId{9}, ExprId{10}}};
  EXPECT_EQ(digests, expected);
  for (std::uint64_t i = 0; i < 10; ++i) EXPECT_EQ(std::get<PublicExpr>(b.exprs()[i + 1]).index, i);
  EXPECT_EQ(b.public_input_count(), 10u);
  EXPECT_TRUE(b.alloc_private_inputs(0).empty());
  EXPECT_EQ(b.private_input_count(), 0u);
  // Private inputs are numbered on their own: the second one has index 1 even though ten public
  // inputs came before it.
  const auto p = b.alloc_private_inputs(2);
  EXPECT_EQ(std::get<PrivateInputExpr>(b.expr(p[1])).index, 1u);
  EXPECT_EQ(kind_of(b, b.alloc_public_inputs(1)[0]), kPublic);
  EXPECT_EQ(kind_of(b, p[0]), kPrivate);
}

TEST(CircuitBuilderTest, DotProductsAndConstantLimbs) {
  CircuitBuilder b;
  const auto v = b.alloc_private_inputs(2);
  const auto r = b.alloc_private_inputs(2);
  const std::vector<std::vector<ExprId>> rows{r, {}};
  // The second row is empty while v has two entries, and unequal lengths abort. The death test
  // runs the call in a child process, so nodes added before the abort do not reach this builder.
  EXPECT_DEATH(b.dot_products_in_circuit(rows, v), "zip_eq: one sequence ended before the other");
  const std::vector<std::vector<ExprId>> empty_row{{}};
  EXPECT_EQ(b.dot_products_in_circuit(empty_row, std::span<const ExprId>()), std::vector<ExprId>{ExprId{0}});
  const std::vector<std::vector<ExprId>> one_row{r};
  // The sum is a chain of mul-adds starting from zero: inner = r0 * v0 + 0, outer = r1 * v1 +
  // inner. With r = (2, 3) and v = (5, 7) that is 10, then 31.
  const ExprId dot = b.dot_products_in_circuit(one_row, v)[0];
  const auto& outer = std::get<MulAddExpr>(b.expr(dot));
  EXPECT_EQ(outer.a, r[1]);
  EXPECT_EQ(std::get<MulAddExpr>(b.expr(outer.c)).c, ExprId{0});

  const auto consts =
      b.add_base_constants(std::vector<field::Goldilocks>{field::Goldilocks(4), field::Goldilocks(9)});
  EXPECT_EQ(b.constant_base_limbs(consts),
            (std::vector<field::Goldilocks>{field::Goldilocks(4), field::Goldilocks(9)}));
  EXPECT_EQ(b.constant_base_limbs(std::span<const ExprId>()), std::vector<field::Goldilocks>{});
  // A single id that is not a constant makes the whole result nullopt; no partial list comes back.
  // An empty input, by contrast, is a success with no limbs.
  EXPECT_EQ(b.constant_base_limbs(std::vector<ExprId>{consts[0], v[0]}), std::nullopt);
}

TEST(CircuitBuilderTest, UnissuedIdsAbort) {
  CircuitBuilder b;
  // The first operand is zero, so the 0 + x shortcut would return id 7 as it stands if it ran
  // before the bounds check.
  EXPECT_DEATH(b.add(ExprId{0}, ExprId{7}), "index out of bounds");
}

TEST(DecompositionTest, BitCountBoundsAndRangeCheck) {
  // One bit count n: whether it is accepted, and whether the additional range check is expected.
  // The rows sit on both sides of the limb width 64 and of the upper limit 128.
  struct Row {
    std::size_t n;
    bool ok;
    bool range_check;
  };
  for (const Row row : {Row{0, true, false}, Row{1, true, false}, Row{63, true, false}, Row{64, true, true},
                        Row{65, true, false}, Row{128, true, false}, Row{129, false, false}}) {
    SCOPED_TRACE(row.n);
    CircuitBuilder b;
    const ExprId x = b.alloc_private_inputs(1)[0];
    const std::size_t before = b.exprs().size();
    const auto bits = b.decompose_to_bits(x, row.n);
    if (!row.ok) {
      ASSERT_FALSE(bits.has_value());
      EXPECT_EQ(bits.error(), CircuitBuilderError::binary_decomposition_too_many_bits(128, row.n));
      // A refused count must leave the graph untouched, so the limit is tested before the first
      // node is added.
      EXPECT_EQ(b.exprs().size(), before);
      continue;
    }
    ASSERT_TRUE(bits.has_value());
    EXPECT_EQ(bits->size(), row.n);
    const auto counts = kind_counts(b, before);
    // Mul nodes come from the range check alone, as the weighted sum of the bits is built from
    // MulAdd nodes, which are counted as another kind.
    EXPECT_EQ(counts.contains(kMul), row.range_check);
    // Every bit is connected to its bool check; the sum is connected to the value; the range
    // check adds one connect to zero.
    EXPECT_EQ(b.connects().size(), row.n + 1 + (row.range_check ? 1 : 0));
    // The n bit connects come first, so index n is the connect between x and the sum. For n = 0 it
    // is index 0, the sole entry.
    EXPECT_EQ(b.connects()[row.n].first, x);
  }
}

// The range check rejects 64-bit patterns not below the order P = 2^64 - 2^32 + 1. The product of
// the upper 32 bits times the sum of the lower 32 must be zero. For P - 1 that is 1 * 0 = 0; for
// 2^64 - 1 it is 1 * 32, which fails.
TEST(DecompositionTest, SixtyFourBitDecompositionNodeCounts) {
  CircuitBuilder b;
  const ExprId x = b.alloc_private_inputs(1)[0];
  const std::size_t before = b.exprs().size();
  ASSERT_TRUE(b.decompose_to_bits(x, 64).has_value());
  // One hint call with 64 outputs, 64 coefficients (1 .. 2^63), 64 bool checks and 64 mul-adds;
  // the range check: 31 Mul for the high product, 31 Add for the low sum, one more Mul.
  const std::map<std::size_t, std::size_t> expected{
      {kConst, 64}, {kCall, 1}, {kOutput, 64}, {kBoolCheck, 64}, {kMulAdd, 64}, {kMul, 32}, {kAdd, 31}};
  EXPECT_EQ(kind_counts(b, before), expected);
  ASSERT_EQ(b.pending_ops().size(), 1u);
  EXPECT_EQ(b.pending_ops()[0].op_type, "unconstrained");
  EXPECT_EQ(b.pending_ops()[0].outputs.size(), 64u);
}

TEST(DecompositionTest, BitCoefficients) {
  CircuitBuilder b;
  const ExprId x = b.alloc_private_inputs(1)[0];
  // 65 bits reach one bit past the first limb, so bit 64 must weigh X, the lowest place of the
  // second limb, and not 2^64.
  const auto bits = b.decompose_to_bits(x, 65);
  ASSERT_TRUE(bits.has_value());
  // The mul-add of bit i reads its coefficient as operand b.
  std::map<ExprId, ExtField> coefficient_of_bit;
  // Keyed by the bit, the first factor of its mul-add. The dereference relies on the second factor
  // being a constant in each mul-add of this graph.
  for (const Expr& e : b.exprs()) {
    if (const auto* m = std::get_if<MulAddExpr>(&e)) coefficient_of_bit[m->a] = *b.const_value(m->b);
  }
  EXPECT_EQ(coefficient_of_bit.at((*bits)[0]), ext(1));
  EXPECT_EQ(coefficient_of_bit.at((*bits)[1]), ext(2));
  EXPECT_EQ(coefficient_of_bit.at((*bits)[63]), ext(std::uint64_t{1} << 63));
  EXPECT_EQ(coefficient_of_bit.at((*bits)[64]), ext(0, 1));
}

TEST(DecompositionTest, ExtDecompositionPaths) {
  CircuitBuilder b;
  // A constant gives its limbs as constants, without a hint; zero records nothing.
  const ExprId c = b.add_const(ext(5, 7));
  const auto limbs = b.ext_decomposition(c);
  ASSERT_TRUE(limbs.has_value());
  EXPECT_EQ(*limbs, (std::vector<ExprId>{b.add_const(ext(5)), b.add_const(ext(7))}));
  EXPECT_EQ(*b.ext_decomposition(ExprId{0}), (std::vector<ExprId>{ExprId{0}, ExprId{0}}));
  EXPECT_EQ(b.decomposition_of(ExprId{0}), nullptr);
  EXPECT_TRUE(b.pending_ops().empty());

  // Any other value: one hint, a recomposition by two mul-adds and a connect; a second call is free.
  const auto in = b.alloc_private_inputs(3);
  const auto first = b.ext_decomposition(in[0]);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(b.pending_ops().size(), 1u);
  const std::size_t size = b.exprs().size();
  EXPECT_EQ(*b.ext_decomposition(in[0]), *first);
  EXPECT_EQ(b.exprs().size(), size);

  // A select with one decomposed branch decomposes the other and selects the limbs: no new hint
  // for the select itself.
  const ExprId sel = b.select(in[2], in[0], in[1]);
  const std::size_t pending = b.pending_ops().size();
  const auto sel_limbs = b.ext_decomposition(sel);
  ASSERT_TRUE(sel_limbs.has_value());
  EXPECT_EQ(b.pending_ops().size(), pending + 1);  // the hint of in[1] only
  for (const ExprId limb : *sel_limbs) ASSERT_NE(b.select_record_of(limb), nullptr);
  // The limbs keep the branch order of the select: limb 0 picks between limb 0 of in[0], already
  // known from above, and limb 0 of in[1].
  EXPECT_EQ(b.select_record_of((*sel_limbs)[0])->a, (*first)[0]);

  // With skip_select_decomposition set, a select is decomposed like any other value.
  const ExprId sel2 = b.select(in[1], in[0], in[2]);
  b.set_skip_select_decomposition(true);
  const std::size_t pending2 = b.pending_ops().size();
  ASSERT_TRUE(b.ext_decomposition(sel2).has_value());
  EXPECT_EQ(b.pending_ops().size(), pending2 + 1);
  // The count alone could not tell the two paths apart, since decomposing the branch in[2] would
  // also add one hint. That the hint reads sel2 itself shows the select was not split.
  EXPECT_EQ(b.pending_ops().back().inputs, (ExprGroups{{sel2}}));
}

TEST(DecompositionTest, RecomposeModes) {
  CircuitBuilder b;
  const auto in = b.alloc_private_inputs(3);
  EXPECT_EQ(b.recompose(in, RecomposeMode::Plain).error(), CircuitBuilderError::invalid_dimension(2, 3));
  const std::vector<ExprId> consts{b.add_const(ext(3)), b.add_const(ext(4))};
  EXPECT_EQ(*b.recompose(consts, RecomposeMode::Plain), b.add_const(ext(3, 4)));

  const std::vector<ExprId> limbs{in[0], in[1]};
  // The recompose operation is off by default, so Plain falls back to two mul-adds. The limbs are
  // still recorded as the decomposition of the result.
  const std::size_t before = b.exprs().size();
  const auto arithmetic = b.recompose(limbs, RecomposeMode::Plain);
  ASSERT_TRUE(arithmetic.has_value());
  EXPECT_EQ(kind_counts(b, before).at(kMulAdd), 2u);
  EXPECT_TRUE(b.pending_ops().empty());
  EXPECT_EQ(*b.decomposition_of(*arithmetic), limbs);

  b.set_recompose_op_enabled(true);
  const std::vector<ExprId> limbs2{in[1], in[2]};
  ASSERT_TRUE(b.recompose(limbs2, RecomposeMode::Plain).has_value());
  // The same limbs under Coeff push a second operation: results are not shared between the two
  // modes. Arithmetic below pushes none even with the operation enabled.
  ASSERT_TRUE(b.recompose(limbs2, RecomposeMode::Coeff).has_value());
  const std::size_t before_arith = b.pending_ops().size();
  ASSERT_TRUE(b.recompose(std::vector<ExprId>{in[2], in[0]}, RecomposeMode::Arithmetic).has_value());
  EXPECT_EQ(b.pending_ops().size(), before_arith);
  ASSERT_EQ(b.pending_ops().size(), 2u);
  EXPECT_EQ(b.pending_ops()[0].op_type, "recompose");
  EXPECT_EQ(b.pending_ops()[1].op_type, "recompose/coeff");
  EXPECT_EQ(b.pending_ops()[0].inputs, (ExprGroups{limbs2}));
  EXPECT_EQ(b.pending_ops()[0].outputs.size(), 1u);
}

TEST(NonPrimitivePushTest, OutputsFollowTheirLabels) {
  CircuitBuilder b;
  const auto in = b.alloc_private_inputs(1);
  // The unlabelled middle output gets no node but keeps its place, so "c" still has output index 2
  // and the pending operation holds an empty group for the gap. Ids run: zero 0, input 1, call 2,
  // outputs 3 and 4.
  const std::vector<std::optional<std::string>> labels{"a", std::nullopt, "c"};
  const PushedNonPrimitiveOp pushed =
      b.push_non_primitive_op_with_outputs("x", {{in[0]}, {}}, labels, NoParams{});
  EXPECT_EQ(pushed.op_id, NonPrimitiveOpId{0});
  EXPECT_EQ(pushed.call, ExprId{2});
  EXPECT_EQ(pushed.outputs, (std::vector<std::optional<ExprId>>{ExprId{3}, std::nullopt, ExprId{4}}));
  EXPECT_EQ(std::get<NonPrimitiveOutputExpr>(b.expr(ExprId{4})).output_idx, 2u);
  EXPECT_EQ(b.pending_ops()[0].outputs, (ExprGroups{{ExprId{3}}, {}, {ExprId{4}}}));
  EXPECT_EQ(b.push_non_primitive_op_with_outputs("x", {}, {}, NoParams{}).op_id, NonPrimitiveOpId{1});
}

TEST(NonPrimitivePushTest, EnabledOpTypes) {
  CircuitBuilder b;
  // This type is allowed without being registered. Names are matched with case, and registering a
  // type again replaces its configuration instead of adding an entry.
  EXPECT_TRUE(b.ensure_op_enabled("unconstrained").has_value());
  EXPECT_EQ(b.ensure_op_enabled("Unconstrained").error(),
            CircuitBuilderError::op_not_allowed("Unconstrained"));
  EXPECT_EQ(b.ensure_op_enabled("").error(), CircuitBuilderError::op_not_allowed(""));
  auto first = std::make_shared<const EmptyOpConfig>();
  auto second = std::make_shared<const EmptyOpConfig>();
  b.register_op_config("recompose", first);
  b.register_op_config("recompose", second);
  ASSERT_EQ(b.enabled_ops().size(), 1u);
  EXPECT_EQ(b.enabled_ops().at("recompose"), second);
  EXPECT_TRUE(b.ensure_op_enabled("recompose").has_value());
}

TEST(TagTest, TagsResolveToWitnessesOrFailTheBuild) {
  {
    CircuitBuilder b;
    const ExprId x = b.alloc_private_inputs(1)[0];
    ASSERT_TRUE(b.tag("x", x).has_value());
    ASSERT_TRUE(b.tag("again", x).has_value());
    // A tag name can be used once, even for the same expression, whereas one expression may carry
    // several names.
    EXPECT_EQ(b.tag("x", x).error(), CircuitBuilderError::duplicate_tag("x"));
    b.connect(b.bool_check(x), x);
    // build() consumes the builder, but the ids it issued stay usable as keys into the circuit's
    // expr_to_witness.
    const Circuit c = test::build_or_die(std::move(b));
    EXPECT_EQ(c.tagged_witnesses.at("x"), c.expr_to_witness.at(x));
    EXPECT_EQ(c.tagged_witnesses.at("again"), c.expr_to_witness.at(x));
  }
  {
    CircuitBuilder b;
    const ExprId x = b.alloc_private_inputs(1)[0];
    const std::vector<std::optional<std::string>> labels{"out"};
    const auto pushed = b.push_non_primitive_op_with_outputs(
        "unconstrained", {{x}}, labels, UnconstrainedParams{std::make_unique<ExtDecompositionHint>()});
    // Tagging the call node succeeds because tag() does not ask for a witness. The failure appears
    // at build, where the call has none, and the error carries the tag name as its context.
    ASSERT_TRUE(b.tag("call", pushed.call).has_value());
    EXPECT_EQ(std::move(b).build().error(), CircuitBuilderError::missing_expr_mapping(pushed.call, "call"));
  }
}

}  // namespace
}  // namespace gq::circuit
