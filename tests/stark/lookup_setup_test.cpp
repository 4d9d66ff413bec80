/*
 * Checks the steps between the lookups an AIR registers and what the prover works with: merged and
 * numbered records, bus ids shared across AIRs, quotient degrees, and the position of each
 * constraint. The merging and indexing tests use lookups built by two small helpers, where the
 * main column a tuple reads tells one registration from another. The later tests collect lookups
 * from the test AIRs and pass the resulting lists to the degree and layout functions, which take
 * the lookups' constraints into account along with the AIR's own.
 */
#include "stark/lookup_setup.h"

#include <gtest/gtest.h>

#include <tuple>

#include "stark/symbolic_run.h"
#include "test_airs.h"

namespace gq::stark {
namespace {

using air::Lookup;
using air::SymbolicExpression;
using air::SymbolicVariable;

// A registration with one tuple of one main column and a main-column multiplicity (degree 1 each).
Lookup named(std::string name, std::size_t column, std::uint32_t bound) {
  Lookup l;
  l.elements.push_back({SymbolicExpression(SymbolicVariable::main(0, column))});
  l.multiplicities.push_back(SymbolicExpression(SymbolicVariable::main(0, column + 1)));
  l.name = std::move(name);
  l.weight = bound;
  return l;
}

// A lookup is local when its name is absent, so the name is reset to nullopt. As in named, the
// tuple reads column and the multiplicity reads column + 1, so tests step the column by 2 to keep
// registrations apart.
Lookup local(std::size_t column) {
  Lookup l = named("", column, 0);
  l.name.reset();
  return l;
}

// With these degree-1 registrations a record of k tuples has degree k + 1, so a budget of D holds
// D - 1 of them. A merged record's weight is the sum of its parts: weights 0, 1, 0 under budget 3
// give one record of weight 0 + 1 and a second of weight 0.
TEST(BuildInstanceLookupsTest, MergesOneBusWithinTheDegreeBudget) {
  const struct {
    const char* name;
    std::size_t registrations;
    std::size_t budget;
    std::vector<std::size_t> tuples_per_record;
    std::vector<std::uint32_t> bounds;
  } cases[] = {
      // Two degree-1 registrations merge into D = 3.
      {"two within 3", 2, 3, {2}, {1}},
      {"two within 2", 2, 2, {1, 1}, {0, 1}},
      // The third would raise D to 4 and starts a new record.
      {"three within 3", 3, 3, {2, 1}, {1, 0}},
      {"three within 4", 3, 4, {3}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Lookup> raw;
    for (std::size_t r = 0; r < c.registrations; ++r) raw.push_back(named("bus", 2 * r, r % 2 == 0 ? 0 : 1));
    const std::vector<Lookup> out = build_instance_lookups(std::move(raw), c.budget);
    ASSERT_EQ(out.size(), c.tuples_per_record.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].elements.size(), c.tuples_per_record[i]);
      // Each tuple keeps its own multiplicity, so both lists must grow together in a merge.
      EXPECT_EQ(out[i].multiplicities.size(), c.tuples_per_record[i]);
      EXPECT_EQ(out[i].weight, c.bounds[i]);
      EXPECT_EQ(out[i].column, i);
      EXPECT_EQ(out[i].name, std::optional<std::string>("bus"));
    }
  }
}

TEST(BuildInstanceLookupsTest, LocalsFirstThenBusesInOrderOfFirstAppearance) {
  std::vector<Lookup> raw;
  raw.push_back(named("b", 0, 1));
  raw.push_back(local(2));
  raw.push_back(named("a", 4, 1));
  raw.push_back(named("b", 6, 1));
  raw.push_back(local(8));
  // Budget 2 forbids every merge, so each registration stays a record of its own.
  const std::vector<Lookup> out = build_instance_lookups(std::move(raw), 2);
  ASSERT_EQ(out.size(), 5u);
  const std::vector<std::optional<std::string>> names = {std::nullopt, std::nullopt, "b", "b", "a"};
  // The column identifies registrations that share a name: the locals were pushed second and
  // fifth, the two on "b" first and fourth. Bus "b" precedes "a" because it was registered first;
  // names are not sorted.
  const std::vector<std::size_t> first_columns = {2, 8, 0, 6, 4};
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].name, names[i]);
    // The column follows the final order, not the registration order: the local pushed second gets
    // column 0.
    EXPECT_EQ(out[i].column, i);
    EXPECT_EQ(out[i].elements[0][0].variable().index, first_columns[i]);
  }
}

