#include "circuit_air/alu_air.h"

#include <gtest/gtest.h>

#include "air/expression_format.h"
#include "air/symbolic_air_builder.h"
#include "alu_program.h"
#include "table_test_support.h"

namespace gq::circuit_air {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using test::AluProgram;
using test::Violation;
using Entry = AluScheduleEntry;
using Ext = BinomialExtension;

TEST(AluAirShapeTest, WidthsConstraintsLookupsAndDegreeFollowLanesAndSteps) {
  struct Case {
    std::size_t lanes, steps, main, prep, constraints, lookups;
  };
  // Lanes 1 .. L-1: 10 constraints; lane 0: 18 plus 2 per chain equation of runs of 3 .. s steps.
  for (const Case c : {Case{8, 5, 86, 132, 96, 40}, Case{1, 2, 14, 20, 18, 6}, Case{3, 2, 30, 46, 38, 14},
                       Case{4, 3, 44, 66, 50, 20}, Case{2, 4, 32, 47, 32, 14}}) {
    SCOPED_TRACE(testing::Message() << "L=" << c.lanes << " s=" << c.steps);
    AluAir a({}, c.lanes, 1);
    a.with_horner_packed_steps(c.steps);
    EXPECT_EQ(a.width(), c.main);
    EXPECT_EQ(a.preprocessed_width(), c.prep);
    const air::SymbolicAirBuilder b = test::symbolic_run(a);
    EXPECT_EQ(b.constraints().size(), c.constraints);
    EXPECT_EQ(b.lookup_interactions().size(), c.lookups);
    EXPECT_EQ(air::max_constraint_degree(b), 3u);
    for (const auto& l : b.lookup_interactions()) {
      EXPECT_EQ(l.name, "WitnessChecks");
      EXPECT_EQ(l.elements.size(), 3u);
      EXPECT_EQ(l.weight, 1u);
    }
  }
}

TEST(AluAirShapeTest, PinnedExpressionShapes) {
  AluAir a({}, 1, 1);
  const air::SymbolicAirBuilder b = test::symbolic_run(a);
  const auto c = b.constraints();
  // The Mul selector is a subtraction chain from -neg_real; the product's limb 0 is
  // x0 y0 + (x1 y1) W.
  EXPECT_EQ(air::to_string(c[2]),
            "Mul(Sub(Sub(Sub(Sub(Neg(Preprocessed(0, 0)), Preprocessed(0, 1)), Preprocessed(0, 2)), "
            "Preprocessed(0, 3)), Preprocessed(0, 4)), Sub(Add(Mul(Main(0, 0), Main(0, 2)), "
            "Mul(Mul(Main(0, 1), Main(0, 3)), Const(7))), Main(0, 6)))");
  EXPECT_EQ(air::to_string(c[3]).find("Add(Mul(Main(0, 0), Main(0, 3)), Mul(Main(0, 1), Main(0, 2)))") !=
                std::string::npos,
            true);
  // BoolCheck: sel * a0 * (a0 - 1), then sel * a1.
  EXPECT_EQ(air::to_string(c[4]), "Mul(Mul(Preprocessed(0, 2), Main(0, 0)), Sub(Main(0, 0), Const(1)))");
  EXPECT_EQ(air::to_string(c[5]), "Mul(Preprocessed(0, 2), Main(0, 1))");
  // A Horner step below a padding lane takes accumulator zero: (neg_real + 1) sel_horner' out.
  EXPECT_EQ(air::to_string(c[16]), "Mul(Mul(Add(Preprocessed(0, 0), Const(1)), Preprocessed(1, 4)), Main(0, 6))");
  EXPECT_EQ(air::to_string(c[17]), "Mul(Mul(Add(Preprocessed(0, 0), Const(1)), Preprocessed(1, 4)), Main(0, 7))");
  // At s = 2 the two constraints gated by runs of 3 or more steps stay, identically zero.
  EXPECT_EQ(air::to_string(c[11]), "Const(0)");
  EXPECT_EQ(air::to_string(c[13]), "Const(0)");
}

TEST(AluAirShapeTest, FingerprintOfTheRecursionLayout) {
  // L = 8, s = 5: the layout of the final layer. The shapes reach the verifier circuit of the
  // next layer and so the verifier-key digest; any change shows here.
  AluAir a({}, 8, 1);
  a.with_horner_packed_steps(5);
  EXPECT_EQ(test::shape_fingerprint(test::symbolic_run(a)), 0x7e213f3c8f36018bULL);
}

TEST(AluAirShapeTest, FoldersAgreeWithTheRecordedExpressions) {
  for (const auto& [lanes, steps] : {std::pair{1, 2}, std::pair{2, 5}, std::pair{3, 4}}) {
    SCOPED_TRACE(testing::Message() << "L=" << lanes << " s=" << steps);
    AluAir a({}, lanes, 1);
    a.with_horner_packed_steps(steps);
    test::expect_folders_match_symbolic(a, 77 + lanes * 10 + steps);
  }
}

TEST(AluAirShapeTest, SettersRejectBrokenParameters) {
  EXPECT_DEATH(AluAir({}, 0, 1), "lane count must be non-zero");
  AluAir a({}, 1, 1);
  EXPECT_DEATH(a.with_horner_packed_steps(1), "horner_packed_steps must be at least 2");
  // Two-limb products need the binomial reduction: any other setting stops at the first product.
  a.with_reduction(AluReduction::QuinticTrinomial, Goldilocks(7));
  EXPECT_DEATH(test::symbolic_run(a), "ALU products need the binomial reduction");
}

// Records whose only relevant columns are sel_horner and idx_b: (is Horner, alpha id) per op.
std::vector<Goldilocks> schedule_records(const std::vector<std::pair<bool, std::uint64_t>>& ops) {
  std::vector<Goldilocks> r;
  for (const auto& [horner, alpha] : ops) {
    std::vector<Goldilocks> rec(alu_record_width, Goldilocks::zero());
    rec[neg_real] = Goldilocks::neg_one();
    rec[sel_horner] = Goldilocks(horner ? 1 : 0);
    rec[idx_b] = Goldilocks(alpha);
    r.insert(r.end(), rec.begin(), rec.end());
  }
  return r;
}

TEST(AluScheduleTest, PlacesRunsSinglesAndPadding) {
  const auto H = [](std::uint64_t alpha) { return std::pair{true, alpha}; };
  const auto S = std::pair{false, std::uint64_t{0}};
  const Entry P = Entry::padding();
  struct Case {
    const char* name;
    std::vector<std::pair<bool, std::uint64_t>> ops;
    std::size_t lanes, steps;
    std::vector<Entry> expected;
  };
  const std::vector<Case> cases = {
      {"seven steps, one alpha, s = 5", {H(4), H(4), H(4), H(4), H(4), H(4), H(4)}, 1, 5,
       {P, Entry::run(0, 5), Entry::run(5, 2)}},
      {"alpha changes after two steps", {H(4), H(4), H(6), H(6), H(6)}, 1, 5, {P, Entry::run(0, 2), Entry::run(2, 3)}},
      {"a lone step is a single in lane 0", {S, H(4), S, S}, 2, 3,
       {P, Entry::single(0), Entry::single(1), Entry::single(2), Entry::single(3), P}},
      {"two chains are separated by a padding row even with singles left", {H(2), H(2), S, H(8), S, S, S}, 2, 2,
       {P, Entry::single(2), Entry::run(0, 2), Entry::single(4), P, Entry::single(5), Entry::single(3),
        Entry::single(6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto schedule = AluAir::compute_schedule(schedule_records(c.ops), c.lanes, c.steps);
    ASSERT_TRUE(schedule.has_value());
    EXPECT_EQ(*schedule, c.expected);
  }
  EXPECT_FALSE(AluAir::compute_schedule(schedule_records({S, S, S}), 2, 5).has_value());
  EXPECT_FALSE(AluAir::compute_schedule({}, 2, 5).has_value());
}

TEST(AluTraceTest, HonestOperationsSatisfyEveryConstraint) {
  for (const auto& [lanes, steps] : {std::pair{1, 2}, std::pair{1, 5}, std::pair{4, 5}, std::pair{3, 3}, std::pair{8, 5}}) {
    SCOPED_TRACE(testing::Message() << "L=" << lanes << " s=" << steps);
    AluProgram p(1000 + lanes * 10 + steps);
    Ext x = p.random(), y = p.random();
    for (int i = 0; i < 5; ++i) x = p.add(p.mul(x, y), p.random());
    p.bool_check(Ext::one());
    p.bool_check(Ext::zero());
    p.mul_add(x, y, p.random());
    // Chains are maximal runs of consecutive HornerAcc ops, so an Add separates them.
    for (const std::size_t n : {1, 2, 3, 4, 5, 6, 7, 11}) {
      p.horner_chain_random(n, true);
      p.add(x, y);
    }
    p.horner_chain_random(4, false);
    p.add(x, y);
    const AluAir a = p.air(lanes, steps, 16);
    ASSERT_TRUE(a.schedule().has_value());
    const auto main = a.trace_to_matrix(p.values(), 16);
    const auto prep = *a.preprocessed_trace();
    EXPECT_EQ(main.width(), a.width());
    EXPECT_EQ(prep.width(), a.preprocessed_width());
    EXPECT_EQ(main.height(), prep.height());
    EXPECT_EQ(test::violations(a, main, prep), std::vector<Violation>{});

    // The same operations without a schedule (no Horner step): every op in order, L per row.
    AluProgram q(7);
    q.add(q.mul(q.random(), q.random()), q.random());
    q.bool_check(Ext::one());
    const AluAir plain = q.air(lanes, steps);
    ASSERT_FALSE(plain.schedule().has_value());
    const auto plain_prep = *plain.preprocessed_trace();
    EXPECT_EQ(test::violations(plain, plain.trace_to_matrix(q.values(), 1), plain_prep), std::vector<Violation>{});
    for (std::size_t c = 13 * lanes; c < plain_prep.width(); ++c) EXPECT_TRUE(plain_prep.get(0, c).is_zero());
  }
}

TEST(AluTraceTest, PackedRunRecordsAndHeights) {
  AluProgram p(5);
  p.horner_chain_random(7, true);
  const AluAir a = p.air(1, 5);
  const auto prep = *a.preprocessed_trace();
  const AluLayout lay = a.layout();
  // Row 1: a run of 5, row 2: a run of 2; mult_b is n times the first record's.
  EXPECT_EQ(prep.get(1, lay.run_len(5)), Goldilocks::one());
  EXPECT_EQ(prep.get(2, lay.run_len(2)), Goldilocks::one());
  for (std::size_t n = 2; n <= 5; ++n) EXPECT_EQ(prep.get(0, lay.run_len(n)), Goldilocks::zero());
  EXPECT_EQ(prep.get(1, lay.record(0, mult_b)), Goldilocks::neg_one() * Goldilocks(5));
  EXPECT_EQ(prep.get(1, lay.record(0, idx_out)), p.records()[4 * alu_record_width + idx_out]);

  // No operation at all: one zero row raised to the minimum height.
  const AluAir empty({}, 4, 64);
  EXPECT_EQ(empty.trace_to_matrix({}, 64).height(), 64u);
  EXPECT_EQ(empty.preprocessed_trace()->height(), 64u);
  EXPECT_EQ(AluAir({}, 4, 0).trace_to_matrix({}, 0).height(), 1u);
}

// One honest table of L = 1, s = 2 with a Mul, a BoolCheck and a short chain; then single cells
// changed, each breaking exactly the constraints named.
TEST(AluTraceTest, TamperedCellsBreakTheirConstraints) {
  AluProgram p(11);
  p.mul(p.random(), p.random());
  p.bool_check(Ext::one());
  p.horner_chain(p.random(), {{p.random(), p.random()}, {p.random(), p.random()}});
  const AluAir a = p.air(1, 2);
  const auto prep = *a.preprocessed_trace();
  const auto honest = a.trace_to_matrix(p.values(), 1);
  ASSERT_EQ(test::violations(a, honest, prep), std::vector<Violation>{});
  const AluLayout lay = a.layout();
  // Schedule: padding, Mul (row 1), BoolCheck (row 2), padding (row 3 lane 0 is the chain's row 0
  // here: the chain opens after the singles' row), run of 2.
  const auto sched = *a.schedule();
  ASSERT_EQ(sched, (std::vector<Entry>{Entry::padding(), Entry::run(2, 2), Entry::single(0), Entry::single(1)}));

  struct Case {
    const char* name;
    std::size_t row, col;
    Goldilocks value;
    std::vector<Violation> expected;
  };
  const std::vector<Case> cases = {
      {"Mul out limb 1", 2, lay.out(0) + 1, Goldilocks(12345), {{2, 3}}},
      {"BoolCheck a = 2", 3, lay.a(0), Goldilocks(2), {{3, 4}}},
      {"BoolCheck a with a non-zero limb 1", 3, lay.a(0) + 1, Goldilocks(1), {{3, 5}}},
      {"run result limb 0", 1, lay.out(0), Goldilocks(99), {{0, 10}}},
      {"run alpha_sq limb 1", 1, lay.alpha_sq() + 1, Goldilocks(99), {{1, 9}}},
      {"padding out above a chain", 0, lay.out(0), Goldilocks(3), {{0, 10}, {0, 12}, {0, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto main = honest;
    main.get(c.row, c.col) = c.value;
    EXPECT_EQ(test::violations(a, main, prep), c.expected);
  }
}

TEST(AluTraceTest, LongRunsCheckTheirIntermediateAccumulators) {
  AluProgram p(21);
  p.horner_chain_random(5, true);
  const AluAir a = p.air(1, 5);
  const auto prep = *a.preprocessed_trace();
  const auto honest = a.trace_to_matrix(p.values(), 1);
  ASSERT_EQ(test::violations(a, honest, prep), std::vector<Violation>{});
  const AluLayout lay = a.layout();
  for (std::size_t k = 0; k < lay.acc_pairs(); ++k) {
    SCOPED_TRACE(k);
    auto main = honest;
    main.get(1, lay.acc_pair(k)) += Goldilocks::one();
    EXPECT_FALSE(test::violations(a, main, prep).empty());
  }
  auto main = honest;
  main.get(1, lay.step_c(3)) += Goldilocks::one();
  EXPECT_FALSE(test::violations(a, main, prep).empty());
}

}  // namespace
}  // namespace gq::circuit_air
