/*
 * Tests the LogUp lookup argument from end to end: collecting lookups from an AIR, bounding
 * degrees and multiplicities, deriving challenges, generating the permutation trace and evaluating
 * the constraints that tie it to the main trace. Trace tests mostly start from a Batch, which
 * fixes the order of work: bus ids first, then challenges, then the permutation trace, then
 * constraint values at rows or points. Expected values come from slow, direct computations or from
 * recorded symbolic expressions, and are compared with the generator, the scalar prover folder,
 * the evaluation kernels and the verifier folder. The closing tests pin the abort messages for
 * broken preconditions and check that a boxed AIR gives the same constraints as the AIR it holds.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "air/air.h"
#include "air/air_eval_kernels.h"
#include "air/expression_evaluation.h"
#include "air/expression_format.h"
#include "air/logup_constraints.h"
#include "air/lookup.h"
#include "air/lookup_permutation_trace.h"
#include "air/lookup_verification.h"
#include "air/trace_row.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "support/kernels_under_test.h"
#include "test_airs.h"

namespace gq::air {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using field::RowMajorMatrix;
using test::ConsumerAir;
using test::ProducerAir;

using test::lookups_of;
using test::random_ext;

// Bus ids over all instances in order: a name seen before takes its id, every other lookup the
// next id; also the widest tuple (at least 1).
struct BusIds {
  // One inner list per instance, holding one id per lookup in the order of that instance's
  // lookups, so position k here belongs to lookup k.
  std::vector<std::vector<std::size_t>> ids;
  // Doubles as the next free id while indexing, so the ids handed out are exactly 0 to count - 1
  // and each can index bus_values.
  std::size_t count = 0;
  // Starts at 1 because build_lookup_challenges aborts on a width of 0, which a batch with no
  // tuples or only empty ones would otherwise give.
  std::size_t width = 1;
};

// Walks the instances once and gives out ids in order of first appearance. For example, instances
// {unnamed, "range"} and {"range"} give ids {0, 1} and {1} with count 2. Instances that share a
// bus must be passed in the same call, since the name map lives only as long as the call.
BusIds index_buses(const std::vector<std::vector<Lookup>>& instances) {
  BusIds out;
  std::map<std::string, std::size_t> names;
  for (const auto& lookups : instances) {
    std::vector<std::size_t> ids;
    for (const Lookup& l : lookups) {
      for (const auto& t : l.elements) out.width = std::max(out.width, t.size());
      if (l.name) {
        // try_emplace stores the candidate id only when the name is new; for a known name it
        // leaves the old id in place and count must not move, or an id would be skipped.
        auto [it, inserted] = names.try_emplace(*l.name, out.count);
        if (inserted) ++out.count;
        ids.push_back(it->second);
      } else {
        // An unnamed lookup never shares an id, so its fractions use a bus value of their own and
        // are expected to cancel inside its own instance.
        ids.push_back(out.count++);
      }
    }
    out.ids.push_back(ids);
  }
  return out;
}

// Lays the challenges out as two entries per lookup: the bus value at 2k and beta at 2k + 1. For
// ids {2, 0} the result is bus_values[2], beta, bus_values[0], beta. naive_permutation and the
// hand-written expectations below read the same layout.
std::vector<BinomialExtension> instance_challenges(const LookupChallenges& lc, const std::vector<std::size_t>& ids) {
  std::vector<BinomialExtension> out;
  for (const std::size_t id : ids) {
    out.push_back(lc.bus_values[id]);
    out.push_back(lc.beta);
  }
  return out;
}

// The producer (height 8) and consumer (height 16) traces, balanced on both buses and in the
// consumer's local lookup.
struct Batch {
  // Four columns: the value v, its use count, v squared, and the use count again, so the two buses
  // have separate multiplicity columns.
  RowMajorMatrix<Goldilocks> producer;
  // Five columns: x, the selector s, y, z and x squared.
  RowMajorMatrix<Goldilocks> consumer;
  // The default initialisers run before the constructor body, which needs both lookup lists to
  // number the buses.
  std::vector<Lookup> producer_lookups = lookups_of(ProducerAir{});
  std::vector<Lookup> consumer_lookups = lookups_of(ConsumerAir{});
  LookupChallenges challenges;
  std::vector<BinomialExtension> producer_challenges;
  std::vector<BinomialExtension> consumer_challenges;

  // Fills the consumer first while counting its uses, then builds the producer from those counts,
  // so that the buses balance by construction. Everything random is drawn from the one generator,
  // so the order of the draws is part of what a seed means. The producer's height stays 8 whatever
  // consumer_height is.
  explicit Batch(std::uint64_t seed, std::size_t consumer_height = 16) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint64_t> counts(8, 0);
    std::vector<Goldilocks> c;
    std::vector<Goldilocks> ys;
    for (std::size_t r = 0; r < consumer_height; ++r) ys.push_back(Goldilocks(rng() % 50));
    // z is a reordering of y, so the fractions over y and over z sum to the same value and the
    // unnamed lookup cancels. Its second tuple reads column 3 of the next row, which still meets
    // each z once because rows wrap around.
    std::vector<Goldilocks> zs = ys;
    std::shuffle(zs.begin(), zs.end(), rng);
    for (std::size_t r = 0; r < consumer_height; ++r) {
      const std::uint64_t x = rng() % 8;
      // The comparison yields 0 or 1, and about two rows in three are selected.
      const std::uint64_t s = rng() % 3 != 0;
      // Adding s instead of 1 counts just the selected rows; counting unselected ones would give
      // the producer more uses than the consumer makes.
      counts[x] += s;
      for (const std::uint64_t v : {x, s}) c.push_back(Goldilocks(v));
      c.push_back(ys[r]);
      c.push_back(zs[r]);
      // The "square" tuple reads this cell, column 4, so it has to hold the same x * x that the
      // producer provides for x.
      c.push_back(Goldilocks(x * x));
    }
    consumer = RowMajorMatrix<Goldilocks>(c, 5);
    std::vector<Goldilocks> p;
    // Each possible x from 0 to 7 gets a row, including values never used, whose count is 0. If
    // the value 3 was selected twice, its row is 3, 2, 9, 2.
    for (std::uint64_t v = 0; v < 8; ++v) {
      for (const std::uint64_t cell : {v, counts[v], v * v, counts[v]}) p.push_back(Goldilocks(cell));
    }
    producer = RowMajorMatrix<Goldilocks>(p, 4);
    // Both instances are numbered together, producer first, so a bus name they share maps to one
    // id and therefore to one bus value; numbered apart, their terminals would not cancel.
    const BusIds buses = index_buses({producer_lookups, consumer_lookups});
    challenges = build_lookup_challenges(random_ext(rng), random_ext(rng), buses.width, buses.count);
    producer_challenges = instance_challenges(challenges, buses.ids[0]);
    consumer_challenges = instance_challenges(challenges, buses.ids[1]);
  }
};

// The permutation trace computed naively: one inversion per fraction, row by row.
LookupPermutationTrace naive_permutation(const RowMajorMatrix<Goldilocks>& main, std::span<const Lookup> lookups,
                                         std::span<const BinomialExtension> challenges) {
  // The trace has n + 1 columns: column 0 is the running sum and column 1 + k holds the fraction
  // sum of lookup k. Two lookups thus give three columns.
  const std::size_t h = main.height(), n = lookups.size();
  LookupPermutationTrace out{RowMajorMatrix<BinomialExtension>::zeros(h, n + 1), BinomialExtension::zero()};
  BinomialExtension running = BinomialExtension::zero();
  for (std::size_t r = 0; r < h; ++r) {
    // The next row wraps, so the last row sees row 0 as its successor; with a single row both
    // views show the same cells.
    const TraceRow row(main.row_slice(r), main.row_slice((r + 1) % h), {}, {}, {}, r, h);
    // Stored before this row's fractions are added, so column 0 at row r covers the rows before r
    // and is 0 at row 0.
    out.trace.get(r, 0) = running;
    for (std::size_t k = 0; k < n; ++k) {
      const BinomialExtension a = challenges[2 * k], b = challenges[2 * k + 1];
      BinomialExtension sum = BinomialExtension::zero();
      for (std::size_t i = 0; i < lookups[k].elements.size(); ++i) {
        const Goldilocks m = evaluate(lookups[k].multiplicities[i], row);
        // Skipping a zero multiplicity before touching the tuple matters twice: the elements may
        // not be readable on that row, and a vanishing denominator must not reach the inversion.
        if (m.is_zero()) continue;
        BinomialExtension acc = BinomialExtension::zero();
        // Horner's rule with the first element in the highest power: a tuple (x, y) gives x * b +
        // y. An empty tuple leaves acc at 0, so its denominator is just a.
        for (const SymbolicExpression& e : lookups[k].elements[i]) acc = acc * b + evaluate(e, row);
        sum += (a - acc).inverse() * m;
      }
      out.trace.get(r, 1 + k) = sum;
      running += sum;
    }
  }
  // The total over all rows and lookups. No row of column 0 holds it, since that column stops
  // short of the last row's own fractions; the last-row constraint supplies the link.
  out.terminal = running;
  return out;
}

// The shape is asserted first so that indexing want by got's size stays in range. A failing ASSERT
// leaves this helper only, and the calling test goes on.
void expect_same_trace(const LookupPermutationTrace& got, const LookupPermutationTrace& want) {
  ASSERT_EQ(got.trace.width(), want.trace.width());
  ASSERT_EQ(got.trace.height(), want.trace.height());
  for (std::size_t i = 0; i < got.trace.values().size(); ++i) {
    ASSERT_EQ(got.trace.values()[i], want.trace.values()[i]) << "cell " << i;
  }
  EXPECT_EQ(got.terminal, want.terminal);
}

TEST(LookupRegistrationTest, ConvertsUnnamedLookupsFirstThenInteractionsInOrder) {
  const std::vector<Lookup> consumer = lookups_of(ConsumerAir{});
  // Asserted, not just expected, because the lines below index the list.
  ASSERT_EQ(consumer.size(), 3u);
  EXPECT_FALSE(consumer[0].name.has_value());
  EXPECT_EQ(consumer[0].elements.size(), 2u);
  EXPECT_EQ(to_string(consumer[0].elements[1][0]), "Main(1, 3)");
  // The unnamed lookup carries weight 0 and so adds nothing to the weighted height sum that
  // check_lookups_aligned bounds.
  EXPECT_EQ(consumer[0].weight, 0u);
  EXPECT_EQ(consumer[1].name, "range");
  EXPECT_EQ(consumer[2].name, "square");
  EXPECT_EQ(to_string(consumer[2].elements[0][1]), "Main(0, 4)");
  EXPECT_EQ(consumer[2].weight, 1u);
  // The column must equal the position in the list; generate_lookup_permutation aborts on a list
  // that breaks this rule.
  for (std::size_t j = 0; j < consumer.size(); ++j) EXPECT_EQ(consumer[j].column, j);

  SymbolicAirBuilder b(0, 1, 0, 0, 0, 0, 0);
  EXPECT_TRUE(collect_air_lookups(b.lookup_interactions(), b.local_lookups()).empty());
  b.register_lookup("urange8", SymbolicExpression(b.main().local()[0]), SymbolicExpression(Goldilocks(1)), 1);
  // Registering the same name again must append, not merge: one lookup before the loop, 64 here
  // and one after it make 66. Since the first sits at index 0, index 64 holds the loop's last
  // multiplicity, 63.
  for (int i = 0; i < 64; ++i) {
    b.register_lookup_from_iter("urange8", std::vector<SymbolicVariable>{b.main().next()[0]},
                           SymbolicExpression(Goldilocks(i)), 1);
  }
  // A tuple without elements is still registered and converted, with its one empty tuple kept.
  b.register_lookup("", std::vector<SymbolicExpression>{}, SymbolicExpression(), 7);
  const std::vector<Lookup> many = collect_air_lookups(b.lookup_interactions(), b.local_lookups());
  ASSERT_EQ(many.size(), 66u);
  for (std::size_t j = 0; j < 65; ++j) {
    EXPECT_EQ(many[j].column, j);
    EXPECT_EQ(many[j].name, "urange8");
    EXPECT_EQ(many[j].elements.size(), 1u);
    EXPECT_EQ(many[j].multiplicities.size(), 1u);
  }
  EXPECT_EQ(to_string(many[64].multiplicities[0]), "Const(63)");
  EXPECT_EQ(many[65].name, "");
  EXPECT_TRUE(many[65].elements[0].empty());
}

// The lookup constraint is D * h - N, with D the product of the tuple denominators, h the
// permutation cell and N the sum of each multiplicity times the other denominators. Its degree is
// the larger of 1 plus the sum of the tuple degrees and the highest degree in N.
TEST(LookupDegreeTest, MatchesTheLogUpConstraintDegree) {
  const SymbolicExpression x = SymbolicVariable::main(0, 0), y = SymbolicVariable::main(0, 1);
  const SymbolicExpression one = Goldilocks(1), five = Goldilocks(5);
  struct Case {
    std::string name;
    Lookup lookup;
    std::size_t degree;
  };
  // Two examples: tuples {x} and {y} with multiplicities y and x give max(1 + 1 + 1, 1 + 1) = 3,
  // while {x} with multiplicity x * x * y gives max(1 + 1, 3) = 3. A tuple counts with its highest
  // element degree, not the sum, and constants, public values and challenges count 0.
  const std::vector<Case> cases = {
      {"no tuples", Lookup{}, 1},
      {"one degree-1 tuple, degree-1 multiplicity", Lookup{{{x}}, {y}}, 2},
      {"two such tuples", Lookup{{{x}, {y}}, {y, x}}, 3},
      {"constants only", Lookup{{{one, five}}, {five}}, 1},
      {"elements of degree 1 and 2 count 2", Lookup{{{x, x * y}}, {one}}, 3},
      {"multiplicity dominates", Lookup{{{x}}, {x * x * y}}, 3},
      {"empty tuple", Lookup{{{}}, {x}}, 1},
      {"public multiplicity", Lookup{{{x}, {x}}, {SymbolicVariable::public_value(0), one}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lookup_constraint_degree(c.lookup), c.degree);
    // A lookup without tuples is checked through the degree function alone here; its recorded
    // constraint is pinned in SymbolicTreesAreBuiltInTheFixedOrder.
    if (c.lookup.elements.empty()) continue;
    // The recorded lookup constraint has the same degree.
    SymbolicAirBuilder b(with_lookup_sizes(SymbolicBuilderSizes{0, 2, 1}, 1));
    eval_logup_constraints(b, std::span(&c.lookup, 1));
    // Index 0 is the lookup's own constraint; the running-sum constraints follow it.
    EXPECT_EQ(b.ext_constraints()[0].degree_multiple(), c.degree);
  }
}

// Bus i gets alpha + (i + 1) * beta^width. A tuple of at most width elements uses the powers of
// beta from 0 to width - 1, so the bus term sits in a power that no tuple element reaches.
TEST(LookupChallengesTest, BusValuesFingerprintsAndHeightBound) {
  std::mt19937_64 rng(3);
  const BinomialExtension alpha = random_ext(rng), beta = random_ext(rng);
  EXPECT_EQ(build_lookup_challenges(alpha, beta, 1, 1).bus_values, std::vector<BinomialExtension>{alpha + beta});
  const BinomialExtension beta3 = beta * beta * beta;
  const LookupChallenges lc = build_lookup_challenges(alpha, beta, 3, 2);
  // With width 3 and two buses, the second value adds beta cubed twice, which shows that the
  // factor is the bus number counted from one.
  EXPECT_EQ(lc.bus_values, (std::vector<BinomialExtension>{alpha + beta3, alpha + beta3 + beta3}));
  EXPECT_EQ(lc.alpha, alpha);
  EXPECT_EQ(lc.beta, beta);
  EXPECT_EQ(build_lookup_challenges(alpha, beta, 13, 1).bus_values[0], alpha + beta.exp_u64(13));

  const BinomialExtension a = random_ext(rng), b = random_ext(rng), x = random_ext(rng), y = random_ext(rng);
  const std::vector<std::vector<BinomialExtension>> tuples = {{x, y}, {}, {x}};
  // One tuple of each length: two elements give a - (x * b + y), none gives a, and one gives a - x
  // without involving b.
  EXPECT_EQ(logup_denominators<BinomialExtension>(tuples, a, b),
            (std::vector<BinomialExtension>{a - (x * b + y), a, a - x}));
}

// The bound is the sum over instances of height times total weight, which must stay below the
// field order p = 2^64 - 2^32 + 1. The cases sit on both sides of p and at sizes where 32-bit or
// 64-bit arithmetic would wrap and let a batch through.
TEST(LookupChallengesTest, HeightBoundIsExactAndNeverWraps) {
  // Builds lookups that differ in weight alone, with no tuples, because the bound depends on
  // weights and heights.
  auto weighted = [](std::vector<std::uint32_t> weights) {
    std::vector<Lookup> lookups(weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) lookups[i].weight = weights[i];
    return lookups;
  };
  using field::u128;
  // Held in 128 bits because the expected sums go beyond 64 bits.
  const u128 p = Goldilocks::order;
  struct Case {
    std::string name;
    std::vector<std::vector<Lookup>> lookups;
    std::vector<std::uint64_t> heights;
    // Empty when the check must pass; otherwise the exact sum the error has to report.
    std::optional<u128> failing_sum;
  };
  // For the small batch the sum is 64 * 2^20 + 3 * 2^10 = 67111936, far below p. Heights 2^63 and
  // 2^63 - 2^32 with weight 1 sum to 2^64 - 2^32 = p - 1 and pass; one more row makes exactly p
  // and fails. Weight 2^31 at height 2^33 gives 2^64, which would wrap to 0 in 64 bits.
  const std::vector<Case> cases = {
      {"no lookups", {{}, {}}, {1ULL << 30, 1ULL << 31}, std::nullopt},
      {"weight 0 whatever the height", {weighted({0, 0})}, {1ULL << 63}, std::nullopt},
      {"small batch", {weighted({60, 4}), weighted({3})}, {1ULL << 20, 1ULL << 10}, std::nullopt},
      {"exactly 2^64", {weighted({1U << 31})}, {1ULL << 33}, u128{1} << 64},
      {"p - 1 passes", {weighted({1}), weighted({1})}, {(1ULL << 63), (1ULL << 63) - (1ULL << 32)}, std::nullopt},
      {"exactly p fails", {weighted({1}), weighted({1})}, {(1ULL << 63), (1ULL << 63) - (1ULL << 32) + 1}, p},
      // Two weights of 2^32 - 1 sum to 2^33 - 2; kept in 32 bits the sum would wrap to 2^32 - 2
      // and the batch (2^65 - 2^33 in truth) would pass as 2^64 - 2^33 < p.
      {"weight sum beyond 32 bits", {weighted({0xFFFFFFFFu, 0xFFFFFFFFu})}, {1ULL << 32},
       (u128{0x1FFFFFFFEULL}) << 32},
      {"largest heights and weights stay exact", {weighted({0xFFFFFFFFu}), weighted({0xFFFFFFFFu})}, {~0ULL, ~0ULL},
       u128{0xFFFFFFFFu} * ~0ULL * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = check_lookups_aligned(c.lookups, c.heights);
    if (!c.failing_sum) {
      EXPECT_TRUE(result.has_value());
      continue;
    }
    ASSERT_FALSE(result.has_value());
    // The 64 is the field size in bits that the error carries beside the sum.
    EXPECT_EQ(result.error(), LookupError::multiplicity_height_bound_exceeded(*c.failing_sum, 64));
  }
  // Five instances of weight 2^33 - 2 at height 2^64 - 1 add up to a little under 5 * 2^97, which
  // still fits in 128 bits, so the reported sum must be exact.
  const std::vector<std::vector<Lookup>> huge(5, weighted({0xFFFFFFFFu, 0xFFFFFFFFu}));
  const std::vector<std::uint64_t> tall(5, ~0ULL);
  EXPECT_EQ(check_lookups_aligned(huge, tall).error().weighted_height_sum, u128{0x1FFFFFFFEULL} * ~0ULL * 5);
}

TEST(LookupErrorTest, EveryVariantRendersAndComesFromItsCheck) {
  struct Case {
    std::expected<void, LookupError> result;
    std::string debug;
    std::string alternate;
  };
  // A single terminal of one has nothing to cancel it, so the global sum cannot be zero.
  const std::vector<std::optional<BinomialExtension>> unbalanced = {BinomialExtension::one()};
  std::vector<std::vector<Lookup>> heavy(1, std::vector<Lookup>(1));
  // Weight 2^31 times the height 2^33 below is 2^64 = 18446744073709551616, the number printed in
  // the rendered error.
  heavy[0][0].weight = 1U << 31;
  const std::vector<std::uint64_t> heights = {1ULL << 33};
  // Each entry makes a check fail, so the test covers both the check and the rendering of its
  // error. Variants without fields print the same text in both styles, while those with fields
  // spread over several lines in the alternate one. For the width case, 2 lookups need 3 extension
  // columns of two limbs each, hence the expected 6.
  const std::vector<Case> cases = {
      {check_global_lookup_sums(unbalanced), "TerminalSumNonZero", "TerminalSumNonZero"},
      {check_permutation_commitment(false, true), "CommitmentMismatch", "CommitmentMismatch"},
      {check_terminal_presence(3, true, false),
       "TerminalPresenceMismatch { air: 3, expected_present: true, got_present: false }",
       "TerminalPresenceMismatch {\n    air: 3,\n    expected_present: true,\n    got_present: false,\n}"},
      {check_permutation_lengths(1, 6, 4), "PermutationLengthMismatch { air: 1 }",
       "PermutationLengthMismatch {\n    air: 1,\n}"},
      {check_permutation_widths(2, 2, 4, 4), "PermutationWidthMismatch { air: 2, expected: 6 }",
       "PermutationWidthMismatch {\n    air: 2,\n    expected: 6,\n}"},
      {check_lookups_aligned(heavy, heights),
       "MultiplicityHeightBoundExceeded { weighted_height_sum: 18446744073709551616, field_bits: 64 }",
       "MultiplicityHeightBoundExceeded {\n    weighted_height_sum: 18446744073709551616,\n    field_bits: 64,\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    ASSERT_FALSE(c.result.has_value());
    EXPECT_EQ(debug_string(c.result.error()), c.debug);
    EXPECT_EQ(debug_string(c.result.error(), true), c.alternate);
    // The user-facing message is the one-line debug form, so changing one of the two texts alone
    // breaks this.
    EXPECT_EQ(error_message(c.result.error()), c.debug);
  }
  EXPECT_TRUE(check_permutation_commitment(true, true).has_value());
  // The mismatch is reported in both directions: a commitment without lookups to justify it and
  // lookups without a commitment fail alike.
  EXPECT_EQ(check_permutation_commitment(true, false).error(), LookupError::commitment_mismatch());
  EXPECT_TRUE(check_terminal_presence(0, false, false).has_value());
  EXPECT_EQ(check_terminal_presence(4, false, true).error(), LookupError::terminal_presence_mismatch(4, false, true));
  EXPECT_TRUE(check_permutation_widths(0, 0, 0, 0).has_value());
  // Without lookups the expected width is 0, not the 2 that a lone running-sum column would take.
  EXPECT_EQ(check_permutation_widths(0, 0, 2, 0).error(), LookupError::permutation_width_mismatch(0, 0));
  // Both widths are checked: the first, 6, is right for two lookups, and the second, 4, alone
  // causes the failure.
  EXPECT_EQ(check_permutation_widths(0, 2, 6, 4).error(), LookupError::permutation_width_mismatch(0, 6));
  EXPECT_TRUE(check_permutation_lengths(0, 6, 6).has_value());
}

TEST(GlobalLookupSumsTest, SkipsAbsentTerminalsAndComparesCanonically) {
  const BinomialExtension t(Goldilocks(5), Goldilocks(9));
  using T = std::vector<std::optional<BinomialExtension>>;
  EXPECT_TRUE(check_global_lookup_sums(T{}).has_value());
  // No terminals, or only absent ones, sum to zero and pass, as in a batch without lookups.
  EXPECT_TRUE(check_global_lookup_sums(T{std::nullopt, std::nullopt}).has_value());
  EXPECT_TRUE(check_global_lookup_sums(T{t, std::nullopt, -t}).has_value());
  // One more than -t leaves a sum of one, so an absent entry in the middle must not end the
  // summation early.
  EXPECT_FALSE(check_global_lookup_sums(T{t, std::nullopt, -t + BinomialExtension::one()}).has_value());
  // Limbs that add up to exactly p count as zero.
  const BinomialExtension word_p(Goldilocks(Goldilocks::order - 1), Goldilocks(Goldilocks::order - 2));
  // Limb by limb, (p - 1) + 1 and (p - 2) + 2 both give p, so the comparison with zero has to
  // reduce first.
  EXPECT_TRUE(check_global_lookup_sums(T{word_p, BinomialExtension(Goldilocks(1), Goldilocks(2))}).has_value());
}

// Comparing with the naive trace covers every cell, while the terminal checks show that the traces
// fulfil their purpose: producer and consumer cancel across instances.
TEST(LookupPermutationTraceTest, MatchesTheNaiveComputationAndTerminalsCancel) {
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const Batch batch(seed);
    const auto producer = generate_lookup_permutation(batch.producer, std::nullopt, {}, batch.producer_lookups,
                                                      batch.producer_challenges);
    const auto consumer = generate_lookup_permutation(batch.consumer, std::nullopt, {}, batch.consumer_lookups,
                                                      batch.consumer_challenges);
    expect_same_trace(producer, naive_permutation(batch.producer, batch.producer_lookups, batch.producer_challenges));
    expect_same_trace(consumer, naive_permutation(batch.consumer, batch.consumer_lookups, batch.consumer_challenges));
    // Two producer lookups and three consumer lookups, each plus the running-sum column.
    EXPECT_EQ(producer.trace.width(), 3u);
    EXPECT_EQ(consumer.trace.width(), 4u);
    // The local lookup balances alone: its column sums to zero.
    BinomialExtension local = BinomialExtension::zero();
    // Column 1 belongs to lookup 0, the unnamed one, as column 0 holds the running sum.
    for (std::size_t r = 0; r < consumer.trace.height(); ++r) local += consumer.trace.get(r, 1);
    EXPECT_TRUE(local.is_zero());
    // The absent entry stands for an instance that has no lookups, placed between the two that
    // must cancel.
    const std::vector<std::optional<BinomialExtension>> terminals = {producer.terminal, std::nullopt,
                                                                     consumer.terminal};
    EXPECT_TRUE(check_global_lookup_sums(terminals).has_value());
    // Rules out a trivial pass in which both terminals are zero.
    EXPECT_FALSE(producer.terminal->is_zero());
  }
}

TEST(LookupPermutationTraceTest, UnbalancedUseIsCaughtByTheGlobalSum) {
  Batch batch(11);
  // Row 2 holds the value 2, and column 1 is one of its two multiplicity columns; column 3 stays
  // as it was, so a single bus goes out of balance.
  batch.producer.get(2, 1) += Goldilocks(1);  // one more use of the value 2 than the consumer makes
  const auto producer =
      generate_lookup_permutation(batch.producer, std::nullopt, {}, batch.producer_lookups, batch.producer_challenges);
  const auto consumer =
      generate_lookup_permutation(batch.consumer, std::nullopt, {}, batch.consumer_lookups, batch.consumer_challenges);
  const std::vector<std::optional<BinomialExtension>> terminals = {producer.terminal, consumer.terminal};
  EXPECT_EQ(check_global_lookup_sums(terminals).error(), LookupError::terminal_sum_non_zero());
}

TEST(LookupPermutationTraceTest, EdgeShapes) {
  const Batch batch(4);
  // Without lookups there is no running-sum column either: the width is 0, not 1, and the terminal
  // is absent, not zero.
  const auto none = generate_lookup_permutation(batch.producer, std::nullopt, {}, {}, {});
  EXPECT_EQ(none.trace.width(), 0u);
  EXPECT_TRUE(none.trace.values().empty());
  EXPECT_FALSE(none.terminal.has_value());

  // One row: column 0 is 0 and the terminal is that row's total.
  const RowMajorMatrix<Goldilocks> one_row(std::vector<Goldilocks>{Goldilocks(3), Goldilocks(2)}, 2);
  // The second tuple is empty with multiplicity 0, so it adds nothing. With the row (3, 2) the
  // lookup's sum is 2 / (a - 3).
  Lookup lookup{{{SymbolicVariable::main(0, 0)}, {}}, {SymbolicVariable::main(0, 1), Goldilocks(0)}};
  const BinomialExtension a(Goldilocks(10), Goldilocks(1)), b(Goldilocks(4), Goldilocks(4));
  const std::vector<BinomialExtension> challenges = {a, b};
  const auto single = generate_lookup_permutation(one_row, std::nullopt, {}, std::span(&lookup, 1), challenges);
  EXPECT_TRUE(single.trace.get(0, 0).is_zero());
  EXPECT_EQ(single.trace.get(0, 1), (a - BinomialExtension(Goldilocks(3))).inverse() * Goldilocks(2));
  EXPECT_EQ(single.terminal, single.trace.get(0, 1));

  // A lookup whose multiplicity is zero on every row has a zero column; its tuple, which would
  // read outside the row, is never evaluated.
  Lookup silent{{{SymbolicVariable::main(0, 99)}}, {Goldilocks(0)}};
  // Reading column 99 of a two-column row would be out of range, so this passes only if the
  // multiplicity is looked at before the tuple.
  const auto quiet = generate_lookup_permutation(one_row, std::nullopt, {}, std::span(&silent, 1), challenges);
  EXPECT_TRUE(quiet.trace.get(0, 1).is_zero());
  EXPECT_TRUE(quiet.terminal->is_zero());

  // A preprocessed column and a public value in the expressions.
  const RowMajorMatrix<Goldilocks> pre(std::vector<Goldilocks>{Goldilocks(8)}, 1);
  // Together with the preprocessed 8 this makes the tuple (8, 5), which folds to b * 8 + 5. The
  // multiplicity is the last-row selector, equal to 1 here because the only row is also the last.
  const std::vector<Goldilocks> publics = {Goldilocks(5)};
  Lookup mixed{{{SymbolicVariable::preprocessed(0, 0), SymbolicVariable::public_value(0)}},
               {SymbolicExpression::is_last_row()}};
  const auto with_pre = generate_lookup_permutation(one_row, pre, publics, std::span(&mixed, 1), challenges);
  EXPECT_EQ(with_pre.trace.get(0, 1), (a - (b * Goldilocks(8) + Goldilocks(5))).inverse());
}

TEST(LookupPermutationTraceTest, IdenticalWithOneWorkerAndWithAll) {
  // 3000 rows: row chunks of 1024, 1024 and 952, and an uneven prefix split.
  const Batch batch(21, 3000);
  // Declared outside the block so that the result outlives the limit, which ends with the block;
  // the second run then uses the full pool.
  LookupPermutationTrace one;
  {
    platform::ScopedParallelismLimit limit(1);
    one = generate_lookup_permutation(batch.consumer, std::nullopt, {}, batch.consumer_lookups,
                                      batch.consumer_challenges);
  }
  const LookupPermutationTrace all =
      generate_lookup_permutation(batch.consumer, std::nullopt, {}, batch.consumer_lookups, batch.consumer_challenges);
  ASSERT_EQ(one.trace.values().size(), all.trace.values().size());
  for (std::size_t i = 0; i < one.trace.values().size(); ++i) {
    // Compares the stored words, not the field values: two different words can stand for one
    // element, and the result must be bit-identical however the rows were split.
    ASSERT_EQ(one.trace.values()[i].c0.word(), all.trace.values()[i].c0.word()) << i;
    ASSERT_EQ(one.trace.values()[i].c1.word(), all.trace.values()[i].c1.word()) << i;
  }
  EXPECT_EQ(one.terminal, all.terminal);
  // Agreement between the two runs would not notice a mistake they share, so the result is also
  // checked against the naive trace.
  expect_same_trace(all, naive_permutation(batch.consumer, batch.consumer_lookups, batch.consumer_challenges));
}

TEST(LookupPermutationTraceTest, RunsInsideItsNamedLogSpan) {
  const Batch batch(6);
  // The level has to be raised before the call, because the span's lines are logged at debug
  // level.
  platform::set_log_level(platform::LogLevel::Debug);
  testing::internal::CaptureStderr();
  (void)generate_lookup_permutation(batch.consumer, std::nullopt, {}, batch.consumer_lookups,
                                    batch.consumer_challenges);
  // Pushes out anything still buffered before the captured text is taken.
  std::fflush(stderr);
  const std::string out = testing::internal::GetCapturedStderr();
  // Logging is switched off before the expectations, so a failed one cannot leave debug output on
  // for the tests that follow.
  platform::set_log_level(platform::LogLevel::Off);
  EXPECT_NE(out.find("DEBUG qn_lookup::logup: generate lookup permutation enter"), std::string::npos) << out;
  EXPECT_NE(out.find("DEBUG qn_lookup::logup: generate lookup permutation close"), std::string::npos) << out;
}

// The inputs of one point of the prover folder: its two rows of main and permutation values.
struct PointInputs {
  // Two rows back to back, the current one and then the next, so the span holds 2 * width cells.
  // The spans own nothing: the vectors behind them must outlive the point.
  std::span<const Goldilocks> main_window;
  std::size_t width = 0;
  std::span<const BinomialExtension> permutation_window;
  std::size_t permutation_width = 0;
  // Selector values at the point. On a real row they are 0 or 1, with transition equal to 1 on
  // each row but the last.
  Goldilocks first, last, transition;
};

// Sets the fields that these AIRs and their lookups read and leaves the others at their defaults.
ProverFolderInputs<Goldilocks> folder_inputs(const PointInputs& point, std::span<const BinomialExtension> challenges,
                                             std::span<const BinomialExtension> values) {
  ProverFolderInputs<Goldilocks> in;
  in.main_view = point.main_window;
  in.main_width = point.width;
  in.is_first_row = point.first;
  in.is_last_row = point.last;
  in.is_transition = point.transition;
  in.permutation_view = point.permutation_window;
  in.permutation_width = point.permutation_width;
  in.permutation_challenges = challenges;
  in.permutation_values = values;
  return in;
}

// The number of constraints an AIR and its lookups assert.
template <class A>
ConstraintCounts constraint_counts(const A& air, std::span<const Lookup> lookups) {
  // Evaluates the AIR alone on a symbolic builder, which records one entry for each assertion; the
  // size of that list is the base count.
  SymbolicAirBuilder b(air_symbolic_sizes(air));
  air.eval(b);
  // n lookups assert n + 3 extension constraints: one for each lookup, then the first-row,
  // transition and last-row rules of the running sum. With no lookups there is no running sum, so
  // the count is 0 and not 3.
  return {b.constraints().size(), lookups.empty() ? 0 : lookups.size() + 3};
}

// The constraint values of an AIR with its lookups at one point of the scalar prover folder.
template <class A>
PointConstraintValues evaluate_point(const A& air, const PointInputs& point,
                                     std::span<const BinomialExtension> challenges,
                                     std::span<const BinomialExtension> values, std::span<const Lookup> lookups) {
  const ConstraintCounts counts = constraint_counts(air, lookups);
  // The outputs must have their full size before the folder is made, since the folder writes each
  // constraint value into a slot of these buffers.
  PointConstraintValues out{std::vector<Goldilocks>(counts.base), std::vector<BinomialExtension>(counts.ext)};
  ProverFolder<Goldilocks> folder(folder_inputs(point, challenges, values), out.base, out.ext);
  eval_air_with_lookups(air, folder, lookups);
  // Confirms that the folder filled exactly the slots that were counted symbolically. EXPECT is
  // used because ASSERT cannot appear in a function that returns a value.
  EXPECT_EQ(folder.base_count(), counts.base);
  EXPECT_EQ(folder.ext_count(), counts.ext);
  return out;
}

// Rows r and (r + 1) mod h of a matrix, one after the other.
template <class T>
std::vector<T> two_rows(const RowMajorMatrix<T>& m, std::size_t r) {
  std::vector<T> out(m.row_slice(r).begin(), m.row_slice(r).end());
  // The last row is followed by row 0, the same wrap that naive_permutation uses.
  const auto next = m.row_slice((r + 1) % m.height());
  out.insert(out.end(), next.begin(), next.end());
  return out;
}

// Evaluates an AIR with its lookups on every row of a trace with the scalar prover folder and
// returns the indices of rows where some constraint is not zero.
template <class A>
std::vector<std::size_t> failing_rows(const A& air, const RowMajorMatrix<Goldilocks>& main,
                                      const LookupPermutationTrace& perm, std::span<const Lookup> lookups,
                                      std::span<const BinomialExtension> challenges) {
  std::vector<std::size_t> out;
  const std::size_t h = main.height();
  // The terminal is the single permutation value the constraints read. It is dereferenced without
  // a check, so the permutation trace must come from at least one lookup.
  const std::vector<BinomialExtension> values = {*perm.terminal};
  for (std::size_t r = 0; r < h; ++r) {
    const std::vector<Goldilocks> window = two_rows(main, r);
    const std::vector<BinomialExtension> perm_window = two_rows(perm.trace, r);
    // On the last row the transition selector is 0, so the wrapped next row does not constrain the
    // running sum there; the last-row constraint ties it to the terminal instead.
    const PointInputs point{window, main.width(), perm_window, perm.trace.width(), Goldilocks(r == 0),
                            Goldilocks(r + 1 == h), Goldilocks(r + 1 < h)};
    const auto [base, ext] = evaluate_point(air, point, challenges, values, lookups);
    EXPECT_EQ(ext.size(), lookups.size() + 3);
    bool ok = true;
    // Both kinds count: a row fails if one of the AIR's own constraints or one of the lookup
    // constraints is not zero.
    for (const Goldilocks v : base) ok = ok && v.is_zero();
    for (const BinomialExtension& v : ext) ok = ok && v.is_zero();
    if (!ok) out.push_back(r);
  }
  return out;
}

TEST(LogUpConstraintsTest, HoldOnEveryRowOfAGeneratedTraceAndCatchATamperedCell) {
  const Batch batch(5);
  const auto producer =
      generate_lookup_permutation(batch.producer, std::nullopt, {}, batch.producer_lookups, batch.producer_challenges);
  auto consumer =
      generate_lookup_permutation(batch.consumer, std::nullopt, {}, batch.consumer_lookups, batch.consumer_challenges);
  EXPECT_TRUE(
      failing_rows(ProducerAir{}, batch.producer, producer, batch.producer_lookups, batch.producer_challenges).empty());
  EXPECT_TRUE(
      failing_rows(ConsumerAir{}, batch.consumer, consumer, batch.consumer_lookups, batch.consumer_challenges).empty());
  // A changed fraction breaks its own row's lookup constraint and the running sum into the next.
  consumer.trace.get(6, 2) += BinomialExtension::one();
  // Column 2 is the fraction of lookup 1. Its own constraint and the step from row 6 to row 7 are
  // both evaluated on row 6, so that row alone is reported.
  EXPECT_EQ(failing_rows(ConsumerAir{}, batch.consumer, consumer, batch.consumer_lookups, batch.consumer_challenges),
            (std::vector<std::size_t>{6}));
  // A changed running sum breaks the transitions into and out of its row.
  consumer.trace.get(6, 2) -= BinomialExtension::one();
  // The running sum of row 9 is the next value in row 8's transition and the current value in row
  // 9's, so the failing rows are 8 and 9. The earlier change is undone first so that row 6 passes
  // again.
  consumer.trace.get(9, 0) += BinomialExtension::one();
  EXPECT_EQ(failing_rows(ConsumerAir{}, batch.consumer, consumer, batch.consumer_lookups, batch.consumer_challenges),
            (std::vector<std::size_t>{8, 9}));
}

// Every evaluation kernel this program compares gives every row the values of the scalar folder.
TEST(LogUpConstraintsTest, EveryKernelAgreesWithScalarRows) {
  const Batch batch(8);
  const auto perm =
      generate_lookup_permutation(batch.consumer, std::nullopt, {}, batch.consumer_lookups, batch.consumer_challenges);
  const std::size_t h = batch.consumer.height(), w = batch.consumer.width(), pw = perm.trace.width();
  const std::vector<BinomialExtension> values = {*perm.terminal};
  // Perturb the permutation trace so the constraint values are not all zero.
  RowMajorMatrix<BinomialExtension> noisy = perm.trace;
  std::mt19937_64 rng(8);
  // Noise goes into each cell, running sum included; on the unchanged trace the constraints would
  // be zero, and a kernel that returned zeros would pass unnoticed.
  for (auto& v : noisy.values()) v += random_ext(rng);
  // Own the cells that the points' spans refer to, so they have to live until the kernels have
  // run.
  std::vector<std::vector<Goldilocks>> windows;
  std::vector<std::vector<BinomialExtension>> perm_windows;
  for (std::size_t r = 0; r < h; ++r) {
    windows.push_back(two_rows(batch.consumer, r));
    perm_windows.push_back(two_rows(noisy, r));
  }
  std::vector<ProverFolderInputs<Goldilocks>> points;
  std::vector<PointConstraintValues> expected;
  for (std::size_t r = 0; r < h; ++r) {
    const PointInputs point{windows[r], w, perm_windows[r], pw, Goldilocks(r == 0), Goldilocks(r + 1 == h),
                            Goldilocks(r + 1 < h)};
    points.push_back(folder_inputs(point, batch.consumer_challenges, values));
    // The scalar folder sets the reference, one point at a time; other tests check it against
    // direct arithmetic and symbolic expressions.
    expected.push_back(evaluate_point(ConsumerAir{}, point, batch.consumer_challenges, values, batch.consumer_lookups));
  }
  const ConstraintCounts counts = constraint_counts(ConsumerAir{}, batch.consumer_lookups);
  for (const AirEvalKernel<ConsumerAir>* kernel :
       gq::test::kernels_under_test(air_eval_kernels<ConsumerAir>())) {
    SCOPED_TRACE(kernel->name);
    // as_const gives the span a const element type, so the kernel gets a read-only view of the
    // points.
    const std::vector<PointConstraintValues> got =
        evaluate_points(*kernel, ConsumerAir{}, std::span(std::as_const(points)), batch.consumer_lookups, counts);
    // One result per point is required before the rows are compared by index.
    ASSERT_EQ(got.size(), h);
    for (std::size_t r = 0; r < h; ++r) EXPECT_EQ(got[r], expected[r]) << "row " << r;
  }
}

// Lookups whose tuples all have one element are evaluated in the basis (1, a) of their challenge
// a; each case must give the extension arithmetic's D * h - N at every point, on the scalar
// folder and on every kernel.
TEST(LogUpConstraintsTest, OneElementTuplesGiveTheExtensionArithmeticValue) {
  // The c names read the current row and n3 reads column 3 of the next row, so both halves of the
  // window are used.
  const SymbolicExpression c0 = SymbolicVariable::main(0, 0), c1 = SymbolicVariable::main(0, 1),
                           c2 = SymbolicVariable::main(0, 2), n3 = SymbolicVariable::main(1, 3),
                           c4 = SymbolicVariable::main(0, 4);
  const SymbolicExpression one = Goldilocks(1), minus_one = Goldilocks::neg_one(), seven = Goldilocks(7),
                           zero = Goldilocks(0);
  // 65 one-element tuples cycling through the five columns, with column 3 taken from the next row.
  // Tuple 0 has multiplicity -c4 and plays the provider; the other 64 have multiplicity 1.
  std::vector<std::vector<SymbolicExpression>> wide_elements;
  std::vector<SymbolicExpression> wide_multiplicities;
  for (std::size_t i = 0; i < 65; ++i) {
    wide_elements.push_back({i % 5 == 3 ? n3 : SymbolicVariable::main(0, i % 5)});
    wide_multiplicities.push_back(i == 0 ? -c4 : one);
  }
  struct Case {
    std::string name;
    Lookup lookup;
    BinomialExtension a;  // the challenge; random when zero
  };
  // The zero element marks a case whose challenge is to be drawn at random, so a case cannot ask
  // for the challenge 0 itself.
  const BinomialExtension random{};
  const std::vector<Case> cases = {
      {"two tuples, constant multiplicities 1 and -1", Lookup{{{c2}, {n3}}, {one, minus_one}}, random},
      {"column multiplicities", Lookup{{{c0}, {c2}, {n3}}, {c1, c4, c0}}, random},
      {"negated and product multiplicities", Lookup{{{c0}, {c1}}, {-c4, c1 * c2}}, random},
      {"expression elements", Lookup{{{seven * c0 + c1}, {c2 - n3}, {-c4}}, {one, seven, c1}}, random},
      {"constant elements and a zero multiplicity", Lookup{{{seven}, {c0}, {zero}}, {zero, one, c2}}, random},
      {"the same element twice", Lookup{{{c0}, {c0}}, {one, one}}, random},
      {"a base challenge", Lookup{{{c0}, {c1}, {c2}}, {one, c4, one}}, BinomialExtension(Goldilocks(5), Goldilocks(0))},
      {"a pure challenge", Lookup{{{c0}, {c1}}, {c4, one}}, BinomialExtension(Goldilocks(0), Goldilocks(3))},
      {"a challenge of p - 1 words", Lookup{{{c0}, {c1}}, {one, c2}},
       BinomialExtension(Goldilocks::neg_one(), Goldilocks::neg_one())},
      {"a provider and 64 consumers", Lookup{wide_elements, wide_multiplicities}, random},
  };
  // Edge words first (0, 1, p - 1, non-canonical words, 2^64 - 1), then random ones.
  const std::vector<std::uint64_t> edges = {0, 1, Goldilocks::order - 1, Goldilocks::order, Goldilocks::order + 5,
                                            ~std::uint64_t{0}};
  std::mt19937_64 rng(48);
  const std::size_t points_count = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Lookup> lookups = {c.lookup};
    const BinomialExtension a = c.a == random ? random_ext(rng) : c.a;
    const std::vector<BinomialExtension> challenges = {a, random_ext(rng)}, values = {random_ext(rng)};
    std::vector<std::vector<Goldilocks>> windows;
    std::vector<std::vector<BinomialExtension>> perm_windows;
    for (std::size_t r = 0; r < points_count; ++r) {
      // Ten cells are two rows of ConsumerAir's five columns.
      std::vector<Goldilocks> window(10);
      for (std::size_t i = 0; i < window.size(); ++i) {
        // Numbers the cells across points. The first 12 take the six edge words twice: all ten
        // cells of point 0 and the first two of point 1, so an edge word lands in different
        // columns.
        const std::size_t e = r * window.size() + i;
        window[i] = Goldilocks(e < edges.size() * 2 ? edges[e % edges.size()] : rng());
      }
      windows.push_back(window);
      // Two rows of two columns: the running sum and the single lookup's fraction.
      std::vector<BinomialExtension> perm(4);
      for (BinomialExtension& v : perm) v = random_ext(rng);
      perm_windows.push_back(perm);
    }
    std::vector<ProverFolderInputs<Goldilocks>> points;
    std::vector<BinomialExtension> expected;
    for (std::size_t r = 0; r < points_count; ++r) {
      const PointInputs point{windows[r], 5, perm_windows[r], 2, Goldilocks(r == 0), Goldilocks(r + 1 == points_count),
                              Goldilocks(r + 1 < points_count)};
      points.push_back(folder_inputs(point, challenges, values));
      // D = prod f_i and N = sum_i m_i prod_(j != i) f_j in extension arithmetic.
      const TraceRow row(std::span(windows[r]).first(5), std::span(windows[r]).subspan(5), {}, {}, {}, 1, 4);
      std::vector<BinomialExtension> f;
      // With one element per tuple the folding never multiplies by beta, so each factor is simply
      // a minus the element.
      for (const auto& tuple : c.lookup.elements) f.push_back(a - BinomialExtension(evaluate(tuple[0], row)));
      BinomialExtension d = BinomialExtension::one(), n = BinomialExtension::zero();
      for (std::size_t i = 0; i < f.size(); ++i) {
        d = d * f[i];
        // Starts from multiplicity i and multiplies in each factor except its own. For three
        // tuples, the term for i = 1 is m1 * f0 * f2.
        BinomialExtension others = BinomialExtension(evaluate(c.lookup.multiplicities[i], row));
        for (std::size_t j = 0; j < f.size(); ++j) {
          if (j != i) others = others * f[j];
        }
        n = n + others;
      }
      // Index 1 is the current row's fraction cell. The values are random, so the result is
      // normally not zero; what counts is that each evaluation reaches the same one.
      expected.push_back(d * perm_windows[r][1] - n);
      // ConsumerAir only provides the five-column shape and its own constraints here; the lookup
      // list comes from the case.
      const PointConstraintValues scalar =
          evaluate_point(ConsumerAir{}, point, challenges, values, std::span(lookups));
      // Extension constraint 0 is the lookup's own; the running-sum constraints after it are not
      // compared in this test.
      EXPECT_EQ(scalar.ext[0], expected.back()) << "scalar, point " << r;
    }
    const ConstraintCounts counts = constraint_counts(ConsumerAir{}, std::span(lookups));
    for (const AirEvalKernel<ConsumerAir>* kernel :
         gq::test::kernels_under_test(air_eval_kernels<ConsumerAir>())) {
      SCOPED_TRACE(kernel->name);
      const std::vector<PointConstraintValues> got =
          evaluate_points(*kernel, ConsumerAir{}, std::span(std::as_const(points)), std::span(lookups), counts);
      ASSERT_EQ(got.size(), points_count);
      for (std::size_t r = 0; r < points_count; ++r) EXPECT_EQ(got[r].ext[0], expected[r]) << "point " << r;
    }
  }
}

// A consumer with merged lookups: its local lookup, then one lookup holding three tuples
// (range, an empty tuple, square) as a batch prover's grouping would build.
std::vector<Lookup> merged_consumer_lookups() {
  // Starts from the AIR's three lookups, in the order unnamed, "range", "square", and folds the
  // last two into one.
  std::vector<Lookup> l = lookups_of(ConsumerAir{});
  Lookup merged = l[1];
  merged.elements.push_back({});
  // The empty tuple has denominator a, so it contributes 3 / a and exercises a factor that reads
  // no cell.
  merged.multiplicities.push_back(Goldilocks(3));
  merged.elements.push_back(l[2].elements[0]);
  merged.multiplicities.push_back(l[2].multiplicities[0]);
  // The merged lookup is second in the returned list, so its column has to be 1.
  merged.column = 1;
  return {l[0], merged};
}

// One lookup of ten tuples: more fingerprints than the evaluation keeps on its stack.
std::vector<Lookup> wide_consumer_lookups() {
  const std::vector<Lookup> l = lookups_of(ConsumerAir{});
  Lookup wide;
  for (std::size_t i = 0; i < 10; ++i) {
    // Cycles through the three lookups and takes the first tuple of each, so tuples of different
    // lengths and repeated tuples share one constraint.
    const Lookup& from = l[i % 3];
    wide.elements.push_back(from.elements[0]);
    // Alternating signs make the numerator mix added and subtracted terms.
    wide.multiplicities.push_back(i % 2 == 0 ? from.multiplicities[0] : -from.multiplicities[0]);
  }
  return {wide};
}

// Records the constraints symbolically once, then evaluates them at random points through the
// prover and the verifier folder. Random points need not satisfy the constraints, so the test
// compares the polynomials themselves and not just their zeros.
TEST(LogUpConstraintsTest, SymbolicProverAndVerifierEvaluationsAgree) {
  std::mt19937_64 rng(77);
  for (const std::vector<Lookup>& lookups :
       {lookups_of(ConsumerAir{}), merged_consumer_lookups(), wide_consumer_lookups()}) {
    const std::size_t n = lookups.size();
    SymbolicAirBuilder symbolic(with_lookup_sizes(air_symbolic_sizes(ConsumerAir{}), n));
    eval_air_with_lookups(ConsumerAir{}, symbolic, lookups);
    const std::size_t own = symbolic.constraints().size();
    ASSERT_EQ(own, 2u);
    ASSERT_EQ(symbolic.ext_constraints().size(), n + 3);
    // Kind 0 marks a base constraint and kind 1 an extension one. The AIR's two base constraints
    // come first, followed by the n + 3 from the lookups.
    std::vector<std::uint8_t> kinds(own, 0);
    kinds.resize(own + n + 3, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(symbolic.constraint_kinds().begin(), symbolic.constraint_kinds().end()), kinds);
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_EQ(symbolic.ext_constraints()[k].degree_multiple(), lookup_constraint_degree(lookups[k]));
    }
    // After the n lookup constraints come first row, transition and last row. The transition one
    // counts degree 1 because its selector adds nothing, while the other two selectors add 1 each.
    EXPECT_EQ(symbolic.ext_constraints()[n].degree_multiple(), 2u);
    EXPECT_EQ(symbolic.ext_constraints()[n + 1].degree_multiple(), 1u);
    EXPECT_EQ(symbolic.ext_constraints()[n + 2].degree_multiple(), 2u);

    for (int trial = 0; trial < 10; ++trial) {
      std::vector<Goldilocks> main(10);
      for (auto& v : main) v = Goldilocks(rng());
      // Two rows of n + 1 permutation cells, two challenges for each lookup, and one permutation
      // value, the terminal.
      std::vector<BinomialExtension> perm(2 * (n + 1)), challenges(2 * n), values(1);
      for (auto* list : {&perm, &challenges, &values}) {
        for (auto& v : *list) v = random_ext(rng);
      }
      ProverFolderInputs<Goldilocks> in;
      in.main_view = main;
      in.main_width = 5;
      // Random selectors instead of 0 and 1, so that each selected constraint contributes and a
      // wrong selector shows up.
      in.is_first_row = Goldilocks(rng());
      in.is_last_row = Goldilocks(rng());
      in.is_transition = Goldilocks(rng());
      in.permutation_view = perm;
      in.permutation_width = n + 1;
      in.permutation_challenges = challenges;
      in.permutation_values = values;
      std::vector<Goldilocks> base(own);
      std::vector<BinomialExtension> ext(n + 3);
      ProverFolder<Goldilocks> prover(in, base, ext);
      eval_air_with_lookups(ConsumerAir{}, prover, lookups);
      ASSERT_EQ(prover.base_count(), own);
      ASSERT_EQ(prover.ext_count(), n + 3);
      // The folder itself supplies the values of the symbolic variables, so both sides read the
      // same window, selectors and challenges.
      for (std::size_t i = 0; i < own; ++i) EXPECT_EQ(base[i], evaluate(symbolic.constraints()[i], prover));
      for (std::size_t i = 0; i < n + 3; ++i) EXPECT_EQ(ext[i], evaluate_ext(symbolic.ext_constraints()[i], prover));

      // The verifier sees extension values even in the main columns, unlike the prover run above,
      // which has base values there.
      std::vector<BinomialExtension> main_ext(10);
      for (auto& v : main_ext) v = random_ext(rng);
      VerifierFolderInputs vin;
      vin.main_local = std::span(main_ext).first(5);
      vin.main_next = std::span(main_ext).subspan(5);
      vin.is_first_row = random_ext(rng);
      vin.is_last_row = random_ext(rng);
      vin.is_transition = random_ext(rng);
      vin.alpha = random_ext(rng);
      vin.permutation_local = std::span(perm).first(n + 1);
      vin.permutation_next = std::span(perm).subspan(n + 1);
      vin.permutation_challenges = challenges;
      vin.permutation_values = values;
      VerifierFolder verifier(vin);
      eval_air_with_lookups(ConsumerAir{}, verifier, lookups);
      BinomialExtension expected = BinomialExtension::zero();
      // Separate cursors into the base and extension lists; constraint_kinds says which list the
      // next constraint comes from.
      std::size_t bi = 0, ei = 0;
      for (const std::uint8_t kind : symbolic.constraint_kinds()) {
        const BinomialExtension v = kind == 0 ? evaluate(symbolic.constraints()[bi++], verifier)
                                              : evaluate_ext(symbolic.ext_constraints()[ei++], verifier);
        // Folds by Horner's rule, so three constraints give v0 * alpha^2 + v1 * alpha + v2. The
        // result depends on the order, and the verifier has to meet the constraints in the order
        // they were recorded.
        expected = expected * vin.alpha + v;
      }
      EXPECT_EQ(verifier.accumulator(), expected);
    }
  }
}

TEST(LogUpConstraintsTest, SymbolicTreesAreBuiltInTheFixedOrder) {
  const SymbolicExpression x = SymbolicVariable::main(0, 0), y = SymbolicVariable::main(0, 1),
                           z = SymbolicVariable::main(0, 2);
  const Lookup one_tuple{{{x}}, {y}};
  SymbolicAirBuilder b1(with_lookup_sizes(SymbolicBuilderSizes{0, 3}, 1));
  eval_logup_constraints(b1, std::span(&one_tuple, 1));
  // Pins the shape of each tree as well as the order of the list: lookup, first row, transition,
  // last row. An algebraically equal rewrite would fail here.
  const std::vector<std::string> want = {
      "Sub(Mul(Sub(Challenge(0), Base(Main(0, 0))), Permutation(0, 1)), Base(Main(0, 1)))",
      "Mul(Permutation(0, 0), Base(IsFirstRow))",
      "Mul(Sub(Sub(Permutation(1, 0), Permutation(0, 0)), Permutation(0, 1)), Base(IsTransition))",
      "Mul(Sub(Sub(PermutationValue(0), Permutation(0, 0)), Permutation(0, 1)), Base(IsLastRow))",
  };
  ASSERT_EQ(b1.ext_constraints().size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(to_string(b1.ext_constraints()[i]), want[i]);

  const Lookup two_tuples{{{x}, {y, z}}, {y, Goldilocks(1)}};
  const Lookup empty{};
  // The lookup without tuples comes first: its product is 1 and its sum 0, so the constraint
  // shrinks to the bare cell Permutation(0, 1), which forces it to zero.
  std::vector<Lookup> lookups = {empty, two_tuples};
  // The copy has to be renumbered, because the column must match its position in the list.
  lookups[1].column = 1;
  SymbolicAirBuilder b2(with_lookup_sizes(SymbolicBuilderSizes{0, 3}, 2));
  eval_logup_constraints(b2, lookups);
  EXPECT_EQ(to_string(b2.ext_constraints()[0]), "Permutation(0, 1)");
  // Lookup 1 uses challenges 2 and 3, following the layout of two per lookup.
  const std::string f0 = "Sub(Challenge(2), Base(Main(0, 0)))";
  // The tuple (y, z) folds to z + y * beta, with the last element written first in the sum.
  const std::string f1 = "Sub(Challenge(2), Add(Base(Main(0, 2)), Mul(Base(Main(0, 1)), Challenge(3))))";
  // The form is f0 * f1 * h - (y * f1 + f0). The second multiplicity is the constant 1, so its
  // term appears as plain f0 without a multiplication.
  EXPECT_EQ(to_string(b2.ext_constraints()[1]), "Sub(Mul(Mul(" + f0 + ", " + f1 + "), Permutation(0, 2)), Add(Mul(Base(Main(0, 1)), " +
                                                    f1 + "), " + f0 + "))");
  // Index 3 follows two lookup constraints and the first-row one. The fraction cells of all
  // lookups are added together before they are subtracted from the step of the running sum.
  EXPECT_EQ(to_string(b2.ext_constraints()[3]),
            "Mul(Sub(Sub(Permutation(1, 0), Permutation(0, 0)), Add(Permutation(0, 1), Permutation(0, 2))), "
            "Base(IsTransition))");
}

using LogUpDeathTest = ::testing::Test;

// Each statement runs in a child process that has to abort, and the text is a regular expression
// searched for in its error output; brackets and dots are escaped for that reason.
TEST_F(LogUpDeathTest, AbortsOnBrokenInvariants) {
  const Batch batch(9);
  std::vector<Lookup> misnumbered = batch.consumer_lookups;
  misnumbered[1].column = 2;
  EXPECT_DEATH(generate_lookup_permutation(batch.consumer, std::nullopt, {}, misnumbered, batch.consumer_challenges),
               "lookup slot index must match slice position: lookups\\[1\\]\\.column = 2 \\(expected 1\\)");
  // Zero rows of width 5: the abort comes from splitting the rows into chunks, so its message
  // speaks of the chunk size and not of the height.
  const RowMajorMatrix<Goldilocks> empty(std::vector<Goldilocks>{}, 5);
  EXPECT_DEATH(generate_lookup_permutation(empty, std::nullopt, {}, batch.consumer_lookups, batch.consumer_challenges),
               "chunk_size must not be zero");
  // A fingerprint that vanishes where the multiplicity does not.
  const RowMajorMatrix<Goldilocks> row(std::vector<Goldilocks>{Goldilocks(4)}, 1);
  const Lookup hit{{{SymbolicVariable::main(0, 0)}}, {Goldilocks(1)}};
  // The challenge a is 4 and the row's only cell is 4, so the denominator is 4 - 4 = 0 while the
  // multiplicity is 1, and the inversion must abort.
  const std::vector<BinomialExtension> vanishing = {BinomialExtension(Goldilocks(4)), BinomialExtension::one()};
  EXPECT_DEATH(generate_lookup_permutation(row, std::nullopt, {}, std::span(&hit, 1), vanishing),
               "Tried to invert zero");
  // One lookup needs two challenges, and just the first is passed.
  EXPECT_DEATH(generate_lookup_permutation(row, std::nullopt, {}, std::span(&hit, 1),
                                           std::span(vanishing).first(1)),
               "too few lookup challenges");

  const std::vector<Lookup>& lookups = batch.consumer_lookups;
  const std::size_t n = lookups.size();
  // Makes a builder with ConsumerAir's five main columns where the permutation width, challenge
  // count and value count can each be set wrong on their own. With n lookups the right sizes are n
  // + 1, 2n and 1.
  auto symbolic = [&](std::size_t width, std::size_t challenges, std::size_t values) {
    return SymbolicAirBuilder(SymbolicBuilderSizes{0, 5, 0, width, challenges, values, 0});
  };
  // With no lookups there must be no permutation value, so the single one here aborts.
  EXPECT_DEATH(
      {
        auto b = symbolic(0, 0, 1);
        eval_air_with_lookups(ConsumerAir{}, b, {});
      },
      "permutation values count mismatch");
  // With lookups the terminal is needed, so zero values abort with the same message.
  EXPECT_DEATH(
      {
        auto b = symbolic(n + 1, 2 * n, 0);
        eval_air_with_lookups(ConsumerAir{}, b, lookups);
      },
      "permutation values count mismatch");
  // One challenge short of two per lookup; width and value count are right, so this check is the
  // one that fires.
  EXPECT_DEATH(
      {
        auto b = symbolic(n + 1, 2 * n - 1, 1);
        eval_air_with_lookups(ConsumerAir{}, b, lookups);
      },
      "Insufficient permutation challenges");
  // Room for the n fraction columns but not for the running sum beside them.
  EXPECT_DEATH(
      {
        auto b = symbolic(n, 2 * n, 1);
        eval_air_with_lookups(ConsumerAir{}, b, lookups);
      },
      "Permutation trace has insufficient width");
  std::vector<Lookup> uneven = lookups;
  // Lookup 2 now has one tuple and two multiplicities, which both the constraint evaluation and
  // the degree function must refuse.
  uneven[2].multiplicities.push_back(Goldilocks(1));
  EXPECT_DEATH(
      {
        auto b = symbolic(n + 1, 2 * n, 1);
        eval_air_with_lookups(ConsumerAir{}, b, uneven);
      },
      "Mismatched lengths: elements and multiplicities must have same length");
  EXPECT_DEATH(lookup_constraint_degree(uneven[2]),
               "assertion failed: lookup.multiplicities.len\\(\\) == lookup.elements.len\\(\\)");
  // Two instances but one height, so the lists cannot be paired.
  const std::vector<std::uint64_t> one_height = {8};
  EXPECT_DEATH((void)check_lookups_aligned(std::vector<std::vector<Lookup>>(2), one_height),
               "lookups and heights must be aligned per AIR");
  EXPECT_DEATH(build_lookup_challenges(BinomialExtension::one(), BinomialExtension::one(), 0, 1),
               "max_message_width must be non-zero");
}

}  // namespace
}  // namespace gq::air

namespace gq::air {
namespace {

static_assert(Air<test::ConsumerAir>);
static_assert(Air<test::DegreeAir>);
// The type-erased box must itself satisfy the Air concept, because templates such as
// eval_air_with_lookups and failing_rows are called with it directly.
static_assert(Air<BoxedAir>);

TEST(BoxedAirTest, BehavesLikeTheAirItHolds) {
  const std::unique_ptr<BoxedAir> boxed = make_boxed_air(ConsumerAir{});
  // The expectations go through the clone, so one pass covers both the forwarding of the box and
  // the copying of the AIR inside it.
  const std::unique_ptr<BoxedAir> clone = boxed->boxed_clone();
  EXPECT_EQ(clone->width(), 5u);
  EXPECT_EQ(clone->preprocessed_width(), 0u);
  EXPECT_FALSE(clone->preprocessed_trace().has_value());
  EXPECT_EQ(clone->num_public_values(), 0u);
  EXPECT_EQ(clone->num_periodic_columns(), 0u);
  EXPECT_TRUE(clone->periodic_columns().empty());
  // Column 3 is listed because the unnamed lookup reads Main(1, 3), a next-row cell.
  EXPECT_EQ(clone->main_next_row_columns(), std::vector<std::size_t>{3});
  EXPECT_EQ(air_symbolic_sizes(*clone), (SymbolicBuilderSizes{0, 5, 0, 0, 0, 0, 0}));

  const std::vector<Lookup> lookups = lookups_of(*clone);
  ASSERT_EQ(lookups.size(), 3u);
  SymbolicAirBuilder direct(with_lookup_sizes(air_symbolic_sizes(ConsumerAir{}), 3));
  eval_air_with_lookups(ConsumerAir{}, direct, lookups);
  // The same lookups go through both builders, so a difference between the printed trees can only
  // come from the boxed evaluation.
  SymbolicAirBuilder through_box(with_lookup_sizes(air_symbolic_sizes(*clone), 3));
  eval_air_with_lookups(*clone, through_box, lookups);
  ASSERT_EQ(direct.ext_constraints().size(), through_box.ext_constraints().size());
  for (std::size_t i = 0; i < direct.constraints().size(); ++i) {
    // Comparing the text checks structure and order, which is stricter than equal values at some
    // point.
    EXPECT_EQ(to_string(direct.constraints()[i]), to_string(through_box.constraints()[i]));
  }
  for (std::size_t i = 0; i < direct.ext_constraints().size(); ++i) {
    EXPECT_EQ(to_string(direct.ext_constraints()[i]), to_string(through_box.ext_constraints()[i]));
  }

  const Batch batch(31);
  const auto perm =
      generate_lookup_permutation(batch.consumer, std::nullopt, {}, batch.consumer_lookups, batch.consumer_challenges);
  // Also runs the boxed AIR on the scalar prover folder over a real trace, where no row may fail,
  // so numeric evaluation through the box is covered as well as the symbolic one.
  EXPECT_TRUE(failing_rows(*clone, batch.consumer, perm, batch.consumer_lookups, batch.consumer_challenges).empty());
}

}  // namespace
}  // namespace gq::air
