/*
 * Tests the op that packs two base-field coefficients into one extension element, from building
 * through execution to table preprocessing. Circuits are built with two op types registered, and a
 * run appends a row to the op type's execution state, which a generator copies into a trace the
 * tests can inspect. A fixture calls the executor directly to reach its layout, unset-input and
 * conflict errors, while a table of bad calls covers the errors raised at build time. The last
 * tests run no witness values through most circuits and check which op introduces a witness and
 * which ones count as its reads.
 */
#include "circuit/ops/recompose.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/preprocessing.h"
#include "circuit_test_support.h"

namespace gq::circuit {
namespace {

using test::ext;
using test::P;

// What the recompose table layer registers: a trace that copies the rows of the op type's state.
class RowsTrace final : public NonPrimitiveTrace {
 public:
  RowsTrace(NpoTypeId op_type, std::vector<RecomposeCircuitRow> rows)
      : op_type_(std::move(op_type)), rows_(std::move(rows)) {}
  const NpoTypeId& op_type() const override { return op_type_; }
  std::size_t row_count() const override { return rows_.size(); }
  std::unique_ptr<NonPrimitiveTrace> boxed_clone() const override {
    // Copies the op type and the whole row vector, so the clone shares nothing with the trace it
    // came from.
    return std::make_unique<RowsTrace>(*this);
  }
  const std::vector<RecomposeCircuitRow>& rows() const { return rows_; }

 private:
  NpoTypeId op_type_;
  std::vector<RecomposeCircuitRow> rows_;
};

// The returned generator keeps its own copy of op_type, because it is called long after this
// function has returned, and uses it to pick one op type's state out of the shared map.
NpoTraceGenerator rows_generator(NpoTypeId op_type) {
  return
      [op_type](const OpStates& states) -> std::expected<std::unique_ptr<NonPrimitiveTrace>, CircuitError> {
        const auto* state = op_state_get<RecomposeExecutionState>(states, op_type);
        // A null pointer here is a successful result meaning "no trace", not an error: it covers
        // both an op type that never executed and one whose state holds no rows.
        if (state == nullptr || state->rows.empty()) return nullptr;
        return std::make_unique<RowsTrace>(op_type, state->rows);
      };
}

// Must run before a test adds a recompose op to the builder. Both op types share one combine
// function and take 2 coefficients; they differ in the name and the coeff flag, and each gets a
// generator bound to its own name so that their rows stay apart.
void register_recompose(CircuitBuilder& b) {
  const auto combine = std::make_shared<const RecomposeFn>(recompose_config_combine);
  for (const bool coeff : {false, true}) {
    const NpoTypeId name = coeff ? "recompose/coeff" : "recompose";
    b.register_non_primitive(
        std::make_shared<const RecomposeLowering>(rows_generator(name), combine, 2, coeff));
  }
  b.set_recompose_op_enabled(true);
}

// Throws if the op type has no entry or its trace is not a RowsTrace, which fails the test. The
// reference points into traces, so it is valid only while traces lives.
const std::vector<RecomposeCircuitRow>& rows_of(const Traces& traces, const NpoTypeId& op_type) {
  return dynamic_cast<const RowsTrace&>(*traces.non_primitive_traces.at(op_type)).rows();
}

TEST(RecomposeTest, ThreeModesGiveTheSameValue) {
  CircuitBuilder b;
  register_recompose(b);
  const auto x = b.alloc_private_inputs(2);
  const ExprId plain = *b.recompose(x, RecomposeMode::Plain);
  const ExprId coeff = *b.recompose(std::vector<ExprId>{x[0], x[1]}, RecomposeMode::Coeff);
  // Inputs 5 and 7 must give ext(5, 7) here too, yet this mode adds no row to either op type: the
  // checks below find one row in each, from the plain and the coeff call.
  const ExprId arithmetic = *b.recompose(x, RecomposeMode::Arithmetic);
  const Circuit c = test::build_or_die(std::move(b));
  const auto traces = test::run_circuit(c, {}, {ext(5), ext(7)});
  ASSERT_TRUE(traces.has_value()) << error_message(traces.error());
  for (const ExprId r : {plain, coeff, arithmetic}) EXPECT_EQ(test::value_of(c, *traces, r), ext(5, 7));
  // Each op type keeps its own rows.
  ASSERT_EQ(rows_of(*traces, "recompose").size(), 1u);
  ASSERT_EQ(rows_of(*traces, "recompose/coeff").size(), 1u);
  const RecomposeCircuitRow& row = rows_of(*traces, "recompose")[0];
  EXPECT_EQ(row.input_wids, (std::vector<WitnessId>{c.expr_to_witness.at(x[0]), c.expr_to_witness.at(x[1])}));
  EXPECT_EQ(row.output_wid, c.expr_to_witness.at(plain));
  EXPECT_EQ(row.values, (std::vector<ExtField>{ext(5), ext(7)}));
}

TEST(RecomposeTest, SecondLimbsOfTheInputsAreIgnored) {
  CircuitBuilder b;
  register_recompose(b);
  const auto x = b.alloc_private_inputs(2);
  const ExprId r = *b.recompose(x, RecomposeMode::Plain);
  const Circuit c = test::build_or_die(std::move(b));
  // Only the first limb of each input counts, so the 9 and the 3 vanish, and P + 7 reduces to 7 in
  // the base field. The result is therefore ext(5, 7).
  const auto traces = test::run_circuit(c, {}, {ext(5, 9), ext(P + 7, 3)});
  ASSERT_TRUE(traces.has_value());
  EXPECT_EQ(test::value_of(c, *traces, r), ext(5, 7));
}

// One recompose op executed directly, to reach the executor's own checks.
struct ExecutorFixture : ::testing::Test {
  // Four slots, so witnesses 0 to 3 exist and any higher index is out of bounds.
  WitnessTable witness{4};
  std::vector<std::any> private_data;
  OpConfigs configs;
  OpStates states;
  RecomposeExecutor executor{"recompose", std::make_shared<const RecomposeFn>(recompose_config_combine), 2,
                             false};