// The sum 0xFFFFFFF0 + 0x100 is 0x1000000F0, which would wrap to 0xF0 in 32 bits and understate
// the bound, so the merge must clamp to the largest value.
TEST(BuildInstanceLookupsTest, MergedBoundsSaturate) {
  std::vector<Lookup> raw;
  raw.push_back(named("bus", 0, 0xFFFFFFF0u));
  raw.push_back(named("bus", 2, 0x100u));
  const std::vector<Lookup> out = build_instance_lookups(std::move(raw), 3);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].weight, 0xFFFFFFFFu);
}

TEST(IndexLookupBusesTest, SharesIdsByNameAcrossAirsAndTracksTheWidestTuple) {
  std::vector<std::vector<Lookup>> lookups(3);
  lookups[0] = {named("a", 0, 1), local(2), named("b", 4, 1)};
  lookups[1] = {named("a", 0, 1)};
  // AIR 2 has none and contributes no id.
  lookups[0][2].elements[0].push_back(SymbolicExpression(SymbolicVariable::main(0, 9)));
  const hash::LookupBusIndex index = index_lookup_buses(lookups);
  // Both AIRs' "a" share id 0, while the local lookup takes id 1 for itself and so counts towards
  // bus_count. The width of 2 comes from the extra element pushed onto the tuple of "b".
  EXPECT_EQ(index.ids, (std::vector<std::vector<std::size_t>>{{0, 1, 2}, {0}, {}}));
  EXPECT_EQ(index.bus_count, 3u);
  EXPECT_EQ(index.max_message_width, 2u);

  // AIRs without lookups still get an empty id list each, which keeps ids indexable by AIR, and
  // the width never falls below 1.
  const hash::LookupBusIndex empty = index_lookup_buses(std::vector<std::vector<Lookup>>(2));
  EXPECT_EQ(empty.ids, (std::vector<std::vector<std::size_t>>{{}, {}}));
  EXPECT_EQ(empty.bus_count, 0u);
  EXPECT_EQ(empty.max_message_width, 1u);
}

// The expected log is log2(max(degree + is_zk, 2) - 1) rounded up. Degree 5 gives log2(4) = 2,
// degree 6 gives log2(5) rounded up to 3, and degree 2 with is_zk 1 counts as 3 and gives 1.
TEST(ConstraintDegreeTest, LogQuotientDegreeFollowsTheLargestDegree) {
  const struct {
    std::size_t degree, is_zk, log;
  } cases[] = {{0, 0, 0}, {1, 0, 0},  {2, 0, 0},  {3, 0, 1},  {4, 0, 2},  {5, 0, 2}, {6, 0, 3},
               {9, 0, 3}, {10, 0, 4}, {17, 0, 4}, {18, 0, 5}, {33, 0, 5}, {2, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degree);
    EXPECT_EQ(log_quotient_degree_for(c.degree, c.is_zk), c.log);
  }
}

// Its empty eval asserts nothing, which gives the degree and layout functions their lower limit.
struct SilentAir : air::AirDefaults {
  std::size_t width() const { return 1; }
  std::vector<std::size_t> main_next_row_columns() const { return {}; }
  template <class AB>
  void eval(AB&) const {}
};

