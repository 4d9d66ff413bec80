#include "circuit/preprocessing.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/hints.h"
#include "circuit_test_support.h"

namespace gq::circuit {
namespace {

using test::ext;

std::vector<std::uint64_t> alu_row(const TablePreprocessing& pre, std::size_t row) {
  std::vector<std::uint64_t> out;
  const auto& values = pre.primitive_values[TablePreprocessing::alu_table];
  for (std::size_t i = 0; i < 12; ++i) out.push_back(values.at(12 * row + i).c0.as_canonical_u64());
  return out;
}

TEST(PreprocessingTest, ConstOnlyCircuit) {
  const Circuit c = test::build_or_die(CircuitBuilder());
  const auto pre = collect_table_preprocessing(c);
  ASSERT_TRUE(pre.has_value());
  EXPECT_EQ(pre->primitive_values[0], std::vector<ExtField>{ext(0)});
  EXPECT_TRUE(pre->primitive_values[1].empty());
  EXPECT_TRUE(pre->primitive_values[2].empty());
  EXPECT_EQ(pre->read_counts, std::vector<std::uint32_t>{0});
}

TEST(PreprocessingTest, AluModesAndReads) {
  CircuitBuilder b;
  const auto x = b.alloc_private_inputs(3);
  const ExprId k1 = b.add_const(ext(3));
  const ExprId k2 = b.add_const(ext(4));
  const ExprId z = b.add(b.mul(k1, x[0]), k2);  // Mul claims x0 as a; the add is fused? (k2 is a constant)
  (void)z;
  const ExprId m2 = b.mul(x[0], x[1]);   // x0 read as a, x1 claimed as b
  const ExprId s = b.sub(m2, x[2]);      // rhs x2 claimed as a; out m2 known: b solved (introduced)
  const ExprId bc = b.bool_check(x[2]);  // a read
  (void)s;
  (void)bc;
  const Circuit c = test::build_or_die(std::move(b));
  const auto pre = collect_table_preprocessing(c);
  ASSERT_TRUE(pre.has_value()) << error_message(pre.error());
  const std::vector<std::string> ops = test::summaries(c.ops);
  const auto w = [&](ExprId e) { return 2 * static_cast<std::uint64_t>(c.expr_to_witness.at(e).value); };
  // Rows in op order: the fused muladd (k1 * x0 + k2), mul x0 * x1, the backward add, the bool check.
  ASSERT_EQ(pre->primitive_values[2].size(), 4 * 12u) << testing::PrintToString(ops);
  // muladd a=k1 (read) b=x0 (claimed) c=k2 (read), out introduced.
  EXPECT_EQ(alu_row(*pre, 0),
            (std::vector<std::uint64_t>{0, 0, 1, 0, w(k1), w(x[0]), w(k2), w(z), 1, 1, 1, 1}));
  // mul a=x0 (now introduced: read) b=x1 (private, claimed).
  EXPECT_EQ(alu_row(*pre, 1),
            (std::vector<std::uint64_t>{0, 0, 0, 0, w(x[0]), w(x[1]), 0, w(m2), 1, 1, 0, 1}));
  // add a=x2 (claimed) b=s (introduced: out is known) out=m2 (read).
  EXPECT_EQ(alu_row(*pre, 2), (std::vector<std::uint64_t>{1, 0, 0, 0, w(x[2]), w(s), 0, w(m2), 2, 1, 0, 0}));
  // boolcheck a=x2 (read) b=zero (read) c=x2 (read).
  EXPECT_EQ(alu_row(*pre, 3),
            (std::vector<std::uint64_t>{0, 1, 0, 0, w(x[2]), 0, w(x[2]), w(bc), 1, 0, 1, 1}));
  const auto reads = [&](ExprId e) { return pre->read_counts[c.expr_to_witness.at(e).value]; };
  EXPECT_EQ(reads(x[0]), 1u);
  EXPECT_EQ(reads(x[2]), 2u);
  EXPECT_EQ(reads(m2), 1u);
  EXPECT_EQ(reads(k1), 1u);
  EXPECT_EQ(pre->read_counts[0], 1u);
}

TEST(PreprocessingTest, SumOfConstantsAndOperandEqualToOutput) {
  Circuit c;
  c.witness_count = 4;
  c.ops = {ConstOp{ext(1), WitnessId{0}}, ConstOp{ext(2), WitnessId{1}},
           AluOp{AluOpKind::Add, WitnessId{0}, WitnessId{1}, std::nullopt, WitnessId{2}, std::nullopt},
           AluOp{AluOpKind::Add, WitnessId{3}, WitnessId{0}, std::nullopt, WitnessId{3}, std::nullopt}};
  c.private_input_rows = {WitnessId{3}};
  const auto pre = collect_table_preprocessing(c);
  ASSERT_TRUE(pre.has_value());
  EXPECT_EQ(alu_row(*pre, 0), (std::vector<std::uint64_t>{1, 0, 0, 0, 0, 2, 0, 4, 1, 0, 0, 1}));
  // a = out, not yet introduced: a neither reads nor introduces; out introduces it.
  EXPECT_EQ(alu_row(*pre, 1), (std::vector<std::uint64_t>{1, 0, 0, 0, 6, 0, 0, 6, 0, 0, 0, 1}));
  EXPECT_EQ(pre->read_counts, (std::vector<std::uint32_t>{2, 1, 0, 0}));
}

TEST(PreprocessingTest, PublicListFollowsInputPositions) {
  Circuit c;
  c.witness_count = 3;
  c.ops = {PublicOp{2, WitnessId{0}}, PublicOp{0, WitnessId{1}}, PublicOp{1, WitnessId{2}}};
  const auto pre = collect_table_preprocessing(c);
  ASSERT_TRUE(pre.has_value());
  EXPECT_EQ(pre->primitive_values[1], (std::vector<ExtField>{ext(2), ext(4), ext(0)}));
}

TEST(PreprocessingTest, PrivateInputsMustBeClaimedByAnAluRow) {
  {
    CircuitBuilder b;
    const auto x = b.alloc_private_inputs(2);
    b.mul(x[0], x[0]);
    const Circuit c = test::build_or_die(std::move(b));
    const auto pre = collect_table_preprocessing(c);
    ASSERT_FALSE(pre.has_value());
    EXPECT_EQ(pre.error(), CircuitError::unclaimed_private_input(c.expr_to_witness.at(x[1])));
  }
  {
    // Only b: claimed on its first use.
    CircuitBuilder b;
    const auto x = b.alloc_private_inputs(1);
    b.mul(b.add_const(ext(3)), x[0]);
    const Circuit c = test::build_or_die(std::move(b));
    const auto pre = collect_table_preprocessing(c);
    ASSERT_TRUE(pre.has_value());
    EXPECT_EQ(alu_row(*pre, 0)[9], 1u);
  }
}

TEST(PreprocessingTest, HintOutputsAreClaimable) {
  CircuitBuilder b;
  const ExprId x = b.alloc_private_inputs(1)[0];
  const auto bits = b.decompose_to_bits(x, 2);
  ASSERT_TRUE(bits.has_value());
  const Circuit c = test::build_or_die(std::move(b));
  const auto pre = collect_table_preprocessing(c);
  ASSERT_TRUE(pre.has_value()) << error_message(pre.error());
  for (const ExprId bit : *bits) EXPECT_TRUE(pre->hint_outputs.contains(c.expr_to_witness.at(bit)));
  // The first row touching bit 0 is its bool check, connected to the bit: its a is its own
  // out, so a neither reads nor claims it and out introduces it.
  const auto first = alu_row(*pre, 0);
  const std::uint64_t bit0 = 2 * static_cast<std::uint64_t>(c.expr_to_witness.at((*bits)[0]).value);
  EXPECT_EQ(first, (std::vector<std::uint64_t>{0, 1, 0, 0, bit0, 0, bit0, bit0, 0, 0, 0, 1}));
  // The mul-add of bit 0 then reads it.
  EXPECT_EQ(alu_row(*pre, 1)[8], 1u);
}

}  // namespace
}  // namespace gq::circuit