  std::expected<void, CircuitError> execute(const WitnessGroups& in, const WitnessGroups& out) {
    // A new context is made for every call, but over the same fixture members, so written
    // witnesses and recorded rows carry over from one call to the next.
    ExecutionContext context{witness, private_data, configs, states, NonPrimitiveOpId{3}};
    return executor.execute(in, out, context);
  }
  std::size_t rows() const {
    const auto* state = op_state_get<RecomposeExecutionState>(states, "recompose");
    // The state does not exist until an execution has created it, so a missing state counts as
    // zero rows.
    return state == nullptr ? 0 : state->rows.size();
  }
};

TEST_F(ExecutorFixture, RepeatedExecutionAndConflicts) {
  ASSERT_TRUE(witness.write(WitnessId{0}, ext(5)).has_value());
  ASSERT_TRUE(witness.write(WitnessId{1}, ext(7)).has_value());
  const WitnessGroups in{{WitnessId{0}, WitnessId{1}}};
  ASSERT_TRUE(execute(in, {{WitnessId{2}}}).has_value());
  // Writing slot 2 again succeeds because the value is the same, ext(5, 7). The second execution
  // still records its own row, hence two rows.
  ASSERT_TRUE(execute(in, {{WitnessId{2}}}).has_value());
  EXPECT_EQ(rows(), 2u);
  ASSERT_TRUE(witness.write(WitnessId{3}, ext(1)).has_value());
  // Slot 3 already holds ext(1), while the inputs combine to ext(5, 7). The error carries the
  // stored value first and the computed one second, and the failed call must leave the row count
  // at 2.
  const auto conflict = execute(in, {{WitnessId{3}}});
  ASSERT_FALSE(conflict.has_value());
  EXPECT_EQ(conflict.error(), CircuitError::witness_conflict(WitnessId{3}, ext_field_debug(ext(1)),
                                                             ext_field_debug(ext(5, 7)), {}));
  EXPECT_EQ(rows(), 2u);
}

// All cases share one witness table in which only slot 0 is set. That works because each failing
// call must leave slot 2 unset and add no row, so no case affects the next.
TEST_F(ExecutorFixture, LayoutAndUnsetInputs) {
  ASSERT_TRUE(witness.write(WitnessId{0}, ext(5)).has_value());
  struct Row {
    std::string name;
    WitnessGroups in, out;
    std::string message;
  };
  const std::vector<Row> cases{
      {"two groups",
       {{WitnessId{0}, WitnessId{0}}, {}},
       {{WitnessId{2}}},
       "Incorrect layout for operation NpoTypeId(recompose): expected 1 input group with 2 witnesses, got 2"},
      {"three coefficients",
       {{WitnessId{0}, WitnessId{0}, WitnessId{0}}},
       {{WitnessId{2}}},
       "Incorrect layout for operation NpoTypeId(recompose): expected 1 input group with 2 witnesses, got 1"},
      {"two outputs",
       {{WitnessId{0}, WitnessId{0}}},
       {{WitnessId{2}}, {WitnessId{3}}},
       "Incorrect layout for operation NpoTypeId(recompose): expected 1 output group with 1 witness, got 2"},
      {"unset input",
       {{WitnessId{0}, WitnessId{1}}},
       {{WitnessId{2}}},
       "Witness value not set for non-primitive operation id3"},
      {"input outside the table",
       {{WitnessId{0}, WitnessId{9}}},
       {{WitnessId{2}}},
       "WitnessId(w9) out of bounds"},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    const auto r = execute(row.in, row.out);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(error_message(r.error()), row.message);
    EXPECT_FALSE(witness.is_set(WitnessId{2}));
  }
  EXPECT_EQ(rows(), 0u);
}

TEST(RecomposeLoweringTest, Errors) {
  // The number of labels sets the number of outputs of the pushed op, so the second list is what
  // makes the "two outputs" case fail.
  const std::vector<std::optional<std::string>> one{"recompose_out"};
  const std::vector<std::optional<std::string>> two{"recompose_out", "recompose_out"};
  const std::vector<test::BuildErrorCase> cases{
      {"two input groups",
       [&](CircuitBuilder& b, const auto& x) {
         b.push_non_primitive_op_with_outputs("recompose", {{x[0]}, {x[1]}}, one, NoParams{});
       },
       CircuitBuilderError::non_primitive_op_arity("Recompose",
                                                   "1 input group with 2 base-field coefficients", 2)},
      {"three coefficients",
       [&](CircuitBuilder& b, const auto& x) {
         // The reported count is the number of input groups, so three coefficients in a single
         // group give 1, not 3.
         b.push_non_primitive_op_with_outputs("recompose", {{x[0], x[1], x[0]}}, one, NoParams{});
       },
       CircuitBuilderError::non_primitive_op_arity("Recompose",
                                                   "1 input group with 2 base-field coefficients", 1)},
      {"two outputs",
       [&](CircuitBuilder& b, const auto& x) {
         b.push_non_primitive_op_with_outputs("recompose", {{x[0], x[1]}}, two, NoParams{});
       },
       CircuitBuilderError::non_primitive_op_arity("Recompose", "1 output (extension field element)", 2)},
      {"permutation parameters",
       [&](CircuitBuilder& b, const auto& x) {
         // The operand shape is valid here, so the parameter type is the only thing left to
         // reject.
         b.push_non_primitive_op_with_outputs("recompose/coeff", {{x[0], x[1]}}, one, Tip5PermParams{});
       },
       CircuitBuilderError::invalid_non_primitive_op_configuration("recompose/coeff")},
      {"coefficient without a slot",
       [&](CircuitBuilder& b, const auto& x) {
         const auto first =
             b.push_non_primitive_op_with_outputs("recompose", {{x[0], x[1]}}, one, NoParams{});
         // Passes the id of the first op's call, not of its output. That expression, ExprId{3},
         // has no witness, and the error names its position in the group, 1.
         b.push_non_primitive_op_with_outputs("recompose", {{x[0], first.call}}, one, NoParams{});
       },
       CircuitBuilderError::missing_expr_mapping(ExprId{3}, "Recompose input coefficient 1")},
  };
  test::expect_build_errors(cases, [](CircuitBuilder& b) { register_recompose(b); });
}

// A builder with the recompose op types registered, n private inputs and the limbs of the first,
// split by a hint and joined again by a "recompose" op.
struct DecomposedInput {
  CircuitBuilder b;
  std::vector<ExprId> x;
  std::expected<std::vector<ExprId>, CircuitBuilderError> limbs;

