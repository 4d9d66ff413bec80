/*
 * Checks the small circuit tables on their own, without a proof: the traces their builders make,
 * the lookups and constraints they record, and the values of those constraints on concrete rows.
 * Lookups are compared as rendered text, so a shifted column offset shows up as a changed string.
 * The later tests put these tables, the ALU and Tip5 behind the common wrapper and compare counts,
 * then pin hashes of the expression shapes.
 */
#include <gtest/gtest.h>

#include "air/expression_format.h"
#include "circuit_air/circuit_table_air.h"
#include "circuit_air/const_air.h"
#include "circuit_air/public_air.h"
#include "circuit_air/recompose_air.h"
#include "circuit_air/tip5_circuit_air.h"
#include "table_test_support.h"

namespace gq::circuit_air {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using test::Matrix;
using test::Violation;

// Element i is (10 + i, 100 + i), so a cell read back tells both its input and its limb: 12 is the
// first limb of input 2 and 102 the second.
std::vector<BinomialExtension> ext_values(std::size_t n) {
  std::vector<BinomialExtension> v;
  for (std::size_t i = 0; i < n; ++i) v.emplace_back(Goldilocks(10 + i), Goldilocks(100 + i));
  return v;
}

// The last element is followed by a comma too, hence the ", )" in the expected strings.
std::string lookup_text(const air::LookupInteraction& l) {
  std::string s = l.name + " (";
  for (const auto& e : l.elements) s += air::to_string(e) + ", ";
  return s + ") x " + air::to_string(l.multiplicity);
}

TEST(ConstAirTest, TraceShapeAndTheOneLookup) {
  const ConstAir air({}, 0, 1);
  EXPECT_EQ(air.width(), 2u);
  EXPECT_EQ(air.preprocessed_width(), 4u);
  const air::SymbolicAirBuilder b = test::symbolic_run(air);
  EXPECT_TRUE(b.constraints().empty());
  ASSERT_EQ(b.lookup_interactions().size(), 1u);
  // The multiplicity is preprocessed column 0 and the tuple is columns 1 to 3; the main columns
  // take no part in the lookup.
  EXPECT_EQ(lookup_text(b.lookup_interactions()[0]),
            "WitnessChecks (Preprocessed(0, 1), Preprocessed(0, 2), Preprocessed(0, 3), ) x Preprocessed(0, 0)");

  const auto values = ext_values(3);
  // Three rows are padded with zeros to the next power of two, 4. The last argument is a minimum
  // height: with no values, 0 still gives one row and 32 gives 32.
  const Matrix t = ConstAir::build_trace(values, 3, 1);
  EXPECT_EQ(t.height(), 4u);
  EXPECT_EQ(t.get(2, 0), Goldilocks(12));
  EXPECT_EQ(t.get(2, 1), Goldilocks(102));
  EXPECT_TRUE(t.get(3, 0).is_zero());
  EXPECT_EQ(ConstAir::build_trace({}, 0, 0).height(), 1u);
  EXPECT_EQ(ConstAir::build_trace({}, 0, 32).height(), 32u);
  EXPECT_DEATH(ConstAir::build_trace(values, 2, 1), "ConstTrace column length mismatch: values vs indices");

  // Eight values at four per row make two rows, which the minimum height extends to 16.
  const ConstAir with_entries(std::vector<Goldilocks>(8, Goldilocks(3)), 2, 16);
  EXPECT_EQ(with_entries.preprocessed_trace()->height(), 16u);
}

TEST(WitnessSendAirTest, LanesRowsAndBindingConstraints) {
  // 5 public inputs in 4 lanes: two rows, the second holding input 4 in lane 0.
  const auto values = ext_values(5);
  const Matrix t = WitnessSendAir::build_trace(values, 5, 4, 1);
  EXPECT_EQ(t.width(), 8u);
  EXPECT_EQ(t.height(), 2u);
  EXPECT_EQ(t.get(1, 0), Goldilocks(14));
  // Column 1 is left out because it holds 104, the second limb of input 4.
  for (std::size_t c = 2; c < 8; ++c) EXPECT_TRUE(t.get(1, c).is_zero());
  EXPECT_EQ(WitnessSendAir::build_trace(values, 5, 4, 64).height(), 64u);
  EXPECT_EQ(WitnessSendAir::build_trace(ext_values(10), 10, 4, 1).height(), 4u);
  EXPECT_DEATH(WitnessSendAir::build_trace(values, 4, 4, 1), "PublicTrace column length mismatch");

  // Each bound lane adds two public values and two constraints, one per limb, while the lookups
  // stay at one per lane.
  for (const std::size_t binding : {0, 2, 4}) {
    SCOPED_TRACE(binding);
    WitnessSendAir air({}, 5, 4, 1);
    air.with_binding_lanes(binding);
    EXPECT_EQ(air.num_public_values(), 2 * binding);
    const air::SymbolicAirBuilder b = test::symbolic_run(air);
    EXPECT_EQ(b.constraints().size(), 2 * binding);
    EXPECT_EQ(b.lookup_interactions().size(), 4u);
    // Lane l has its multiplicity in preprocessed column 2l, its first tuple element in 2l + 1 and
    // its limbs in main columns 2l and 2l + 1. Entry 1 is lane 1.
    EXPECT_EQ(lookup_text(b.lookup_interactions()[1]),
              "WitnessChecks (Preprocessed(0, 3), Main(0, 2), Main(0, 3), ) x Preprocessed(0, 2)");
    if (binding > 0) {
      EXPECT_EQ(air::to_string(b.constraints()[1]), "Mul(IsFirstRow, Sub(Main(0, 1), Public(1)))");
    }
  }

  // Bound lanes hold on row 0 only; a c1 that differs from its public value breaks exactly one.
  WitnessSendAir air({}, 5, 4, 1);
  air.with_binding_lanes(2);
  std::vector<Goldilocks> pv = {Goldilocks(10), Goldilocks(100), Goldilocks(11), Goldilocks(101)};
  const Matrix prep = Matrix::zeros(2, 8);
  // Row 1 starts with 14 and 104 where the public values are 10 and 100, so the empty list also
  // shows that the first-row factor switches the binding off there.
  EXPECT_EQ(test::violations(air, t, prep, pv), std::vector<Violation>{});
  pv[3] = Goldilocks(7);
  // Constraint 3 is limb 1 of lane 1: 2 * 1 + 1.
  EXPECT_EQ(test::violations(air, t, prep, pv), (std::vector<Violation>{{0, 3}}));
  test::expect_folders_match_symbolic(air, 9);

  EXPECT_DEATH(WitnessSendAir({}, 0, 0, 1), "lane count must be non-zero");
  WitnessSendAir narrow({}, 5, 2, 1);
  EXPECT_DEATH(narrow.with_binding_lanes(3), "public binding lanes cannot exceed packed public lanes");
}

TEST(RecomposeAirTest, WidthsTraceAndLookups) {
  const RecomposeAir air({}, 2, 1, false);
  EXPECT_EQ(air.width(), 4u);
  EXPECT_EQ(air.preprocessed_width(), 12u);
  // A lane count of 0 becomes 1 here, whereas WitnessSendAir dies on it.
  EXPECT_EQ(RecomposeAir({}, 0, 1, true).lanes(), 1u);
  const air::SymbolicAirBuilder b = test::symbolic_run(air);
  EXPECT_TRUE(b.constraints().empty());
  ASSERT_EQ(b.lookup_interactions().size(), 6u);
  // With three lookups per lane, lane 1 has entries 3 to 5: the first carries both limbs, the last
  // only the second limb and a zero. The multiplicity column comes after the first tuple element's
  // column, the reverse of the CONST and PUBLIC tables.
  EXPECT_EQ(lookup_text(b.lookup_interactions()[3]),
            "WitnessChecks (Preprocessed(0, 6), Main(0, 2), Main(0, 3), ) x Preprocessed(0, 7)");
  EXPECT_EQ(lookup_text(b.lookup_interactions()[5]),
            "WitnessChecks (Preprocessed(0, 10), Main(0, 3), Const(0), ) x Preprocessed(0, 11)");

  // Three recompositions in two lanes: two rows, the second's lane 1 zero.
  const std::vector<std::array<Goldilocks, 2>> rows = {
      {Goldilocks(1), Goldilocks(2)}, {Goldilocks(3), Goldilocks(4)}, {Goldilocks(5), Goldilocks(6)}};
  const Matrix t = RecomposeAir::build_trace(rows, 2);
  EXPECT_EQ(t.height(), 2u);
  EXPECT_EQ(t.get(0, 3), Goldilocks(4));
  EXPECT_EQ(t.get(1, 1), Goldilocks(6));
  EXPECT_TRUE(t.get(1, 2).is_zero());
  EXPECT_EQ(RecomposeAir::build_trace({}, 2).height(), 1u);

  // 36 values at 12 per row are three rows before the minimum height applies.
  const RecomposeAir with_values(std::vector<Goldilocks>(36, Goldilocks(1)), 2, 256, false);
  EXPECT_EQ(with_values.preprocessed_trace()->height(), 256u);
}

TEST(CircuitTableAirTest, DispatchesEveryQueryAndEvaluation) {
  AluAir alu({}, 8, 1);
  alu.with_horner_packed_steps(5);
  WitnessSendAir pub({}, 5, 5, 1);
  pub.with_binding_lanes(5);
  const std::vector<CircuitTableAir> tables = {
      CircuitTableAir(ConstAir({}, 0, 1)), CircuitTableAir(pub), CircuitTableAir(alu),
      CircuitTableAir(air::make_boxed_air(RecomposeAir({}, 2, 1, true))),
      CircuitTableAir(air::make_boxed_air(Tip5CircuitAir::from_preprocessed({}, 1)))};
  struct Expected {
    CircuitTableAir::Kind kind;
    std::size_t main, prep, publics, next_columns, constraints, lookups;
  };
  // Matched to tables by position. The PUBLIC numbers follow from 5 lanes, all bound: 2 * 5
  // columns, public values and constraints, and 5 lookups. A table here declares either all of its
  // main columns as read on the next row or none.
  const std::vector<Expected> expected = {
      {CircuitTableAir::Kind::Const, 2, 4, 0, 0, 0, 1},
      {CircuitTableAir::Kind::Public, 10, 10, 10, 0, 10, 5},
      {CircuitTableAir::Kind::Alu, 86, 132, 0, 86, 96, 40},
      {CircuitTableAir::Kind::NonPrimitive, 4, 12, 0, 0, 0, 6},
      {CircuitTableAir::Kind::NonPrimitive, 118, 75, 0, 118, 78, 66},
  };
  // The queries run on copies, so a setting lost in copying, such as the binding lanes, would
  // change the counts.
  const std::vector<CircuitTableAir> copies = tables;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE(i);
    const CircuitTableAir& t = copies[i];
    const Expected& e = expected[i];
    EXPECT_EQ(t.kind(), e.kind);
    EXPECT_EQ(t.width(), e.main);
    EXPECT_EQ(t.preprocessed_width(), e.prep);
    EXPECT_EQ(t.num_public_values(), e.publics);
    EXPECT_EQ(t.main_next_row_columns().size(), e.next_columns);
    EXPECT_EQ(t.num_periodic_columns(), 0u);
    EXPECT_TRUE(t.preprocessed_trace().has_value());
    const air::SymbolicAirBuilder b = test::symbolic_run(t);
    EXPECT_EQ(b.constraints().size(), e.constraints);
    EXPECT_EQ(b.lookup_interactions().size(), e.lookups);
  }
  // Copying a boxed table must give the copy an AIR object of its own.
  EXPECT_NE(copies[3].as_non_primitive(), tables[3].as_non_primitive());
}

// The expression shapes of every table reach the next layer's verifier circuit, so they are
// pinned here (the ALU table's in alu_air_test).
TEST(CircuitTableAirTest, ShapeFingerprints) {
  WitnessSendAir pub({}, 10, 10, 1);
  pub.with_binding_lanes(10);
  // The hash takes the renderings in recording order and includes lookup weights, so even
  // reordering the same constraints changes it.
  EXPECT_EQ(test::shape_fingerprint(test::symbolic_run(pub)), 0x7adf77e2304621fbULL);
  EXPECT_EQ(test::shape_fingerprint(test::symbolic_run(ConstAir({}, 0, 1))), 0x1c365d70e84fb2c2ULL);
  EXPECT_EQ(test::shape_fingerprint(test::symbolic_run(RecomposeAir({}, 2, 1, false))), 0x650fb7d89ccf2f39ULL);
  EXPECT_EQ(test::shape_fingerprint(test::symbolic_run(Tip5CircuitAir::from_preprocessed({}, 1, 2))), 0x27d2de380daa3b6fULL);
}

}  // namespace
}  // namespace gq::circuit_air
