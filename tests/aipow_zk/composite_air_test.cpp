// The composite AIR's shape: its constraint groups, their counts, degrees and expression shapes,
// its lookup registrations, and the program-shape checks.

#include "aipow_zk/composite_air.h"

#include <blake3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "aipow_zk/composite_air_impl.h"
#include "aipow_zk/composite_lookups.h"
#include "air/expression_format.h"
#include "air/symbolic_air_builder.h"
#include "platform/hex.h"
#include "stark/lookup_setup.h"
#include "stark/symbolic_run.h"

namespace gq::aipow_zk {
namespace {

using air::SymbolicAirBuilder;
using air::SymbolicExpression;
using field::Goldilocks;
using platform::ProverProfile;

// Pins the form of the composite AIR: what it constrains and looks up, not whether a trace
// satisfies it. The constraint tests run the AIR on this symbolic builder, cut the recorded
// expressions into named groups, and compare counts, degrees, a hash and selected renderings with
// fixed tables. The lookup tests do the same with the registered tuples, whose position in the
// list matters. The remaining tests cover the matrix of program columns: which shapes are
// accepted, how a bad one stops the process, and how the matrix is moved into the AIR or cut out
// of a trace.
SymbolicAirBuilder composite_builder() {
  return SymbolicAirBuilder(program_width, composite_width, public_values_count, 0, 0, 0, 0);
}

std::shared_ptr<const ProgramMatrix> zero_program(std::size_t height) {
  return std::make_shared<const ProgramMatrix>(ProgramMatrix::zeros(height, program_width));
}

// The constraints of each group, by a symbolic run of the whole AIR.
struct RecordedGroup {
  // Both members own their data, so a recorded group outlives the builder that record_groups
  // creates and drops.
  std::string name;
  std::vector<SymbolicExpression> constraints;
};

std::vector<RecordedGroup> record_groups(bool fold_mode) {
  SymbolicAirBuilder b = composite_builder();
  std::vector<RecordedGroup> out;
  visit_composite_constraints(b, fold_mode, [&](std::string_view name, auto&& run) {
    // The builder keeps one growing list for all groups, so a group is whatever lies beyond the
    // length seen before its run. StarkRowChip adds 2 constraints and fills places 0 and 1;
    // RangeTableChip then starts at 2 and takes the next 12.
    const std::size_t before = b.constraints().size();
    run();
    const auto all = b.constraints();
    out.push_back({std::string(name), std::vector<SymbolicExpression>(all.begin() + before, all.end())});
  });
  return out;
}

std::size_t max_degree(const std::vector<SymbolicExpression>& constraints) {
  std::size_t d = 0;
  for (const SymbolicExpression& e : constraints) d = std::max(d, e.degree_multiple());
  return d;
}

// BLAKE3 over "degree rendering\n" of every constraint: node kinds in pre-order, operand order and
// constant words.
std::string digest(const std::vector<SymbolicExpression>& constraints) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  for (const SymbolicExpression& e : constraints) {
    // The degree is hashed with the text, so a change in how degrees are counted alters the digest
    // even when the expression renders the same. Reordering two different constraints alters it as
    // well.
    const std::string line = std::to_string(e.degree_multiple()) + " " + air::to_string(e) + "\n";
    blake3_hasher_update(&h, line.data(), line.size());
  }
  std::array<std::uint8_t, 32> out{};
  blake3_hasher_finalize(&h, out.data(), out.size());
  // Two hex digits stand for one byte, so the 16 characters kept are the first 8 of the 32 digest
  // bytes.
  return platform::hex_encode(out).substr(0, 16);
}

// A mismatch in count or max_degree tells what kind of change happened, while the digest also
// notices a swapped operand or a different constant that leaves both numbers as they were.
struct GroupShape {
  const char* name;
  std::size_t count;
  std::size_t max_degree;
  const char* digest;
};

// Degrees count the first- and last-row selectors as 1 and the transition selector as 0.
constexpr GroupShape expected_groups[] = {
    {"StarkRowChip", 2, 2, "523d50441ee05510"},
    {"RangeTableChip", 12, 2, "f2e0354347910c85"},
    {"I8U8Chip", 8, 2, "535d071844a6e612"},
    {"ControlChip", 25, 2, "6623bdbcfea74eca"},
    {"program packing", 5, 1, "a02d2804ad616aa7"},
    {"InputChip", 24, 1, "0e4f6de57ca47f2c"},
    {"MatmulChip", 6, 3, "f5fbd200e647d98b"},
    {"Blake3Chip", 1208, 5, "399eb1503e88a354"},
    {"JackpotChip", 99, 4, "e9b3190734f36850"},
    {"FoldChip", 183, 2, "f5b35cc8fc6aada9"},
    {"StripeXorChip", 526, 3, "951d34214261e8f9"},
    {"TileAccumChip", 580, 3, "7f2e978744c919d4"},
    {"TileReduceChip", 268, 3, "8c2cdf1cee51f440"},
    {"tile bindings", 8, 3, "02ca54ce4b737666"},
    {"operand packing", 16, 2, "0725a675b5fd3207"},
    {"digest bindings", 48, 2, "f4a26d5a4f393d5c"},
    {"message slots", 9, 2, "56c32e2329404964"},
    {"message packing", 16, 3, "d08141274e92f61e"},
    {"last-row bindings", 20, 2, "d61dead20580310c"},
    {"W1 program binding", 22, 1, "73b4f125a080057c"},
    {"W2 job-key pins", 8, 2, "10219a3c5ba3ef4d"},
    {"W3 jackpot words", 16, 2, "0f4172c7970fd063"},
    {"W4 jackpot block start", 1, 2, "3b5773404cb1f69f"},
    {"W5 message from fold", 16, 2, "dc5877ba145a56e6"},
    {"W6 fold input", 1, 2, "97cbe2947ee3f8db"},
    {"W7 tile-reduce to fold", 1, 3, "ba197597605ffea2"},
};

TEST(CompositeConstraints, GroupsCountsDegreesAndFingerprints) {
  // Both modes are compared with the same rows, so the groups they share must be identical down to
  // the digest. Only W6 fold input depends on the mode: 26 groups are expected with folding and 25
  // without.
  for (const bool fold_mode : {true, false}) {
    SCOPED_TRACE(fold_mode ? "fold mode" : "stripe-major");
    const std::vector<RecordedGroup> groups = record_groups(fold_mode);
    std::vector<GroupShape> expected;
    for (const GroupShape& g : expected_groups) {
      if (fold_mode || std::string_view(g.name) != "W6 fold input") expected.push_back(g);
    }
    // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(groups.size(), expected.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      SCOPED_TRACE(groups[i].name);
      EXPECT_EQ(groups[i].name, expected[i].name);
      EXPECT_EQ(groups[i].constraints.size(), expected[i].count);
      EXPECT_EQ(max_degree(groups[i].constraints), expected[i].max_degree);
      EXPECT_EQ(digest(groups[i].constraints), expected[i].digest);
    }
  }
}