  explicit DecomposedInput(std::size_t n) {
    // Registration has to come first, since the decomposition below pushes a "recompose" op
    // itself.
    register_recompose(b);
    x = b.alloc_private_inputs(n);
    // May hold an error, so each test checks has_value() before it dereferences the limbs.
    limbs = b.ext_decomposition(x[0]);
  }
};

TEST(RecomposePreprocessingTest, ValuesAndReads) {
  DecomposedInput d(3);
  // A reference into d: moving b into the build below gives up d.b, while d.x and d.limbs are
  // separate members and stay readable.
  CircuitBuilder& b = d.b;
  const auto& x = d.x;
  // Limbs of x[0] come from a hint (their reads are not counted); x[1], x[2] are read.
  const auto& limbs = d.limbs;
  ASSERT_TRUE(limbs.has_value());
  const ExprId r = *b.recompose(std::vector<ExprId>{x[1], x[2]}, RecomposeMode::Coeff);
  // This circuit is built and preprocessed but never run, so the two connected products need not
  // be equal for real inputs.
  b.connect(b.mul(r, x[1]), b.mul(x[1], x[2]));
  b.mul(x[0], x[1]);
  const Circuit c = test::build_or_die(std::move(b));
  const auto pre = collect_table_preprocessing(c);
  ASSERT_TRUE(pre.has_value()) << error_message(pre.error());
  const auto w = [&](ExprId e) { return c.expr_to_witness.at(e); };
  const auto iv = [&](ExprId e) { return witness_index_value(w(e)); };
  const ExtField one = ext(1);
  // The recompose of the decomposition writes x[0]'s slot from the two hint limbs.
  EXPECT_EQ(pre->npo_values.at("recompose"),
            (std::vector<ExtField>{iv(x[0]), one, iv((*limbs)[0]), one, iv((*limbs)[1]), one}));
  // Each row starts with the output's index and a one, followed by an index and a one for each
  // coefficient in input order.
  EXPECT_EQ(pre->npo_values.at("recompose/coeff"),
            (std::vector<ExtField>{iv(r), one, iv(x[1]), one, iv(x[2]), one}));
  EXPECT_EQ(pre->read_counts.size(), c.witness_count);
  // The hint limbs are read by nothing but their recompose, which does not count them.
  EXPECT_EQ(pre->read_counts[w((*limbs)[0]).value], 0u);
  EXPECT_TRUE(pre->hint_outputs.contains(w((*limbs)[0])));
}

TEST(RecomposePreprocessingTest, ReusedOutputIsARead) {
  CircuitBuilder b;
  register_recompose(b);
  const auto x = b.alloc_private_inputs(2);
  const ExprId k = b.add_const(ext(5, 7));
  const ExprId r = *b.recompose(x, RecomposeMode::Plain);
  // Connecting the two makes them share one witness, which the constant creates. The recompose
  // then finds its output already present and counts as a read of it, the single read expected
  // below.
  b.connect(r, k);
  // Puts both inputs in an ALU row, where a private input can be claimed; preprocessing refuses
  // one that is claimed nowhere.
  b.mul(x[0], x[1]);
  const Circuit c = test::build_or_die(std::move(b));
  const auto pre = collect_table_preprocessing(c);
  ASSERT_TRUE(pre.has_value()) << error_message(pre.error());
  const WitnessId out = c.expr_to_witness.at(r);
  EXPECT_EQ(out, c.expr_to_witness.at(k));
  EXPECT_TRUE(pre->npo_reused_outputs.at("recompose").at(out.value));
  EXPECT_EQ(pre->read_counts[out.value], 1u);
  const auto traces = test::run_circuit(c, {}, {ext(5), ext(7)});
  EXPECT_TRUE(traces.has_value());
  // The shared witness is fixed to ext(5, 7), so inputs 5 and 8 combine to ext(5, 8) and the write
  // conflicts.
  const auto wrong = test::run_circuit(c, {}, {ext(5), ext(8)});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().kind, CircuitError::Kind::WitnessConflict);
}

}  // namespace
}  // namespace gq::circuit

