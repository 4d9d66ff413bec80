/*
 * Feeds hand-written op lists to the passes that run after lowering and compares the resulting
 * lists as text. Deduplication drops repeated ALU ops and records aliases, fusion joins a product
 * and the add that reads it, and the Horner pass repeats steps so that each chain stays
 * contiguous. An op states a relation between slots, so an add or mul whose output already has a
 * value solves for an operand instead, and many cases turn on that. The tests that build a circuit
 * also run it and check the values.
 */
#include "circuit/passes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "circuit_test_support.h"

namespace gq::circuit {
namespace {

using test::summaries;

WitnessId w(std::uint32_t i) { return WitnessId{i}; }
// States w(a) + w(b) = w(out). Which of the slots is solved for depends on what already has a
// value when the op runs.
Op add(std::uint32_t a, std::uint32_t b, std::uint32_t out) {
  return AluOp{AluOpKind::Add, w(a), w(b), std::nullopt, w(out), std::nullopt};
}
Op mul(std::uint32_t a, std::uint32_t b, std::uint32_t out) {
  return AluOp{AluOpKind::Mul, w(a), w(b), std::nullopt, w(out), std::nullopt};
}
// The last argument has two meanings: for HornerAcc it is the accumulator, which is read, and for
// MulAdd it is the product, which is written.
Op alu(AluOpKind k, std::uint32_t a, std::uint32_t b, std::optional<std::uint32_t> c, std::uint32_t out,
       std::optional<std::uint32_t> mid = std::nullopt) {
  return AluOp{k,      w(a),
               w(b),   c ? std::optional(w(*c)) : std::nullopt,
               w(out), mid ? std::optional(w(*mid)) : std::nullopt};
}
// The first argument is the slot and the second the value, so konst(3) puts 5 into w3.
Op konst(std::uint32_t out, std::uint64_t v = 5) { return ConstOp{test::ext(v), w(out)}; }

struct DedupCase {
  std::string name;
  std::vector<Op> ops;
  std::vector<std::string> kept;
  // Maps the output of a dropped op to the slot that replaces it.
  WitnessAliases aliases;
};

// Shows what makes two ops equal. Add and mul sort their operands for the key, though the op that
// is kept prints them in its own order. A mul-add keeps its operand order and counts c but not the
// intermediate output, a Horner step counts its accumulator, and a bool check ignores c. When the
// output is the same slot too, the repeat is dropped without an alias.
TEST(DeduplicationTest, KeysAndAliases) {
  // In the case of a recorded output aliased later, the add records w5 and the first mul w6. The
  // second mul equals the first, so w5 becomes an alias of w6. The next add repeats the recorded
  // one, whose output now resolves to w6, so w8 maps to w6 and not to w5, and the last add reads
  // w6.
  const std::vector<DedupCase> cases{
      {"add commutes; a later reader reads the survivor",
       {add(1, 2, 3), add(2, 1, 4), mul(4, 1, 5)},
       {"add a=w1 b=w2 out=w3", "mul a=w3 b=w1 out=w5"},
       {{w(4), w(3)}}},
      {"add and mul of the same operands stay",
       {add(1, 2, 3), mul(1, 2, 4)},
       {"add a=w1 b=w2 out=w3", "mul a=w1 b=w2 out=w4"},
       {}},
      {"mul-add: other c stays, equal c merges whatever intermediate",
       {alu(AluOpKind::MulAdd, 1, 2, 3, 4), alu(AluOpKind::MulAdd, 1, 2, 5, 6),
        alu(AluOpKind::MulAdd, 1, 2, 3, 7, 9)},
       {"muladd a=w1 b=w2 c=w3 out=w4", "muladd a=w1 b=w2 c=w5 out=w6"},
       {{w(7), w(4)}}},
      {"mul-add operands are ordered",
       {alu(AluOpKind::MulAdd, 1, 2, 3, 4), alu(AluOpKind::MulAdd, 2, 1, 3, 5)},
       {"muladd a=w1 b=w2 c=w3 out=w4", "muladd a=w2 b=w1 c=w3 out=w5"},
       {}},
      {"horner ops differing only in the accumulator stay",
       {alu(AluOpKind::HornerAcc, 1, 2, 3, 4, 8), alu(AluOpKind::HornerAcc, 1, 2, 3, 5, 9)},
       {"horner a=w1 b=w2 c=w3 out=w4 mid=w8", "horner a=w1 b=w2 c=w3 out=w5 mid=w9"},
       {}},
      {"bool checks merge whatever c",
       {alu(AluOpKind::BoolCheck, 1, 0, 1, 2), alu(AluOpKind::BoolCheck, 1, 0, 7, 3)},
       {"boolcheck a=w1 b=w0 c=w1 out=w2"},
       {{w(3), w(2)}}},
      {"a repeat with the same output leaves no alias",
       {add(1, 2, 3), add(1, 2, 3)},
       {"add a=w1 b=w2 out=w3"},
       {}},
      {"a recorded output aliased later resolves to its root",
       {add(1, 2, 5), mul(1, 2, 6), mul(2, 1, 5), add(1, 2, 8), add(8, 1, 9)},
       {"add a=w1 b=w2 out=w5", "mul a=w1 b=w2 out=w6", "add a=w6 b=w1 out=w9"},
       {{w(5), w(6)}, {w(8), w(6)}}},
      {"no ALU ops", {konst(1), konst(2, 7)}, {"w1 = const [5, 0]", "w2 = const [7, 0]"}, {}},
  };
  for (const DedupCase& c : cases) {
    SCOPED_TRACE(c.name);
    WitnessAliases aliases;
    // Both are filled by the call, so each case needs new ones; entries left from the case before
    // would merge ops across cases.
    AluDedupTable table;
    const auto kept = deduplicate_alu_ops(c.ops, aliases, table);
    EXPECT_EQ(summaries(kept), c.kept);
    EXPECT_EQ(aliases, c.aliases);
  }
}

TEST(DeduplicationTest, RewritesReadsButNeverOutputs) {
  // A chain of two aliases: w4 leads to w3 and w3 to w2. Reads must follow it to the end, so both
  // w4 and w3 turn into w2.
  const WitnessAliases aliases{{w(4), w(3)}, {w(3), w(2)}};
  Op op = alu(AluOpKind::HornerAcc, 4, 3, 4, 4, 4);
  rewrite_op_witness_ids(op, aliases);
  // The accumulator is printed as mid but is read, so it is rewritten with the operands while out
  // keeps w4.
  EXPECT_EQ(op_summary(op), "horner a=w2 b=w2 c=w2 out=w4 mid=w2");
  // A fused mul-add's intermediate output is an output.
  Op fused = alu(AluOpKind::MulAdd, 4, 4, 4, 4, 4);
  rewrite_op_witness_ids(fused, aliases);
  EXPECT_EQ(op_summary(fused), "muladd a=w2 b=w2 c=w2 out=w4 mid=w4");
  // A constant reads nothing, so its op stays the same even though its output slot has an alias.
  Op konst_op = konst(4);
  rewrite_op_witness_ids(konst_op, aliases);
  EXPECT_EQ(op_summary(konst_op), "w4 = const [5, 0]");
}

struct FusionCase {
  std::string name;
  std::vector<Op> ops;
  // The slots the runner fills before the first op.
  std::vector<std::uint32_t> inputs;
  // The whole op list after the pass. A fused op stands where the mul was, and its mid is the slot
  // of the former product.
  std::vector<std::string> fused;
  // Candidates the run-order check refuses.
  std::size_t refused = 0;
};

TEST(FusionTest, FusesAndRefusals) {
  // The addend must exist by the time the mul is reached, because the fused op takes its place. In
  // the case of an addend fused earlier, w12 is first defined by an add after the second mul, but
  // fusing that add moves it to the first mul, so the second fusion can go ahead. In the pruned
  // case w5 comes after the first mul, so w12 stays at its add, too late for the second mul, and
  // neither pair is fused.
  const std::vector<FusionCase> cases{
      {"single-use product plus an earlier addend",
       {konst(3), mul(1, 2, 4), add(4, 3, 5)},
       {1, 2},
       {"w3 = const [5, 0]", "muladd a=w1 b=w2 c=w3 out=w5 mid=w4"}},
      {"addend defined between the mul and the add",
       {mul(1, 2, 4), konst(3), add(4, 3, 5)},
       {1, 2},
       {"mul a=w1 b=w2 out=w4", "w3 = const [5, 0]", "add a=w4 b=w3 out=w5"}},
      {"addend fused before the mul",
       {konst(5), mul(1, 2, 10), mul(3, 4, 11), add(10, 5, 12), add(11, 12, 13)},
       {1, 2, 3, 4},
       {"w5 = const [5, 0]", "muladd a=w1 b=w2 c=w5 out=w12 mid=w10",
        "muladd a=w3 b=w4 c=w12 out=w13 mid=w11"}},
      {"addend whose fusion is pruned falls back to its add",
       {mul(1, 2, 10), konst(5), mul(3, 4, 11), add(10, 5, 12), add(11, 12, 13)},
       {1, 2, 3, 4},
       {"mul a=w1 b=w2 out=w10", "w5 = const [5, 0]", "mul a=w3 b=w4 out=w11", "add a=w10 b=w5 out=w12",
        "add a=w11 b=w12 out=w13"}},
      {"product read by two adds",
       {konst(3), mul(1, 2, 4), add(4, 3, 5), add(4, 3, 6)},
       {1, 2},
       {"w3 = const [5, 0]", "mul a=w1 b=w2 out=w4", "add a=w4 b=w3 out=w5", "add a=w4 b=w3 out=w6"}},
      {"product as both operands",
       {mul(1, 2, 4), add(4, 4, 5)},
       {1, 2},
       {"mul a=w1 b=w2 out=w4", "add a=w4 b=w4 out=w5"}},
      {"add with a c operand",
       {konst(3), mul(1, 2, 4), alu(AluOpKind::Add, 4, 3, 0, 5)},
       {0, 1, 2},
       {"w3 = const [5, 0]", "mul a=w1 b=w2 out=w4", "add a=w4 b=w3 c=w0 out=w5"}},
      {"mul with a c operand",
       {konst(3), alu(AluOpKind::Mul, 1, 2, 0, 4), add(4, 3, 5)},
       {0, 1, 2},
       {"w3 = const [5, 0]", "mul a=w1 b=w2 c=w0 out=w4", "add a=w4 b=w3 out=w5"}},
      {"subtraction solved backward",
       {add(1, 2, 3), mul(4, 5, 6), add(6, 7, 3)},
       {1, 2, 4, 5},
       {"add a=w1 b=w2 out=w3", "mul a=w4 b=w5 out=w6", "add a=w6 b=w7 out=w3"}},
      {"division: the mul solves for its b",
       {add(1, 2, 3), mul(4, 5, 3), add(3, 6, 7)},
       {1, 2, 4, 6},
       {"add a=w1 b=w2 out=w3", "mul a=w4 b=w5 out=w3", "add a=w3 b=w6 out=w7"}},
      {"product as the second operand",
       {konst(3), mul(1, 2, 4), add(3, 4, 5)},
       {1, 2},
       {"w3 = const [5, 0]", "muladd a=w1 b=w2 c=w3 out=w5 mid=w4"}},
      {"no mul", {konst(3), add(1, 3, 4)}, {1}, {"w3 = const [5, 0]", "add a=w1 b=w3 out=w4"}},
      // An input has no definition: no op defines it, and an op writing it is not seen to solve.
      {"an input addend that no op writes",
       {mul(1, 2, 4), add(4, 3, 5)},
       {1, 2, 3},
       {"muladd a=w1 b=w2 c=w3 out=w5 mid=w4"}},
      {"an input addend that an op writes after the mul is defined there",
       {mul(1, 2, 4), add(6, 7, 3), add(4, 3, 5)},
       {1, 2, 3, 6, 7},
       {"mul a=w1 b=w2 out=w4", "add a=w6 b=w7 out=w3", "add a=w4 b=w3 out=w5"}},
      {"an add that checks an input from values that exist: the fused op checks it",
       {mul(1, 2, 4), add(4, 5, 3)},
       {1, 2, 3, 5},
       {"muladd a=w1 b=w2 c=w5 out=w3 mid=w4"}},
      {"an add before its mul, from values that exist",
       {add(3, 4, 5), mul(1, 2, 4)},
       {1, 2, 3, 5},
       {"muladd a=w1 b=w2 c=w3 out=w5 mid=w4"}},
      // The run-order check: the rule gives a fused op that reads what its Add or Mul solves for.
      {"subtraction from an input: x3 - x1 * x2 solves for w5",
       {mul(1, 2, 4), add(4, 5, 3)},
       {1, 2, 3},
       {"mul a=w1 b=w2 out=w4", "add a=w4 b=w5 out=w3"},
       1},
      {"division of an input: x3 / x4 solves for w5, then an add of x3",
       {mul(4, 5, 3), add(3, 6, 7)},
       {3, 4, 6},
       {"mul a=w4 b=w5 out=w3", "add a=w3 b=w6 out=w7"},
       1},
      {"an add before its mul solves for the product, and the mul for its b",
       {add(3, 4, 5), mul(1, 2, 4)},
       {1, 3, 5},
       {"add a=w3 b=w4 out=w5", "mul a=w1 b=w2 out=w4"},
       1},
      {"a later fusion reads what a refused fusion's add solved for",
       {mul(1, 2, 4), add(4, 5, 3), mul(6, 7, 8), add(8, 5, 9)},
       {1, 2, 3, 6, 7},
       {"mul a=w1 b=w2 out=w4", "add a=w4 b=w5 out=w3", "muladd a=w6 b=w7 c=w5 out=w9 mid=w8"},
       1},
  };
  for (const FusionCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WitnessId> inputs;
    // The inputs go to the fusion only, not to collect_use_def_info, so an input slot has a
    // definition only if some op writes it.
    for (const std::uint32_t i : c.inputs) inputs.push_back(w(i));
    const FusionResult r = fuse_mul_add(collect_use_def_info(c.ops), c.ops, inputs);
    EXPECT_EQ(summaries(r.ops), c.fused);
    // Counts only pairs that satisfy the rule but fail the run-order check. With w1 * w2 = w4 and
    // w4 + w5 = w3, where w3 is an input, the add is what gives w5 its value; a fused op would
    // read w5 before anything had set it. Pairs that the rule itself excludes add nothing here.
    EXPECT_EQ(r.refused, c.refused);
  }
}

TEST(UseDefTest, CountsDefinitionsAndBackwardSolves) {
  const std::vector<Op> ops{konst(1), add(1, 2, 3), alu(AluOpKind::Mul, 4, 5, std::nullopt, 3),
                            alu(AluOpKind::MulAdd, 1, 1, 1, 6)};
  const UseDefInfo info = collect_use_def_info(ops);
  // Operands are counted, not ops: one read in the add and three in the mul-add make four.
  EXPECT_EQ(info.use_counts.at(w(1)), 4u);
  EXPECT_EQ(info.defs.at(w(1)).kind, WitnessDef::Kind::Constant);
  // The mul after the add solves for w5 and then records itself as w3's product.
  EXPECT_EQ(info.solved_backward.at(w(5)), 2u);
  EXPECT_EQ(info.defs.at(w(5)).op_index, 2u);
  EXPECT_EQ(info.defs.at(w(3)).kind, WitnessDef::Kind::Product);
  // The output of a mul-add is not recorded as a product, unlike that of a plain mul.
  EXPECT_EQ(info.defs.at(w(6)).kind, WitnessDef::Kind::Other);
}

// Built end to end: the first x*y - 5 cannot fuse (its negated constant comes after its Mul), the
// second reuses that constant and fuses.
TEST(FusionTest, BuildFusesTheSecondProductMinusConstant) {
  CircuitBuilder b;
  const auto in = b.alloc_private_inputs(4);
  const ExprId five = b.add_const(test::ext(5));
  const ExprId s1 = b.sub(b.mul(in[0], in[1]), five);
  // The negated constant w8 already stands ahead of this mul, which is what lets the pair fuse.
  // For the first subtraction it came after the mul.
  const ExprId s2 = b.sub(b.mul(in[2], in[3]), five);
  const Circuit c = test::build_or_die(std::move(b));
  EXPECT_EQ(summaries(c.ops),
            (std::vector<std::string>{"w0 = const [0, 0]", "w1 = const [5, 0]", "mul a=w2 b=w3 out=w6",
                                      "w8 = const [18446744069414584316, 0]", "add a=w6 b=w8 out=w7",
                                      "muladd a=w4 b=w5 c=w8 out=w10 mid=w9"}));
  // The first pair is excluded by the rule because of its late addend, so it never reaches the
  // run-order check and is not counted as refused.
  EXPECT_EQ(c.refused_fusions, 0u);
  const auto traces = test::run_circuit(c, {}, {test::ext(2), test::ext(3), test::ext(4), test::ext(7)});
  ASSERT_TRUE(traces.has_value()) << error_message(traces.error());
  // 2 * 3 - 5 = 1 from the separate mul and add, and 4 * 7 - 5 = 23 from the fused op.
  EXPECT_EQ(test::value_of(c, *traces, s1), test::ext(1));
  EXPECT_EQ(test::value_of(c, *traces, s2), test::ext(23));
}

// A subtraction from and a division of private inputs, built and run. The rule as written fuses
// both products into ops that read what their Add or Mul solves for; the build refuses exactly
// those, and the values solved for are the right ones.
TEST(FusionTest, BackwardSolvesOfPrivateInputsRun) {
  CircuitBuilder b;
  const auto x = b.alloc_private_inputs(4);
  const ExprId d = b.sub(x[0], b.mul(x[1], x[2]));  // x0 - x1 * x2
  const ExprId q = b.div(x[3], x[1]);
  // The division is lowered to x1 * q = x3, which makes x3 look like a product. This add reads x3
  // once and so offers the second fusion that has to be refused.
  const ExprId s = b.add(x[3], x[2]);
  const Circuit c = test::build_or_die(std::move(b));
  EXPECT_EQ(c.refused_fusions, 2u);
  const auto traces = test::run_circuit(c, {}, {test::ext(100), test::ext(3), test::ext(7), test::ext(12)});
  ASSERT_TRUE(traces.has_value()) << error_message(traces.error());
  // 100 - 3 * 7 = 79, 12 / 3 = 4 and 12 + 7 = 19. The first two are solved backward from an input.
  EXPECT_EQ(test::value_of(c, *traces, d), test::ext(79));
  EXPECT_EQ(test::value_of(c, *traces, q), test::ext(4));
  EXPECT_EQ(test::value_of(c, *traces, s), test::ext(19));
}

}  // namespace
}  // namespace gq::circuit

