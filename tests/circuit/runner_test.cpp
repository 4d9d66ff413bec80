/*
 * Builds small circuits, runs them on chosen inputs and compares witness values, trace rows and
 * error messages with results worked out by hand or in plain field arithmetic. Circuits come from
 * CircuitBuilder, with value_of following an expression to its witness in the traces, or from
 * raw_circuit, which takes an op list directly. The hint tests go one level lower and call fill on
 * a WitnessTable without a circuit. Throughout, a witness slot takes one value: writing an equal
 * value again is accepted, while a different one is a conflict.
 */
#include "circuit/runner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/hints.h"
#include "circuit/witness_table.h"
#include "circuit_test_support.h"

namespace gq::circuit {
namespace {

using test::ext;
using test::P;
using test::run_circuit;
using test::value_of;

using test::random_ext;

TEST(RunnerTest, ArithmeticMatchesDirectComputation) {
  std::mt19937_64 rng(20);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<ExtField> v;
    for (int i = 0; i < 4; ++i) v.push_back(random_ext(rng));
    // x[1] is a divisor below, and a division by zero makes the run fail, so a zero draw is
    // replaced before the inputs and the expected values are formed from it.
    if (v[1].is_zero()) v[1] = ExtField::one();
    const ExtField bit = ext(rng() & 1);
    CircuitBuilder b;
    const auto x = b.alloc_private_inputs(4);
    const ExprId cond = b.alloc_public_inputs(1)[0];
    const ExprId k = b.add_const(ext(11, 3));
    // Each pair holds an expression and the value computed for it outside the circuit. Forming an
    // entry adds its expression to b, so the list has to be complete before b is moved into
    // build_or_die.
    const std::vector<std::pair<ExprId, ExtField>> checks{
        {b.add(x[0], x[1]), v[0] + v[1]},
        {b.sub(x[0], x[1]), v[0] - v[1]},
        {b.mul(x[0], x[1]), v[0] * v[1]},
        {b.div(x[0], x[1]), v[0] * v[1].inverse()},
        {b.sub(b.mul(x[2], x[3]), k), v[2] * v[3] - ext(11, 3)},
        {b.mul_add(x[0], x[2], x[3]), v[0] * v[2] + v[3]},
        {b.horner_acc(x[0], x[1], x[2], x[3]), v[0] * v[1] + v[2] - v[3]},
        {b.add(b.mul(x[1], x[2]), x[3]), v[1] * v[2] + v[3]},
        {b.select(cond, x[0], x[1]), bit.is_zero() ? v[1] : v[0]},
        {b.bool_check(cond), bit},
        {b.div(k, x[2]), ext(11, 3) * v[2].inverse()},
    };
    const Circuit c = test::build_or_die(std::move(b));
    const auto traces = run_circuit(c, {bit}, v);
    ASSERT_TRUE(traces.has_value()) << error_message(traces.error());
    for (std::size_t i = 0; i < checks.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(value_of(c, *traces, checks[i].first), checks[i].second);
    }
  }
}

// A difference d = lhs - rhs is stored as rhs + d = lhs, and a quotient as rhs * q = lhs. The
// result therefore sits in operand slot 1 and the known left side in slot 3, and the runner solves
// for slot 1 instead of computing slot 3.
TEST(RunnerTest, AluTraceRowsShowSolvedOperands) {
  CircuitBuilder b;
  const auto x = b.alloc_private_inputs(2);
  const ExprId d = b.sub(x[0], x[1]);
  const ExprId q = b.div(x[0], x[1]);
  // ExprId 0 is the zero constant, so this row is 10 * 4 + 0 = 40 and its slot 2 points at witness
  // 0.
  const ExprId ma = b.mul_add(x[0], x[1], ExprId{0});
  const Circuit c = test::build_or_die(std::move(b));
  const auto traces = run_circuit(c, {}, {ext(10), ext(4)});
  ASSERT_TRUE(traces.has_value());
  const AluTrace& alu = traces->alu_trace;
  ASSERT_EQ(alu.op_kind.size(), 3u);
  EXPECT_EQ(alu.op_kind[0], AluOpKind::Add);
  // rhs + d = lhs: the row holds 4, the solved 6, 0 and 10.
  EXPECT_EQ(alu.values[0], (std::array<ExtField, 4>{ext(4), ext(6), ext(0), ext(10)}));
  EXPECT_EQ(alu.index[0][1], c.expr_to_witness.at(d));
  // 10 / 4 is not an integer, so the quotient is some field element; it is checked by multiplying
  // it back.
  EXPECT_EQ(alu.values[1][1] * ext(4), ext(10));
  EXPECT_EQ(alu.index[1][1], c.expr_to_witness.at(q));
  EXPECT_EQ(alu.op_kind[2], AluOpKind::MulAdd);
  EXPECT_EQ(alu.values[2], (std::array<ExtField, 4>{ext(10), ext(4), ext(0), ext(40)}));
  EXPECT_EQ(alu.index[2][2], WitnessId{0});
  EXPECT_EQ(alu.index[2][3], c.expr_to_witness.at(ma));
}

// Drops the traces and keeps success or the error, so that full runs and single setter calls fit
// the one return type of RunnerErrorCase::run.
std::expected<void, CircuitError> as_void(const std::expected<Traces, CircuitError>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// A circuit assembled by hand, for the cases the builder never produces.
Circuit raw_circuit(std::uint32_t witness_count, std::vector<Op> ops) {
  // Input counts, row mappings and aliases keep their defaults. A test that needs them sets them
  // on the returned circuit and must keep them consistent itself, since nothing is checked here.
  Circuit c;
  c.witness_count = witness_count;
  c.ops = std::move(ops);
  return c;
}

TEST(RunnerTest, AluRowsOfSpecialShapes) {
  // No ALU op at all: one all-zero Add row.
  {
    const Circuit c = raw_circuit(1, {ConstOp{ext(3), WitnessId{0}}});
    const auto traces = run_circuit(c);
    ASSERT_TRUE(traces.has_value());
    EXPECT_EQ(traces->alu_trace.op_kind, std::vector<AluOpKind>{AluOpKind::Add});
    EXPECT_EQ(traces->alu_trace.values[0], (std::array<ExtField, 4>{}));
    EXPECT_EQ(traces->alu_trace.index[0], (std::array<WitnessId, 4>{}));
    EXPECT_EQ(traces->const_trace.index, std::vector<WitnessId>{WitnessId{0}});
  }
  // A mul-add without c adds zero; a bool check of 2 passes the runner (the table rejects it).
  {
    // An AluOp lists its kind, then a, b, c, the output and intermediate_out. The first one is 2 *
    // 3 + 0 = 6, with the absent c recorded as witness 0; the bool check passes its input 2 on to
    // its output.
    const Circuit c = raw_circuit(
        5,
        {ConstOp{ext(0), WitnessId{0}}, ConstOp{ext(2), WitnessId{1}}, ConstOp{ext(3), WitnessId{2}},
         AluOp{AluOpKind::MulAdd, WitnessId{1}, WitnessId{2}, std::nullopt, WitnessId{3}, std::nullopt},
         AluOp{AluOpKind::BoolCheck, WitnessId{1}, WitnessId{0}, WitnessId{1}, WitnessId{4}, std::nullopt}});
    const auto traces = run_circuit(c);
    ASSERT_TRUE(traces.has_value()) << error_message(traces.error());
    EXPECT_EQ(traces->alu_trace.values[0], (std::array<ExtField, 4>{ext(2), ext(3), ext(0), ext(6)}));
    EXPECT_EQ(traces->alu_trace.index[0][2], WitnessId{0});
    EXPECT_EQ(traces->alu_trace.values[1], (std::array<ExtField, 4>{ext(2), ext(0), ext(2), ext(2)}));
  }
}

TEST(RunnerTest, PublicTraceFollowsInputPositions) {
  // Each PublicOp pairs an input position with a witness, listed here in the order 2, 0, 1.
  // public_rows gives the same mapping by position: 0 to w1, 1 to w2, 2 to w0. The trace goes by
  // position, so its values stay 10, 11, 12 whatever the order of the ops.
  Circuit c =
      raw_circuit(3, {PublicOp{2, WitnessId{0}}, PublicOp{0, WitnessId{1}}, PublicOp{1, WitnessId{2}}});
  c.public_input_count = 3;
  c.public_rows = {WitnessId{1}, WitnessId{2}, WitnessId{0}};
  const auto traces = run_circuit(c, {ext(10), ext(11), ext(12)});
  ASSERT_TRUE(traces.has_value());
  EXPECT_EQ(traces->public_trace.index, (std::vector<WitnessId>{WitnessId{1}, WitnessId{2}, WitnessId{0}}));
  EXPECT_EQ(traces->public_trace.values, (std::vector<ExtField>{ext(10), ext(11), ext(12)}));
}

TEST(RunnerTest, AliasChainsTakeTheRootValue) {
  {
    Circuit c = raw_circuit(3, {ConstOp{ext(8), WitnessId{2}}});
    // Witness 0 reaches its value in two steps, through 1 to 2, so an alias has to be followed to
    // the end of its chain and not just once.
    c.witness_aliases = WitnessAliases{{WitnessId{0}, WitnessId{1}}, {WitnessId{1}, WitnessId{2}}};
    const auto traces = run_circuit(c);
    ASSERT_TRUE(traces.has_value());
    EXPECT_EQ(traces->witness_trace.values, (std::vector<ExtField>{ext(8), ext(8), ext(8)}));
  }
  {
    Circuit c = raw_circuit(4, {ConstOp{ext(8), WitnessId{2}}});
    // This chain ends at witness 3, which nothing writes. Witnesses 0, 1 and 3 all lack a value,
    // and the error names the lowest index.
    c.witness_aliases = WitnessAliases{{WitnessId{0}, WitnessId{1}}, {WitnessId{1}, WitnessId{3}}};
    const auto traces = run_circuit(c);
    ASSERT_FALSE(traces.has_value());
    EXPECT_EQ(error_message(traces.error()), "Witness not set for index 0");
  }
}

// One failing scenario: run carries it out from the start and returns its error, and message is
// the exact text expected.
struct RunnerErrorCase {
  std::string name;
  std::function<std::expected<void, CircuitError>()> run;
  std::string message;
};

TEST(RunnerTest, ErrorsWithTheirMessages) {
  // x, y private, p public; d = x / y; s = x + p.
  auto circuit = [] {
    // The public input is allocated last, yet the messages below call it w1, so witness numbers do
    // not follow the order of allocation.
    CircuitBuilder b;
    const auto x = b.alloc_private_inputs(2);
    const ExprId p = b.alloc_public_inputs(1)[0];
    b.div(x[0], x[1]);
    b.add(x[0], p);
    return test::build_or_die(std::move(b));
  };
  const Circuit c = circuit();
  // Each case gets a new runner, because inputs written by one case would stay in the table and
  // could turn the next case's writes into conflicts.
  auto runner = [&] { return CircuitRunner(c); };
  const std::vector<RunnerErrorCase> cases{
      {"public count",
       [&] {
         return runner().set_public_inputs(std::vector<ExtField>{ext(1), ext(2)});
       },
       "Public input length mismatch: expected 1, got 2"},
      {"private count", [&] { return runner().set_private_inputs(std::vector<ExtField>{ext(1)}); },
       "Private input length mismatch: expected 2, got 1"},
      {"private data without non-primitive ops",
       [&] {
         return runner().set_non_primitive_op_private_data(NonPrimitiveOpId{0}, std::vector<ExtField>{});
       },
       "NonPrimitiveOpId 0 out of range (circuit has 0 complex ops)"},
      {"public input never set",
       [&] {
         auto r = runner();
         // An error in the setup is returned as it is. Its text would differ from the expected
         // message, so it cannot pass for the error under test.
         if (auto s = r.set_private_inputs(std::vector<ExtField>{ext(1), ext(1)}); !s) return s;
         return as_void(std::move(r).run());
       },
       "Public input not set for WitnessId(w1)"},
      {"operand never set",
       [&] {
         auto r = runner();
         // Only the public input is given, so the run stops at the first ALU operand that depends
         // on a private one.
         if (auto s = r.set_public_inputs(std::vector<ExtField>{ext(1)}); !s) return s;
         return as_void(std::move(r).run());
       },
       "Witness not set for WitnessId(w3)"},
      {"division by zero",
       [&] {
         return as_void(run_circuit(c, {ext(1)}, {ext(1), ext(0)}));
       },
       "Division by zero encountered"},
      {"conflicting public write",
       [&] {
         auto r = runner();
         // Both calls have the right length, so the second gets as far as the write, where it
         // finds 1 in the slot and reports the old and the new value.
         if (auto s = r.set_public_inputs(std::vector<ExtField>{ext(1)}); !s) return s;
         return r.set_public_inputs(std::vector<ExtField>{ext(2)});
       },
       "Witness conflict: WitnessId(w1) already set to " + ext_field_debug(ext(1)) + ", cannot reassign to " +
           ext_field_debug(ext(2)) + "; corresponding ExprIds: []"},
      {"write beyond the table",
       [] {
         return as_void(run_circuit(raw_circuit(1, {ConstOp{ext(1), WitnessId{5}}})));
       },
       "WitnessId(w5) out of bounds"},
      {"unset slot after the run",
       [] {
         // No op fails here. The gap at witness 1 shows up only when the whole table is gathered,
         // and that message names a plain index instead of a WitnessId.
         return as_void(run_circuit(raw_circuit(2, {ConstOp{ext(1), WitnessId{0}}})));
       },
       "Witness not set for index 1"},
      {"rows shorter than the count",
       [] {
         // One value for a count of one passes the length check, so it is the empty public_rows
         // that stops the call.
         Circuit raw = raw_circuit(1, {});
         raw.public_input_count = 1;
         return CircuitRunner(raw).set_public_inputs(std::vector<ExtField>{ext(1)});
       },
       "Circuit missing public_rows mapping"},
      {"private rows shorter than the count",
       [] {
         Circuit raw = raw_circuit(1, {});
         raw.private_input_count = 1;
         return CircuitRunner(raw).set_private_inputs(std::vector<ExtField>{ext(1)});
       },
       "Circuit missing private_input_rows mapping"},
  };
  for (const RunnerErrorCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    const auto r = rc.run();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(error_message(r.error()), rc.message);
  }
}

TEST(RunnerTest, RepeatedInputsOfEqualValueAreAccepted) {
  CircuitBuilder b;
  const ExprId p = b.alloc_public_inputs(1)[0];
  // For p = 1 the bool check gives back p itself, so tying its output to p causes no conflict in
  // the run.
  b.connect(b.bool_check(p), p);
  const Circuit c = test::build_or_die(std::move(b));
  CircuitRunner r(c);
  ASSERT_TRUE(r.set_public_inputs(std::vector<ExtField>{ext(1)}).has_value());
  ASSERT_TRUE(r.set_public_inputs(std::vector<ExtField>{ext(1)}).has_value());
  // P + 1 is 1 in the field, so this third write is equal too: values are compared as field
  // elements, not as the integers passed in.
  ASSERT_TRUE(r.set_public_inputs(std::vector<ExtField>{ext(P + 1)}).has_value());
  EXPECT_TRUE(std::move(r).run().has_value());
}

// Malformed circuits stop the process, unlike bad inputs, which come back as a CircuitError.
// EXPECT_DEATH runs the statement in a child process and matches the text against its stderr.
TEST(RunnerTest, BrokenInvariantsAbort) {
  // HornerAcc needs both optional operands: this op has c but no accumulator, and the next one has
  // the accumulator but no c.
  const Circuit horner = raw_circuit(
      3, {ConstOp{ext(1), WitnessId{0}},
          AluOp{AluOpKind::HornerAcc, WitnessId{0}, WitnessId{0}, WitnessId{0}, WitnessId{1}, std::nullopt}});
  EXPECT_DEATH((void)run_circuit(horner), "HornerAcc requires acc in intermediate_out");
  const Circuit horner_c = raw_circuit(
      3, {ConstOp{ext(1), WitnessId{0}},
          AluOp{AluOpKind::HornerAcc, WitnessId{0}, WitnessId{0}, std::nullopt, WitnessId{1}, WitnessId{0}}});
  EXPECT_DEATH((void)run_circuit(horner_c), "HornerAcc requires c operand");
  Circuit generators = raw_circuit(1, {ConstOp{ext(1), WitnessId{0}}});
  // The order list names a key for which this circuit has no generator.
  generators.npo_trace_generator_order = {"missing"};
  EXPECT_DEATH((void)run_circuit(generators), "no entry found for key");
}

TEST(HintTest, BinaryDecompositionFill) {
  WitnessTable table(80);
  // P + 5 stands for 5, whose bits start 1, 0, 1. The unreduced integer ends in binary 110 and
  // would start 0, 1, 1, which the three checks after the fill would catch.
  ASSERT_TRUE(table.write(WitnessId{0}, ext(P + 5, 9)).has_value());
  const BinaryDecompositionHint hint;
  std::vector<WitnessId> outs;
  // Output j goes to witness j + 1. Outputs 0 to 63 take the bits of the first limb, and the six
  // left over take those of the second.
  for (std::uint32_t i = 1; i <= 70; ++i) outs.push_back(WitnessId{i});
  ASSERT_TRUE(hint.fill(std::vector<WitnessId>{WitnessId{0}}, outs, table).has_value());
  EXPECT_EQ(table.value(WitnessId{1}), ext(1));
  EXPECT_EQ(table.value(WitnessId{2}), ext(0));
  EXPECT_EQ(table.value(WitnessId{3}), ext(1));
  // Outputs 64..69 spell the low six bits of the second limb, 9 = 0b001001.
  const std::vector<std::uint64_t> high{1, 0, 0, 1, 0, 0};
  for (std::size_t j = 0; j < 6; ++j)
    EXPECT_EQ(table.value(WitnessId{static_cast<std::uint32_t>(65 + j)}), ext(high[j]));

  EXPECT_EQ(error_message(hint.fill(std::vector<WitnessId>{}, outs, table).error()),
            "Unconstrained operation input length mismatch: expected BinaryDecompositionHint 1, got 0");
  // The limit of 128 is two limbs of 64 bits. All these outputs name witness 1, where bit 1 of the
  // input, a 0, would conflict with the 1 already stored, so the message also shows that the count
  // is checked before the bits are written.
  std::vector<WitnessId> too_many(129, WitnessId{1});
  EXPECT_EQ(error_message(hint.fill(std::vector<WitnessId>{WitnessId{0}}, too_many, table).error()),
            "Too many bits for binary decomposition: expected at most 128, got 129");
  // Slot 79 is inside the table of 80, but nothing has written it, as the outputs end at 70.
  EXPECT_EQ(error_message(hint.fill(std::vector<WitnessId>{WitnessId{79}}, outs, table).error()),
            "Witness not set for WitnessId(w79)");
  // Output 1 holds 1: asking for bit 0 of 4 (a 0) there conflicts.
  ASSERT_TRUE(table.write(WitnessId{75}, ext(4)).has_value());
  const auto conflict =
      hint.fill(std::vector<WitnessId>{WitnessId{75}}, std::vector<WitnessId>{WitnessId{1}}, table);
  ASSERT_FALSE(conflict.has_value());
  EXPECT_EQ(conflict.error(), CircuitError::witness_conflict(WitnessId{1}, ext_field_debug(ext(1)),
                                                             ext_field_debug(ext(0)), {}));
}

TEST(HintTest, ExtDecompositionFill) {
  WitnessTable table(4);
  ASSERT_TRUE(table.write(WitnessId{0}, ext(5, 7)).has_value());
  // This is the slot of the first output. It already holds 5, the first limb of (5, 7), so the
  // fill meets an equal value and goes on to write 7 into the second output.
  ASSERT_TRUE(table.write(WitnessId{1}, ext(P + 5)).has_value());
  const ExtDecompositionHint hint;
  ASSERT_TRUE(hint.fill(std::vector<WitnessId>{WitnessId{0}},
                        std::vector<WitnessId>{WitnessId{1}, WitnessId{2}}, table)
                  .has_value());
  EXPECT_EQ(table.value(WitnessId{2}), ext(7));
  EXPECT_EQ(error_message(hint.fill(std::vector<WitnessId>{WitnessId{0}},
                                    std::vector<WitnessId>{WitnessId{1}, WitnessId{2}, WitnessId{3}}, table)
                              .error()),
            "Unconstrained operation input length mismatch: expected ExtDecompositionHint 2, got 3");
  EXPECT_EQ(error_message(hint.fill(std::vector<WitnessId>{WitnessId{0}},
                                    std::vector<WitnessId>{WitnessId{1}, WitnessId{9}}, table)
                              .error()),
            "WitnessId(w9) out of bounds");
}

// Building succeeds for each row; too few bits show only in the run, as a conflict between the
// value and the sum of its bits. 2^40 cut to 32 bits sums to 0, and (3, 5) cut to 64 bits loses
// the 5. With 70 bits, six are left for the second limb, enough for 5 = 0b101.
TEST(DecompositionRunTest, BitsOfAValueAndValuesThatDoNotFit) {
  struct Row {
    ExtField value;
    std::size_t n;
    bool ok;
  };
  for (const Row row :
       {Row{ext((std::uint64_t{1} << 40) + 5), 64, true}, Row{ext(P - 1), 64, true}, Row{ext(3, 5), 70, true},
        Row{ext(std::uint64_t{1} << 40), 32, false}, Row{ext(3, 5), 64, false}}) {
    SCOPED_TRACE(row.n);
    CircuitBuilder b;
    const ExprId x = b.alloc_private_inputs(1)[0];
    const auto bits = b.decompose_to_bits(x, row.n);
    ASSERT_TRUE(bits.has_value());
    const Circuit c = test::build_or_die(std::move(b));
    const auto traces = run_circuit(c, {}, {row.value});
    ASSERT_EQ(traces.has_value(), row.ok);
    if (!row.ok) {
      EXPECT_EQ(traces.error().kind, CircuitError::Kind::WitnessConflict);
      continue;
    }
    for (std::size_t i = 0; i < row.n; ++i) {
      // Bits from 64 on belong to the second limb: i = 66 reads bit 2 of c1, which is 1 for the
      // value (3, 5).
      const std::uint64_t limb = i < 64 ? row.value.c0.as_canonical_u64() : row.value.c1.as_canonical_u64();
      EXPECT_EQ(value_of(c, *traces, (*bits)[i]), ext((limb >> (i % 64)) & 1));
    }
  }
}

TEST(DecompositionRunTest, ExtDecompositionRecomposesToTheValue) {
  CircuitBuilder b;
  const ExprId x = b.alloc_private_inputs(1)[0];
  const auto limbs = b.ext_decomposition(x);
  ASSERT_TRUE(limbs.has_value());
  const Circuit c = test::build_or_die(std::move(b));
  const auto traces = run_circuit(c, {}, {ext(123, 456)});
  ASSERT_TRUE(traces.has_value()) << error_message(traces.error());
  EXPECT_EQ(value_of(c, *traces, (*limbs)[0]), ext(123));
  EXPECT_EQ(value_of(c, *traces, (*limbs)[1]), ext(456));
}

}  // namespace
}  // namespace gq::circuit