namespace gq::circuit {
namespace {

// A hint limb is put on the bus by the first recompose op that reads it (the recompose table's
// row creates it); ALU rows after that read the limb and count their reads, and a later recompose
// of the same op type counts nothing (the recompose table counts its reads itself).
TEST(RecomposePreprocessingTest, HintLimbsAreIntroducedByTheirFirstRecompose) {
  DecomposedInput d(1);
  ASSERT_TRUE(d.limbs.has_value());
  CircuitBuilder& b = d.b;
  const ExprId l0 = (*d.limbs)[0], l1 = (*d.limbs)[1];
  b.mul(l0, b.add_const(ext(2)));
  b.mul(l1, l1);
  // This second recompose reads both limbs but must leave their counts alone: l0 stays at 1 and l1
  // at 2, from the ALU rows only.
  ASSERT_TRUE(b.recompose(std::vector<ExprId>{l1, l0}, RecomposeMode::Plain).has_value());
  const Circuit c = test::build_or_die(std::move(b));
  const auto pre = collect_table_preprocessing(c);
  ASSERT_TRUE(pre.has_value()) << error_message(pre.error());
  const auto w = [&](ExprId e) { return c.expr_to_witness.at(e).value; };
  const auto& alu = pre->primitive_values[TablePreprocessing::alu_table];
  ASSERT_EQ(alu.size(), 2 * 12u);
  // l0 * 2: a reads l0. l1 * l1: a and b read l1.
  EXPECT_EQ(alu[4], witness_index_value(WitnessId{w(l0)}));
  // Column 8 describes operand a: 1 means it reads its witness, 2 that it claims it. Column 9 is 1
  // when b introduces its witness, so the 0 below shows that b of l1 * l1 only reads.
  EXPECT_EQ(alu[8], ext(1));
  EXPECT_EQ(alu[12 + 8], ext(1));
  EXPECT_EQ(alu[12 + 9], ext(0));
  EXPECT_EQ(pre->read_counts[w(l0)], 1u);
  EXPECT_EQ(pre->read_counts[w(l1)], 2u);
}

}  // namespace
}  // namespace gq::circuit
