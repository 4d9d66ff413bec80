/*
 * Checks lookup balancing on small hand-written traces. Each test ties a main trace, optional
 * preprocessed columns and public values to a list of lookups, then has find_lookup_imbalance add
 * up the multiplicities of equal tuples in the field. A zero net gives std::nullopt; otherwise one
 * mismatch comes back as text. Whole messages are compared, so the choice of tuple, the order of
 * locations and the wording are all pinned here. check_lookup_multiplicities_debug runs on the
 * same instances but ends the process on a mismatch.
 */
#include "air/lookup_debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field/row_major_matrix.h"
#include "test_airs.h"

namespace gq::air {
namespace {

using field::Goldilocks;
using field::RowMajorMatrix;

using test::lookups_of;

RowMajorMatrix<Goldilocks> column(std::vector<std::uint64_t> values) {
  std::vector<Goldilocks> v;
  for (const std::uint64_t x : values) v.push_back(Goldilocks(x));
  return RowMajorMatrix<Goldilocks>(v, 1);
}

// Flattens the rows in row-major order. The width comes from the first row, so at least one row is
// required and the rows must have equal length.
RowMajorMatrix<Goldilocks> table(std::vector<std::vector<std::uint64_t>> rows) {
  std::vector<Goldilocks> v;
  for (const auto& row : rows) {
    for (const std::uint64_t x : row) v.push_back(Goldilocks(x));
  }
  return RowMajorMatrix<Goldilocks>(v, rows[0].size());
}

// One unnamed lookup over a single column: each row sends its value with multiplicity given by
// the second column.
Lookup local_of_column() {
  // With no third initializer the lookup has no bus name, so it must balance within its own
  // instance. The trace needs at least two columns.
  return Lookup{{{SymbolicVariable::main(0, 0)}}, {SymbolicVariable::main(0, 1)}};
}

TEST(LookupDebugTest, ProducerAndConsumerBalanceAcrossInstances) {
  // The consumer uses 1 twice and 6 once; the producer table counts them.
  const RowMajorMatrix<Goldilocks> producer =
      table({{0, 0, 0, 0}, {1, 2, 1, 2}, {2, 0, 4, 0}, {3, 0, 9, 0}, {4, 0, 16, 0}, {5, 0, 25, 0}, {6, 1, 36, 1},
             {7, 0, 49, 0}});
  const RowMajorMatrix<Goldilocks> consumer =
      table({{1, 1, 5, 8, 1}, {6, 1, 8, 7, 36}, {3, 0, 7, 5, 9}, {1, 1, 9, 9, 1}});
  const std::vector<Lookup> pl = lookups_of(test::ProducerAir{});
  const std::vector<Lookup> cl = lookups_of(test::ConsumerAir{});
  const std::vector<LookupDebugInstance> instances = {{producer, std::nullopt, {}, pl}, {consumer, std::nullopt, {}, cl}};
  EXPECT_EQ(find_lookup_imbalance(instances), std::nullopt);
  // Balanced input must let this call return; a mismatch would end the test process.
  check_lookup_multiplicities_debug(instances);

  // One use too many of the value 1 in the producer: the bus "range" names the tuple, its net
  // multiplicity (-1, shown as p - 1) and every row where it was counted.
  RowMajorMatrix<Goldilocks> overcounted = producer;
  // The consumer adds 1 for the value 1 on rows 0 and 3, and the producer now takes 3 on row 1: 2
  // - 3 = -1.
  overcounted.get(1, 1) = Goldilocks(3);
  const std::vector<LookupDebugInstance> broken = {{overcounted, std::nullopt, {}, pl}, {consumer, std::nullopt, {}, cl}};
  EXPECT_EQ(find_lookup_imbalance(broken),
            "Lookup mismatch (global lookup 'range'): tuple [\"1\"] has net multiplicity 18446744069414584320. "
            "Locations: [Location { instance: 0, lookup: 0, row: 1 }, Location { instance: 1, lookup: 1, row: 0 }, "
            "Location { instance: 1, lookup: 1, row: 3 }]");

  // The consumer's local lookup must balance by itself: z on the next row against y.
  RowMajorMatrix<Goldilocks> unpermuted = consumer;
  // Column 2 holds 5, 8, 7, 9 and column 3 the same values in another order. Turning the 5 in row
  // 2 into 6 leaves 5 at net 1 and 6 at net -1; only 5 is reported, as it sorts first.
  unpermuted.get(2, 3) = Goldilocks(6);
  const std::vector<LookupDebugInstance> local = {{producer, std::nullopt, {}, pl}, {unpermuted, std::nullopt, {}, cl}};
  EXPECT_EQ(find_lookup_imbalance(local),
            "Lookup mismatch (instance 1 local lookup 0): tuple [\"5\"] has net multiplicity 1. "
            "Locations: [Location { instance: 1, lookup: 0, row: 0 }]");
}

TEST(LookupDebugTest, ReportsAreOrderedAndDeterministic) {
  // One trace for the single lookup below; an empty report means the trace balances.
  struct Case {
    std::string name;
    RowMajorMatrix<Goldilocks> trace;
    std::optional<std::string> report;
  };
  // Multiplicities add modulo the field order p, so 3 + (p - 3) is 0, and p + 3 is the same tuple
  // as 3, giving 2 + 2 = 4 over both rows. With 9 and 10 both unbalanced, 10 is reported although
  // it sits in the later row. The empty trace is built directly because table() reads rows[0].
  const std::vector<Case> cases = {
      {"3 and -3 balance; zero multiplicities never count",
       table({{4, 3}, {4, Goldilocks::order - 3}, {9, 0}, {9, 0}}), std::nullopt},
      {"(10) sorts before (9)", table({{9, 1}, {10, 1}}),
       "Lookup mismatch (instance 0 local lookup 0): tuple [\"10\"] has net multiplicity 1. "
       "Locations: [Location { instance: 0, lookup: 0, row: 1 }]"},
      {"values are canonical", table({{Goldilocks::order + 3, 2}, {3, 2}}),
       "Lookup mismatch (instance 0 local lookup 0): tuple [\"3\"] has net multiplicity 4. "
       "Locations: [Location { instance: 0, lookup: 0, row: 0 }, Location { instance: 0, lookup: 0, row: 1 }]"},
      {"no rows", RowMajorMatrix<Goldilocks>(std::vector<Goldilocks>{}, 2), std::nullopt},
  };
  const Lookup lookup = local_of_column();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The span only views the lookup, which therefore has to outlive the instances.
    const std::vector<LookupDebugInstance> instances = {{c.trace, std::nullopt, {}, std::span(&lookup, 1)}};
    EXPECT_EQ(find_lookup_imbalance(instances), c.report);
  }