// Whole constraints in their exact shape: where a constant sits, operand order, which selector is the
// outer factor.
TEST(CompositeConstraints, ExactShapes) {
  const std::vector<RecordedGroup> groups = record_groups(true);
  // Looks a constraint up by group name and place in the group, so the cases survive a change in
  // the size of other groups. An unknown group yields a text that matches no rendering, and an
  // index past the end throws from at().
  const auto constraint = [&](std::string_view group, std::size_t i) {
    for (const RecordedGroup& g : groups) {
      if (g.name == group) return air::to_string(g.constraints.at(i));
    }
    return std::string("no such group");
  };
  struct Case {
    const char* group;
    std::size_t index;
    const char* rendering;
  };
  // Constants are printed as Goldilocks residues, modulus 18446744069414584321, so a very large
  // one is a negative number: 18446744069414584257 is -64 and 18446744069414584320 is -1. In
  // Main(0, c) the first argument is the row offset, 0 for the current row and 1 for the next.
  const Case cases[] = {
      {"StarkRowChip", 1, "Mul(IsTransition, Sub(Main(1, 273), Add(Main(0, 273), Const(1))))"},
      {"RangeTableChip", 0, "Mul(IsFirstRow, Main(0, 0))"},
      {"RangeTableChip", 6, "Mul(IsFirstRow, Sub(Main(0, 4), Const(18446744069414584257)))"},
      {"RangeTableChip", 11,
       "Mul(IsTransition, Mul(Sub(Main(1, 6), Main(0, 6)), Sub(Sub(Main(1, 6), Main(0, 6)), Const(1))))"},
      {"I8U8Chip", 4,
       "Mul(IsTransition, Mul(Sub(Main(1, 9), Main(0, 9)), Sub(Main(0, 8), Const(18446744069414584320))))"},
      {"I8U8Chip", 7,
       "Mul(IsTransition, Mul(Sub(Sub(Main(1, 8), Main(0, 8)), Sub(Main(1, 9), Main(0, 9))), "
       "Sub(Add(Sub(Main(1, 8), Main(0, 8)), Mul(Const(256), Sub(Main(1, 9), Main(0, 9)))), Const(257))))"},
      {"ControlChip", 21, "Sub(Main(0, 257), Add(Main(0, 258), Mul(Main(0, 259), Const(8192))))"},
      {"program packing", 2,
       "Sub(Main(0, 260), Add(Add(Main(0, 261), Mul(Main(0, 262), Const(8192))), "
       "Mul(Add(Main(0, 263), Mul(Main(0, 264), Const(8192))), Const(67108864))))"},
      {"InputChip", 8,
       "Sub(Main(0, 233), Add(Add(Add(Add(Main(0, 33), Mul(Main(0, 34), Const(256))), Mul(Main(0, 35), "
       "Const(65536))), Mul(Main(0, 36), Const(16777216))), Add(Add(Add(Main(0, 169), Mul(Main(0, 170), "
       "Const(256))), Mul(Main(0, 171), Const(65536))), Mul(Main(0, 172), Const(16777216)))))"},
      {"digest bindings", 47, "Mul(Main(0, 18), Sub(Main(0, 442), Public(51)))"},
      {"message slots", 8,
       "Sub(Add(Add(Add(Add(Add(Add(Add(Main(0, 1909), Main(0, 1910)), Main(0, 1911)), Main(0, 1912)), "
       "Main(0, 1913)), Main(0, 1914)), Main(0, 1915)), Main(0, 1916)), Mul(Main(0, 22), Main(0, 20)))"},
      {"message packing", 0,
       "Mul(Mul(Main(0, 22), Main(0, 20)), Sub(Main(0, 443), Add(Add(Add(Main(0, 97), Mul(Main(0, 98), "
       "Const(256))), Mul(Main(0, 99), Const(65536))), Mul(Main(0, 100), Const(16777216)))))"},
      {"last-row bindings", 19, "Mul(IsLastRow, Sub(Main(0, 377), Public(19)))"},
      {"W1 program binding", 9, "Sub(Main(0, 434), Preprocessed(0, 9))"},
      {"W2 job-key pins", 7, "Mul(Main(0, 25), Sub(Main(0, 442), Public(43)))"},
      {"W3 jackpot words", 0, "Mul(IsLastRow, Sub(Main(0, 362), Main(0, 1630)))"},
      {"W4 jackpot block start", 0, "Mul(Sub(Const(1), Main(0, 20)), Main(0, 23))"},
      {"W7 tile-reduce to fold", 0,
       "Mul(IsTransition, Mul(Mul(Main(0, 2244), Main(1, 1580)), Sub(Main(1, 1597), Main(0, 2411))))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " #" + std::to_string(c.index));
    EXPECT_EQ(constraint(c.group, c.index), c.rendering);
  }
  // The long sums, by their ends: the matmul step rule and the tile read-out.
  const std::string step = constraint("MatmulChip", 5);
  // Two flags steer the step. With column 12 set, the next value of column 357 is the new sum
  // alone; with only column 13 set, the sum is added to the old value; with neither, the old value
  // is carried.
  EXPECT_TRUE(
      step.starts_with("Mul(IsTransition, Sub(Main(1, 357), Add(Mul(Add(Main(0, 12), Main(0, 13)), "
                       "Add(Add("))
      << step;
  EXPECT_TRUE(
      step.ends_with("Mul(Main(0, 313), Main(0, 353)))), Mul(Sub(Const(1), Main(0, 12)), Main(0, 357)))))"))
      << step;
  const std::string read = constraint("tile bindings", 7);
  EXPECT_TRUE(read.starts_with("Mul(IsTransition, Mul(Main(0, 2244), Sub(Main(0, 2249), Add(Add(")) << read;
  EXPECT_TRUE(read.ends_with("Mul(Main(0, 1983), Main(1, 2243))))))")) << read;
  const std::string word = constraint("ControlChip", 24);
  EXPECT_TRUE(word.starts_with("Sub(Main(0, 11), Add(Add(Add(Add(Add(Add(Add(Add(")) << word;
  EXPECT_TRUE(word.ends_with("Mul(Main(0, 1917), Const(2305843009213693952))))")) << word;
}

TEST(CompositeConstraints, TotalsAndQuotientDegree) {
  EXPECT_EQ(composite_constraint_count(true), 3128u);
  EXPECT_EQ(composite_constraint_count(false), 3127u);
  const std::vector<ConstraintGroup> groups = composite_constraint_groups(true);
  std::size_t next = 0;
  // The groups must tile the constraint list, each starting where the one before ended.
  // StarkRowChip has first 0 and count 2, so RangeTableChip must have first 2 and I8U8Chip 14.
  for (const ConstraintGroup& g : groups) {
    EXPECT_EQ(g.first, next) << g.name;
    next += g.count;
  }
  // Inline groups 82, the chips 2864, the bindings 117.
  EXPECT_EQ(groups[7].first, 82u);
  // The six groups from Blake3Chip to TileReduceChip hold 1208 + 99 + 183 + 526 + 580 + 268 = 2864
  // constraints, so the tile bindings begin at 2946. Adding or dropping a group moves these
  // subscripts as well as the sums.
  EXPECT_EQ(groups[13].first, 82u + 2864u);
  EXPECT_EQ(groups[19].first, 82u + 2864u + 117u);
  // The highest degree, 5, needs a quotient of 4 chunks.
  const CompositeFullAir air(zero_program(8192), true, ProverProfile::Specified);
  // The result is the base-2 logarithm of the chunk count, not the degree: dividing by the
  // vanishing polynomial takes one off degree 5, which leaves 4 chunks, and log2 of 4 is 2.
  EXPECT_EQ(stark::infer_constraint_degree(air, air::air_symbolic_sizes(air), {}, 0), 2u);
}

TEST(CompositeLookups, RegistrationsByProfile) {
  struct Case {
    ProverProfile profile;
    std::size_t total;
    std::size_t cv_routing;
  };
  for (const Case c : {Case{ProverProfile::Specified, 357, 2}, Case{ProverProfile::Hardened, 359, 4}}) {
    SCOPED_TRACE(platform::profile_name(c.profile));
    const CompositeFullAir air(zero_program(8192), true, c.profile);
    const std::vector<air::Lookup> raw = stark::collect_air_lookups_by_kind(air);
    ASSERT_EQ(raw.size(), c.total);
    std::vector<std::pair<std::string, std::size_t>> runs;
    for (const air::Lookup& l : raw) {
      ASSERT_TRUE(l.name.has_value());
      // Compresses the list into runs of equal names. Order counts: if the lookups of one name
      // were split by another, that name would appear twice and the comparison would fail even
      // with the right totals.
      if (runs.empty() || runs.back().first != *l.name) runs.emplace_back(*l.name, 0);
      ++runs.back().second;
    }
    // The six fixed runs add up to 65 + 7 + 129 + 65 + 65 + 24 = 355, and cv_routing brings the
    // total to 357 or 359. Since cv_routing comes last, the profile does not shift the index of an
    // earlier lookup.
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"urange8", 65}, {"urange13", 7},       {"irange7p1", 129},          {"irange8", 65},
        {"i8u8", 65},    {"noised_packed", 24}, {"cv_routing", c.cv_routing}};
    EXPECT_EQ(runs, expected);
  }
}