namespace gq::circuit {
namespace {

struct ChainCase {
  std::string name;
  std::vector<Op> ops;
  // The first free slot before the pass. Copies and separators take their outputs from here on, so
  // it must lie above all slots used in ops.
  std::uint32_t witness_count;
  std::vector<std::string> expected;
  std::uint32_t witness_count_after;
};

// Steps of chains over alpha w2: H(a, c, out, acc).
Op horner(std::uint32_t a, std::uint32_t c, std::uint32_t out, std::uint32_t acc) {
  // The step computes out = acc * w2 + c - a. The accumulator goes into the last argument, so it
  // appears as mid in the summaries.
  return alu(AluOpKind::HornerAcc, a, 2, c, out, acc);
}

// A step may stay as it is if it starts from w0 or reads the output of the Horner step just before
// it among the ALU ops. Otherwise the steps leading to its accumulator are copied into new slots
// in front of it, and it reads the last copy. Constants in between do not matter.
TEST(HornerChainTest, StepsThatDoNotContinueTheirChainGetItsStepsCopiedBeforeThem) {
  const std::string zero = "w0 = const [0, 0]";
  // In the second case the step to w11 needs w7, but a mul stands in between. The two steps behind
  // w7 are repeated as w12 and w13, the step reads w13, and the count goes from 12 to 14. In the
  // third case the chains are adjacent, so an add of w0 and w0 separates them before each new
  // start; two separators and one copy take it from 12 to 15. In the last case w3 comes from a mul
  // and cannot be replayed, so w11 = w3 * w2 + w5 is formed first, and w4 + w6 = w11 then solves
  // for w6.
  const std::vector<ChainCase> cases = {
      {"whole chains stay as they are",
       {konst(0, 0), horner(1, 3, 4, 0), horner(5, 6, 7, 4), mul(7, 2, 8), horner(1, 3, 9, 0)},
       10,
       {zero, "horner a=w1 b=w2 c=w3 out=w4 mid=w0", "horner a=w5 b=w2 c=w6 out=w7 mid=w4",
        "mul a=w7 b=w2 out=w8", "horner a=w1 b=w2 c=w3 out=w9 mid=w0"},
       10},
      {"a step after another kind of op continues a chain: its two steps are copied",
       {konst(0, 0), horner(1, 3, 4, 0), horner(5, 6, 7, 4), mul(1, 2, 8), horner(9, 10, 11, 7)},
       12,
       {zero, "horner a=w1 b=w2 c=w3 out=w4 mid=w0", "horner a=w5 b=w2 c=w6 out=w7 mid=w4",
        "mul a=w1 b=w2 out=w8", "horner a=w1 b=w2 c=w3 out=w12 mid=w0",
        "horner a=w5 b=w2 c=w6 out=w13 mid=w12", "horner a=w9 b=w2 c=w10 out=w11 mid=w13"},
       14},
      {"a step after another chain's step: a separator, then the copies",
       {konst(0, 0), horner(1, 3, 4, 0), horner(5, 6, 7, 0), horner(9, 10, 11, 4)},
       12,
       {zero, "horner a=w1 b=w2 c=w3 out=w4 mid=w0", "add a=w0 b=w0 out=w12",
        "horner a=w5 b=w2 c=w6 out=w7 mid=w0", "add a=w0 b=w0 out=w13",
        "horner a=w1 b=w2 c=w3 out=w14 mid=w0", "horner a=w9 b=w2 c=w10 out=w11 mid=w14"},
       15},
      {"ops of other tables between steps do not break a chain",
       {konst(0, 0), horner(1, 3, 4, 0), konst(5), horner(5, 6, 7, 4)},
       8,
       {zero, "horner a=w1 b=w2 c=w3 out=w4 mid=w0", "w5 = const [5, 0]",
        "horner a=w5 b=w2 c=w6 out=w7 mid=w4"},
       8},
      {"a step from an accumulator that no chain leads to: a multiply-add and a backward add",
       {konst(0, 0), mul(1, 2, 3), horner(4, 5, 6, 3), horner(8, 9, 10, 6)},
       11,
       {zero, "mul a=w1 b=w2 out=w3", "muladd a=w3 b=w2 c=w5 out=w11", "add a=w4 b=w6 out=w11",
        "muladd a=w6 b=w2 c=w9 out=w12", "add a=w8 b=w10 out=w12"},
       13},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A local copy, because the pass advances the count through the reference while the case
    // itself is const.
    std::uint32_t count = c.witness_count;
    const std::vector<Op> out = keep_horner_chains_contiguous(c.ops, count);
    EXPECT_EQ(summaries(out), c.expected);
    EXPECT_EQ(count, c.witness_count_after);
  }
}

// The builder merges the first steps of two chains; the built circuit repeats them where the
// second chain goes on, and the run gives both chains their values.
TEST(HornerChainTest, BuiltChainsThatShareTheirFirstStepsRun) {
  CircuitBuilder b;
  const auto x = b.alloc_private_inputs(8);
  const ExprId alpha = b.add_const(test::ext(3, 1));
  ExprId first = b.add_const(test::ext(0));
  ExprId second = first;
  for (std::size_t i = 0; i < 3; ++i) first = b.horner_acc(first, alpha, x[i], x[i + 1]);
  // Repeats the first two steps of the other chain with equal operands, so the two chains only
  // part at the third step.
  for (std::size_t i = 0; i < 2; ++i) second = b.horner_acc(second, alpha, x[i], x[i + 1]);
  second = b.horner_acc(second, alpha, x[6], x[7]);
  const Circuit c = test::build_or_die(std::move(b));
  std::size_t steps = 0;
  for (const Op& op : c.ops) {
    const auto* a = std::get_if<AluOp>(&op);
    steps += a != nullptr && a->kind == AluOpKind::HornerAcc;
  }
  // After merging there are four steps: two shared and one last step for each chain. The second
  // chain needs the shared two again in front of its own last step, which makes six.
  EXPECT_EQ(steps, 6u);
  std::vector<ExtField> values;
  // The second coordinate is nonzero from i = 1 on, so the run also exercises products with both
  // extension coordinates.
  for (std::uint64_t i = 0; i < 8; ++i) values.push_back(test::ext(5 * i + 2, i));
  const auto traces = test::run_circuit(c, {}, values);
  ASSERT_TRUE(traces.has_value()) << error_message(traces.error());
  const ExtField a = test::ext(3, 1);
  ExtField f = test::ext(0), s = test::ext(0);
  // The same recurrence computed natively: each step multiplies by alpha, adds x[i] and subtracts
  // x[i + 1].
  for (std::size_t i = 0; i < 3; ++i) f = f * a + values[i] - values[i + 1];
  for (std::size_t i = 0; i < 2; ++i) s = s * a + values[i] - values[i + 1];
  s = s * a + values[6] - values[7];
  EXPECT_EQ(test::value_of(c, *traces, first), f);
  // The value is looked up through the expression, so it must be right although the steps before
  // it were replaced by copies in other slots.
  EXPECT_EQ(test::value_of(c, *traces, second), s);
}

}  // namespace
}  // namespace gq::circuit