  using V = std::vector<Goldilocks>;
  // Elements compare as decimal text, not as numbers: "10" precedes "9" because '1' precedes '9'.
  EXPECT_EQ(cmp_tuple_renderings(V{Goldilocks(10)}, V{Goldilocks(9)}), std::strong_ordering::less);
  EXPECT_EQ(cmp_tuple_renderings(V{Goldilocks(1), Goldilocks(40)}, V{Goldilocks(1), Goldilocks(5)}),
            std::strong_ordering::less);
  // A tuple that is a prefix of another comes first. Comparing the bracketed text as a whole would
  // reverse this, since ',' sorts before ']'.
  EXPECT_EQ(cmp_tuple_renderings(V{Goldilocks(1)}, V{Goldilocks(1), Goldilocks(0)}), std::strong_ordering::less);
  EXPECT_EQ(cmp_tuple_renderings(V{Goldilocks(2)}, V{Goldilocks(10)}), std::strong_ordering::greater);
  EXPECT_EQ(cmp_tuple_renderings(V{Goldilocks(Goldilocks::order + 7)}, V{Goldilocks(7)}), std::strong_ordering::equal);
}

TEST(LookupDebugTest, LocalLookupsAreCheckedBeforeAnyBusAndNextRowsWrap) {
  // Instance 0 sends 5 on the bus "b" with nobody receiving; instance 2's local lookup is
  // unbalanced too, and is the one reported.
  const RowMajorMatrix<Goldilocks> sender = column({5});
  const Lookup send{{{SymbolicVariable::main(0, 0)}}, {Goldilocks(1)}, std::string("b")};
  // Under the rotation below, row 0 adds 1 and takes 2, while row 1 adds 2 and takes 1, so both
  // values net to 0.
  const RowMajorMatrix<Goldilocks> quiet = column({1, 2});
  // A permutation argument of a column against itself on the next row balances: on the last row
  // the next row is row 0.
  const Lookup rotation{{{SymbolicVariable::main(0, 0)}, {SymbolicVariable::main(1, 0)}},
                        {Goldilocks(1), Goldilocks::neg_one()}};
  const RowMajorMatrix<Goldilocks> bad = table({{7, 1}});
  const Lookup unbalanced = local_of_column();
  std::vector<LookupDebugInstance> instances = {{sender, std::nullopt, {}, std::span(&send, 1)},
                                                {quiet, std::nullopt, {}, std::span(&rotation, 1)},
                                                {bad, std::nullopt, {}, std::span(&unbalanced, 1)}};
  EXPECT_EQ(find_lookup_imbalance(instances),
            "Lookup mismatch (instance 2 local lookup 0): tuple [\"7\"] has net multiplicity 1. "
            "Locations: [Location { instance: 2, lookup: 0, row: 0 }]");
  // Without the unbalanced local lookup, the mismatch on bus "b" is the one that surfaces.
  instances.pop_back();
  EXPECT_EQ(find_lookup_imbalance(instances),
            "Lookup mismatch (global lookup 'b'): tuple [\"5\"] has net multiplicity 1. "
            "Locations: [Location { instance: 0, lookup: 0, row: 0 }]");
  // Only the rotation is left, and it balances by itself.
  instances.erase(instances.begin());
  EXPECT_EQ(find_lookup_imbalance(instances), std::nullopt);

  // Preprocessed columns and public values take part.
  const RowMajorMatrix<Goldilocks> pre = column({11, 12});
  const std::vector<Goldilocks> publics = {Goldilocks(11)};
  // The first tuple's multiplicity is 1 on row 0 and 0 on row 1, so 12 is never counted. The
  // public value is 11 on both rows, giving 1 - 1 - 1 = -1. Row 0 is listed twice because a
  // location is recorded for each counted tuple, not for each row.
  const Lookup against_public{{{SymbolicVariable::preprocessed(0, 0)}, {SymbolicVariable::public_value(0)}},
                              {SymbolicExpression::is_first_row(), Goldilocks::neg_one()}};
  const std::vector<LookupDebugInstance> with_pre = {{quiet, pre, publics, std::span(&against_public, 1)}};
  // Row 0 sends 11 once, and every row takes 11 once: net -1.
  EXPECT_EQ(find_lookup_imbalance(with_pre),
            "Lookup mismatch (instance 0 local lookup 0): tuple [\"11\"] has net multiplicity 18446744069414584320. "
            "Locations: [Location { instance: 0, lookup: 0, row: 0 }, Location { instance: 0, lookup: 0, row: 0 }, "
            "Location { instance: 0, lookup: 0, row: 1 }]");
}

using LookupDebugDeathTest = ::testing::Test;

// EXPECT_DEATH runs the statement in a child process and matches its error output against a
// regular expression, hence the escaped brackets, braces and dots.
TEST_F(LookupDebugDeathTest, StopsWithTheMismatchMessage) {
  const RowMajorMatrix<Goldilocks> bad = table({{7, 2}});
  const Lookup unbalanced = local_of_column();
  const std::vector<LookupDebugInstance> instances = {{bad, std::nullopt, {}, std::span(&unbalanced, 1)}};
  EXPECT_DEATH(check_lookup_multiplicities_debug(instances),
               "Lookup mismatch \\(instance 0 local lookup 0\\): tuple \\[\"7\"\\] has net multiplicity 2\\. "
               "Locations: \\[Location \\{ instance: 0, lookup: 0, row: 0 \\}\\]");
  // The preprocessed matrix has no rows while the main trace has one. The check must stop on the
  // bounds failure even though this lookup reads main columns only.
  const RowMajorMatrix<Goldilocks> short_pre(std::vector<Goldilocks>{}, 1);
  const std::vector<LookupDebugInstance> short_instances = {{bad, short_pre, {}, std::span(&unbalanced, 1)}};
  EXPECT_DEATH(check_lookup_multiplicities_debug(short_instances), "index out of bounds");
}

}  // namespace
}  // namespace gq::air