TEST(CompositeLookups, TupleAndMultiplicityShapes) {
  // The hardened profile is needed because indices 357 and 358 exist only there; the specified one
  // ends at 356.
  const CompositeFullAir air(zero_program(8192), true, ProverProfile::Hardened);
  const std::vector<air::Lookup> raw = stark::collect_air_lookups_by_kind(air);
  const auto tuple = [](const air::Lookup& l) {
    std::string out;
    for (const SymbolicExpression& e : l.elements.at(0)) out += air::to_string(e) + "; ";
    return out + "x " + air::to_string(l.multiplicities.at(0)) + " w" + std::to_string(l.weight);
  };
  struct Case {
    std::size_t index;
    const char* expected;
  };
  // The sums are the start of a run plus an offset in it: urange13 starts at 65, irange7p1 at 72,
  // irange8 at 201, i8u8 at 266, noised_packed at 331 and cv_routing at 355. A run that changes
  // size shifts the later indices. In the cases listed, a negated multiplicity goes with weight 0
  // and a plain one with weight 1.
  const Case cases[] = {
      {0, "Main(0, 0); x Neg(Main(0, 1)) w0"},
      {1, "Main(0, 97); x Main(0, 22) w1"},
      {65 + 1, "Main(0, 258); x Const(1) w1"},
      {65 + 6, "Main(0, 264); x Const(1) w1"},
      {72 + 1, "Main(0, 169); x Const(1) w1"},
      {72 + 65, "Main(0, 33); x Const(1) w1"},
      {201 + 33, "Main(0, 322); x Const(1) w1"},
      {266, "Main(0, 8); x Neg(Main(0, 10)) w0"},
      {267, "Add(Mul(Const(256), Main(0, 33)), Main(0, 97)); x Main(0, 22) w1"},
      {331, "Main(0, 257); Main(0, 233); Main(0, 234); x Neg(Main(0, 249)) w0"},
      {334,
       "Add(Main(0, 257), Const(3)); Main(0, 239); Main(0, 240); x Neg(Mul(Main(0, 252), Main(0, 22))) w0"},
      {339, "Main(0, 265); Main(0, 274); Main(0, 275); x Add(Main(0, 12), Main(0, 13)) w1"},
      {346, "Main(0, 272); Main(0, 320); Main(0, 321); x Add(Main(0, 12), Main(0, 13)) w1"},
      {354, "Add(Main(0, 257), Const(7)); Main(0, 247); Main(0, 248); x Main(0, 22) w1"},
      {355,
       "Main(0, 273); Main(0, 1523); Main(0, 1524); Main(0, 1525); Main(0, 1526); Main(0, 1527); Main(0, "
       "1528); "
       "Main(0, 1529); Main(0, 1530); x Neg(Main(0, 1579)) w0"},
      {356,
       "Main(0, 434); Main(0, 435); Main(0, 436); Main(0, 437); Main(0, 438); Main(0, 439); Main(0, 440); "
       "Main(0, 441); Main(0, 442); x Main(0, 19) w1"},
      {357,
       "Main(0, 266); Main(0, 443); Main(0, 444); Main(0, 445); Main(0, 446); Main(0, 447); Main(0, 448); "
       "Main(0, 449); Main(0, 450); x Main(0, 24) w1"},
      {358,
       "Main(0, 267); Main(0, 451); Main(0, 452); Main(0, 453); Main(0, 454); Main(0, 455); Main(0, 456); "
       "Main(0, 457); Main(0, 458); x Main(0, 26) w1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(tuple(raw.at(c.index)), c.expected);
  }
}

TEST(CompositeLookups, HasInteractionsForAnyProgramWidth) {
  // 22 is the real program width; 0 and 30 are widths that check_program_shape would refuse, yet
  // the answer stays the same.
  for (const std::size_t width : {std::size_t{0}, std::size_t{22}, std::size_t{30}}) {
    EXPECT_TRUE(composite_has_interactions(width, ProverProfile::Specified));
    EXPECT_TRUE(composite_has_interactions(width, ProverProfile::Hardened));
  }
}

TEST(CompositeFullAir, Description) {
  const CompositeFullAir air(zero_program(8192), false, ProverProfile::Specified);
  EXPECT_EQ(air.width(), 2478u);
  EXPECT_EQ(air.preprocessed_width(), 22u);
  EXPECT_EQ(air.num_public_values(), 60u);
  EXPECT_EQ(air.num_periodic_columns(), 0u);
  const std::vector<std::size_t> next = air.main_next_row_columns();
  ASSERT_EQ(next.size(), 2478u);
  EXPECT_EQ(next.front(), 0u);
  EXPECT_EQ(next.back(), 2477u);
  const std::optional<ProgramMatrix> program = air.preprocessed_trace();
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(program->height(), 8192u);
  EXPECT_EQ(program->width(), 22u);
}

TEST(ProgramShape, Errors) {
  struct Case {
    const char* name;
    std::size_t values;
    std::size_t width;
    const char* message;
    const char* rendering;
  };
  // Each case has values / width rows: 22 * 12 gives 12 and 66 gives 3, neither a power of two.
  // The empty matrix needs its own case because 0 passes the common test x & (x - 1) == 0. The
  // width 21 case has 8 rows, a good height, so only the width can be refused.
  const Case cases[] = {
      {"width 21", 21 * 8, 21, "program width mismatch (expected 22, got 21)",
       "WidthMismatch { expected: 22, actual: 21 }"},
      {"22 x 12", 22 * 12, 22, "program height must be a non-zero power of two, got 12",
       "HeightNotPowerOfTwo { height: 12 }"},
      {"22 x 3", 66, 22, "program height must be a non-zero power of two, got 3",
       "HeightNotPowerOfTwo { height: 3 }"},
      {"empty", 0, 22, "program height must be a non-zero power of two, got 0",
       "HeightNotPowerOfTwo { height: 0 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramMatrix program(std::vector<Goldilocks>(c.values), c.width);
    const auto shape = check_program_shape(program);
    ASSERT_FALSE(shape.has_value());
    EXPECT_EQ(error_message(shape.error()), c.message);
    EXPECT_EQ(render(shape.error()), c.rendering);
  }
  EXPECT_TRUE(check_program_shape(ProgramMatrix::zeros(8192, 22)).has_value());
}

TEST(ProgramShapeDeathTest, HandleStopsOnABadShape) {
  // EXPECT_DEATH runs the call in a child process and matches its error output against a regular
  // expression, hence the escaped braces. A bad shape ends the process instead of coming back as
  // an error value, so callers must check the shape beforehand.
  EXPECT_DEATH(program_matrix_handle(ProgramMatrix(std::vector<Goldilocks>(21 * 4), 21), true,
                                     ProverProfile::Specified),
               "canonical program shape already validated: WidthMismatch \\{ expected: 22, actual: 21 \\}");
  EXPECT_DEATH(program_matrix_handle(ProgramMatrix(std::vector<Goldilocks>(22 * 12), 22), true,
                                     ProverProfile::Specified),
               "canonical program shape already validated: HeightNotPowerOfTwo \\{ height: 12 \\}");
}

TEST(ProgramShape, HandleMovesTheMatrix) {
  ProgramMatrix program = ProgramMatrix::zeros(8192, 22);
  // The address is taken before the move, because program gives up its cells there. Finding the
  // same address inside the AIR shows that they were handed over and not copied.
  const Goldilocks* cells = program.values().data();
  const CompositeFullAir air = program_matrix_handle(std::move(program), true, ProverProfile::Specified);
  // A count of 1 means that the AIR holds the only handle to the matrix, and also that program()
  // does not return a copy, which would make it 2.
  EXPECT_EQ(air.program().use_count(), 1);
  EXPECT_EQ(air.program()->values().data(), cells);
  EXPECT_TRUE(air.fold_mode());
}

TEST(ProgramColumns, ExtractedFromATrace) {
  const std::size_t h = 16;
  field::RowMajorMatrix<Goldilocks> trace = field::RowMajorMatrix<Goldilocks>::zeros(h, composite_width);
  for (std::size_t r = 0; r < h; ++r) {
    // 1000 * r + l differs for each cell because l stays below 22, so a swapped row or column is
    // noticed: row 3, column 5 holds 3005. The 99 put in cv_in equals none of these values and
    // would stand out if that column were taken.
    for (std::size_t l = 0; l < program_width; ++l)
      trace.get(r, program_columns[l]) = Goldilocks(1000 * r + l);
    trace.get(r, col::cv_in) = Goldilocks(99);  // not a program column
  }
  const ProgramMatrix program = extract_program_columns(trace);
  ASSERT_EQ(program.width(), 22u);
  ASSERT_EQ(program.height(), h);
  for (std::size_t r = 0; r < h; ++r) {
    for (std::size_t l = 0; l < program_width; ++l) EXPECT_EQ(program.get(r, l), Goldilocks(1000 * r + l));
  }
  // One row of 100 columns is narrower than a composite trace. The extraction answers with a
  // matrix of height 0, which check_program_shape refuses.
  EXPECT_EQ(
      extract_program_columns(field::RowMajorMatrix<Goldilocks>(std::vector<Goldilocks>(100), 100)).height(),
      0u);
}

}  // namespace
}  // namespace gq::aipow_zk