TEST(CommonLookupsTest, TestAirsGetTheirFinalListsAndDegrees) {
  const std::vector<test::AnyTestAir> airs{test::FibonacciAir{}, test::ConsumerAir{}, test::ProducerAir{},
                                           test::ProgramAir{}};
  const auto lookups = collect_common_lookups(std::span<const test::AnyTestAir>(airs), 0);
  ASSERT_EQ(lookups.size(), 4u);
  EXPECT_TRUE(lookups[0].empty());
  EXPECT_TRUE(lookups[3].empty());
  // The consumer's degree is 3 without merging (budget 3): its local lookup comes first, then its
  // two "bus" registrations merged into one record of two tuples.
  ASSERT_EQ(lookups[1].size(), 2u);
  EXPECT_FALSE(lookups[1][0].name.has_value());
  EXPECT_EQ(lookups[1][0].elements.size(), 2u);
  EXPECT_EQ(lookups[1][1].name, std::optional<std::string>("bus"));
  EXPECT_EQ(lookups[1][1].elements.size(), 2u);
  EXPECT_EQ(lookups[1][1].weight, 2u);
  ASSERT_EQ(lookups[2].size(), 1u);
  EXPECT_EQ(lookups[2][0].weight, 0u);

  // The recursive verifier circuit's builder gets the same lists.
  const auto shape = [](const std::vector<std::vector<Lookup>>& lists) {
    // One row per lookup, led by the AIR's index so that a lookup under the wrong AIR shows.
    // Tuples are compared by number, not by expression.
    std::vector<std::tuple<std::size_t, std::optional<std::string>, std::size_t, std::uint32_t, std::size_t>>
        out;
    for (std::size_t a = 0; a < lists.size(); ++a)
      for (const Lookup& l : lists[a]) out.emplace_back(a, l.name, l.column, l.weight, l.elements.size());
    return out;
  };
  EXPECT_EQ(shape(collect_instance_lookups_for_circuit(std::span<const test::AnyTestAir>(airs))),
            shape(lookups));

  // These are logs of the number of quotient chunks, not degrees: the consumer's degree 3 gives 1,
  // so merging its bus lookups costs no further chunk.
  const std::size_t expected_log[] = {1, 1, 0, 0};
  for (std::size_t i = 0; i < airs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(infer_constraint_degree(airs[i], air::air_symbolic_sizes(airs[i]), lookups[i], 0),
              expected_log[i]);
  }
}

TEST(ConstraintLayoutTest, AirConstraintsComeBeforeTheLogUpConstraints) {
  const test::AnyTestAir consumer = test::ConsumerAir{};
  const auto lookups = collect_instance_symbolic_data(consumer, 0);
  const ConstraintLayout layout =
      compute_constraint_layout_with_lookups(consumer, air::air_symbolic_sizes(consumer), lookups);
  // One base constraint of its own, then per lookup one constraint and the three closing ones.
  EXPECT_EQ(layout.base, std::vector<std::size_t>{0});
  // Base and extension constraints share one numbering, and that position sets the power of alpha:
  // of these six, position 0 is weighted by alpha^5 and position 5 by 1.
  EXPECT_EQ(layout.ext, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  const auto [base, ext] =
      evaluate_constraints_symbolically(consumer, air::air_symbolic_sizes(consumer), lookups);
  EXPECT_EQ(base.size(), 1u);
  EXPECT_EQ(ext.size(), 5u);

  // An AIR without constraints or lookups: nothing recorded, one quotient chunk.
  const SilentAir silent;
  EXPECT_EQ(compute_constraint_layout_with_lookups(silent, air::air_symbolic_sizes(silent), {}).base.size(),
            0u);
  EXPECT_EQ(infer_constraint_degree(silent, air::air_symbolic_sizes(silent), {}, 0), 0u);
}

TEST(ConstraintDegreeDeathTest, BlindingIsZeroOrOne) {
  const SilentAir silent;
  // Blinding adds one to the degree, but 0 + 1 still needs only one chunk, so the log stays 0.
  EXPECT_EQ(infer_constraint_degree(silent, air::air_symbolic_sizes(silent), {}, 1), 0u);
  EXPECT_DEATH((void)infer_constraint_degree(silent, air::air_symbolic_sizes(silent), {}, 2),
               "is_zk must be either 0 or 1");
}

}  // namespace
}  // namespace gq::stark