namespace gq::circuit {
namespace {

// One row whose later operand is a private input that an earlier operand of the same row claims:
// the claim creates it once and the later operand reads it.
TEST(PreprocessingTest, AWitnessClaimedByARowIsReadByTheRowsLaterOperands) {
  struct Case {
    const char* name;
    std::function<ExprId(CircuitBuilder&, std::span<const ExprId>)> op;
    // The twelve values of the row, in witnesses of the private inputs p0, p1 (index values),
    // "z" for the zero constant and "out".
    std::vector<std::string> row;
    std::vector<std::uint32_t> reads;  // of p0 and p1
  };
  const std::vector<Case> cases = {
      {"x * x",
       [](CircuitBuilder& b, std::span<const ExprId> p) {
         b.mul(p[1], p[1]);
         return b.mul(p[0], p[0]);
       },
       {"0", "0", "0", "0", "p0", "p0", "0", "out", "2", "0", "0", "1"},
       {1, 1}},
      {"bool check of x",
       [](CircuitBuilder& b, std::span<const ExprId> p) {
         b.mul(p[1], p[1]);
         return b.bool_check(p[0]);
       },
       {"0", "1", "0", "0", "p0", "z", "p0", "out", "2", "0", "1", "1"},
       {1, 1}},
      {"x * y + x",
       [](CircuitBuilder& b, std::span<const ExprId> p) { return b.mul_add(p[0], p[1], p[0]); },
       {"0", "0", "1", "0", "p0", "p1", "p0", "out", "2", "1", "1", "1"},
       {1, 0}},
      {"x * y + y",
       [](CircuitBuilder& b, std::span<const ExprId> p) { return b.mul_add(p[0], p[1], p[1]); },
       {"0", "0", "1", "0", "p0", "p1", "p1", "out", "2", "1", "1", "1"},
       {0, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CircuitBuilder b;
    const auto p = b.alloc_private_inputs(2);
    const ExprId out = k.op(b, p);
    const Circuit c = test::build_or_die(std::move(b));
    const auto pre = collect_table_preprocessing(c);
    ASSERT_TRUE(pre.has_value()) << error_message(pre.error());
    const auto w = [&](ExprId e) { return c.expr_to_witness.at(e).value; };
    const std::map<std::string, std::uint64_t> symbols{{"p0", 2 * std::uint64_t{w(p[0])}},
                                                       {"p1", 2 * std::uint64_t{w(p[1])}},
                                                       {"out", 2 * std::uint64_t{w(out)}},
                                                       {"z", 0}};
    std::vector<std::uint64_t> expected;
    for (const std::string& v : k.row) {
      const auto it = symbols.find(v);
      expected.push_back(it != symbols.end() ? it->second : std::stoull(v));
    }
    // The row of interest is the last.
    const std::size_t rows = pre->primitive_values[TablePreprocessing::alu_table].size() / 12;
    EXPECT_EQ(alu_row(*pre, rows - 1), expected);
    EXPECT_EQ(pre->read_counts[w(p[0])], k.reads[0]);
    EXPECT_EQ(pre->read_counts[w(p[1])], k.reads[1]);
  }
}

}  // namespace
}  // namespace gq::circuit
