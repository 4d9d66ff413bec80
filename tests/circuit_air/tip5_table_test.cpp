/*
 * Tests the Tip5 table from trace generation to its constraints and byte lookup, without making a
 * proof. Generated traces come as a main matrix and a 9-column companion; the helpers widen the
 * companion to the full preprocessed matrix, with its controls zero, and append the bit column to
 * the main one. Honest matrices must satisfy the AIR on each row. The negative tests edit a copy
 * and, in most cases, compare the whole list of failures, so an extra failing constraint is
 * noticed too.
 */
#include <gtest/gtest.h>

#include <random>

#include "air/lookup_debug.h"
#include "circuit_air/tip5_circuit_air.h"
#include "circuit_air/tip5_columns.h"
#include "circuit_air/tip5_trace.h"
#include "hash/tip5_constants.h"
#include "hash/tip5_permutation.h"
#include "platform/pool.h"
#include "stark/lookup_setup.h"
#include "table_test_support.h"

namespace gq::circuit_air {
namespace {

using field::Goldilocks;
using hash::Tip5State;
using test::Matrix;
using test::Violation;
namespace col = tip5::col;
namespace pcol = tip5::pcol;

// In 64 bits this is 0xFFFFFFFF00000000, the only canonical value whose upper half is all ones.
constexpr std::uint64_t p_minus_one = Goldilocks::order - 1;

// Permutation 0 gets edge values in the four lanes that are split into bytes: p - 1, 0, a lower
// half of all ones, and p - 2, whose upper half is one short of all ones. Tests that need ordinary
// lanes use a later permutation.
std::vector<Tip5State> random_inputs(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Tip5State> out(n);
  for (Tip5State& s : out)
    for (Goldilocks& x : s) x = Goldilocks(rng() % Goldilocks::order);
  if (n > 0) {
    out[0][0] = Goldilocks(p_minus_one);
    out[0][1] = Goldilocks(0);
    out[0][2] = Goldilocks(0xFFFFFFFFULL);
    out[0][3] = Goldilocks(0xFFFFFFFF00000000ULL - 1);
  }
  return out;
}

// The 75-column preprocessed trace: the companion matrix with every control column zero, or
// with the given control values on permutation k's last row.
std::vector<Goldilocks> preprocessed_values(const Tip5TableTrace& t) {
  std::vector<Goldilocks> v(t.height * tip5::preprocessed_width, Goldilocks::zero());
  for (std::size_t r = 0; r < t.height; ++r)
    for (std::size_t c = 0; c < tip5::companion_width; ++c)
      v[r * tip5::preprocessed_width + c] = t.companion[r * tip5::companion_width + c];
  return v;
}

// The matrices are kept beside the AIR because violations reads the preprocessed values from its
// argument, so a test can pass it an edited copy.
struct Table {
  Tip5CircuitAir air;
  Matrix main;
  Matrix prep;
};

Table honest_table(const std::vector<Tip5State>& inputs, std::vector<bool> bits = {}) {
  const Tip5TableTrace t = generate_tip5_trace(inputs);
  // One bit per permutation is needed; those not given become false.
  bits.resize(inputs.size(), false);
  Tip5CircuitAir air = Tip5CircuitAir::from_preprocessed(preprocessed_values(t), 1);
  // Taken before the return statement moves air away.
  Matrix prep = *air.preprocessed_trace();
  return {std::move(air), append_column_to_rows(t.main, bits), std::move(prep)};
}

TEST(Tip5TraceTest, HeightsRegionsAndNativeOutputs) {
  // The height is 256 byte-table rows plus 5 per permutation, rounded up to a power of two: 51
  // permutations need 511 rows and fit in 512, 52 need 516 and take 1024.
  for (const auto& [n, h] : {std::pair<std::size_t, std::size_t>{0, 256}, {1, 512}, {51, 512}, {52, 1024}}) {
    SCOPED_TRACE(n);
    const Tip5TableTrace t = generate_tip5_trace(random_inputs(n, n));
    EXPECT_EQ(t.height, h);
    EXPECT_EQ(t.main.height(), h);
    EXPECT_EQ(t.main.width(), 117u);
    EXPECT_EQ(t.companion.size(), 9 * h);
  }
  // 256 + 5 * 768 is exactly 4096, so a full table has no spare row.
  EXPECT_EQ(tip5::trace_height(768), 4096u);

  const auto inputs = random_inputs(9, 3);
  const Tip5TableTrace t = generate_tip5_trace(inputs);
  std::uint64_t uses = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    uses += t.main.get(b, col::mult).as_canonical_u64();
    EXPECT_EQ(t.companion[9 * b + 0], Goldilocks::one());
    EXPECT_EQ(t.companion[9 * b + 1], Goldilocks(b));
    EXPECT_EQ(t.companion[9 * b + 2], Goldilocks(hash::tip5_lookup_table[b]));
  }
  // Each of the 5 rounds looks up 8 bytes in each of 4 lanes, 160 per permutation, and the
  // multiplicities must add up to all of them: 1440 for 9 inputs.
  EXPECT_EQ(uses, 160u * inputs.size());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const Tip5State expected = hash::Tip5Permutation::permute(inputs[k]);
    for (std::size_t e = 0; e < 16; ++e) {
      EXPECT_EQ(t.main.get(tip5::last_row(k), col::out + e), expected[e]) << "perm " << k << " lane " << e;
      EXPECT_EQ(t.main.get(tip5::round_row(k, 2), col::in + e), inputs[k][e]);
    }
    for (std::size_t r = 0; r < 5; ++r) {
      EXPECT_EQ(t.companion[9 * tip5::round_row(k, r) + 3], Goldilocks::one());
      EXPECT_EQ(t.companion[9 * tip5::round_row(k, r) + 4 + r], Goldilocks::one());
    }
  }
  // Lane 0 of permutation 0 is p - 1: bytes 0 0 0 0 255 255 255 255, witness 0.
  const std::size_t row = tip5::round_row(0, 0);
  for (std::size_t j = 0; j < 8; ++j) EXPECT_EQ(t.main.get(row, col::byte(0, j)), Goldilocks(j < 4 ? 0 : 255));
  EXPECT_EQ(t.main.get(row, col::inv), Goldilocks::zero());
  // Rows after the permutations are zero.
  for (std::size_t r = tip5::round_row(inputs.size(), 0); r < t.height; ++r)
    for (std::size_t c = 0; c < t.main.width(); ++c) ASSERT_TRUE(t.main.get(r, c).is_zero());
}

// The first trace must be made before the limit is set, or both runs would use one worker.
TEST(Tip5TraceTest, OneWorkerAndAllGiveTheSameTrace) {
  const auto inputs = random_inputs(300, 8);
  const Tip5TableTrace all = generate_tip5_trace(inputs);
  platform::ScopedParallelismLimit one(1);
  const Tip5TableTrace single = generate_tip5_trace(inputs);
  EXPECT_TRUE(std::equal(all.main.values().begin(), all.main.values().end(), single.main.values().begin(),
                         [](Goldilocks a, Goldilocks b) { return a.word() == b.word(); }));
}

TEST(Tip5AirTest, CountsDegreesAndInteractions) {
  for (const std::size_t d : {1, 2, 5}) {
    SCOPED_TRACE(d);
    const Tip5CircuitAir air = Tip5CircuitAir::from_preprocessed({}, 0, d);
    EXPECT_EQ(air.min_height(), 1u);
    EXPECT_EQ(air.width(), 118u);
    EXPECT_EQ(air.preprocessed_width(), 75u);
    EXPECT_EQ(air.main_next_row_columns().size(), 118u);
    const air::SymbolicAirBuilder b = test::symbolic_run(air);
    // One for the multiplicity, 3 for each of the 4 split lanes, 4 for each of the 16 lanes and
    // one for the bit: 1 + 12 + 64 + 1.
    EXPECT_EQ(b.constraints().size(), 78u);
    EXPECT_EQ(air::max_constraint_degree(b), 8u);
    const auto lookups = b.lookup_interactions();
    ASSERT_EQ(lookups.size(), 66u);
    // The 32 entries of weight 1 are the byte queries, 8 for each of 4 lanes; the last, of weight
    // 0, is the byte table's own side.
    for (std::size_t i = 0; i < 33; ++i) {
      EXPECT_EQ(lookups[i].name, "tip5_l");
      EXPECT_EQ(lookups[i].elements.size(), 2u);
      EXPECT_EQ(lookups[i].weight, i < 32 ? 1u : 0u);
    }
    // A tuple is the index, one value and d - 1 zeros: for d = 5 it has 6 elements, and for d = 1
    // there are no zeros to check.
    for (std::size_t i = 33; i < 66; ++i) {
      EXPECT_EQ(lookups[i].name, "WitnessChecks");
      EXPECT_EQ(lookups[i].elements.size(), d + 1);
      EXPECT_EQ(lookups[i].weight, 1u);
      for (std::size_t z = 2; z <= d; ++z) EXPECT_EQ(air::to_string(lookups[i].elements[z]), "Const(0)");
    }
  }
  // min_height 1024 over 300 rows of values: 1024 rows, the last 724 zero.
  const Tip5CircuitAir tall = Tip5CircuitAir::from_preprocessed(std::vector<Goldilocks>(300 * 75, Goldilocks(1)), 1024);
  const Matrix m = *tall.preprocessed_trace();
  EXPECT_EQ(m.height(), 1024u);
  EXPECT_TRUE(m.get(300, 0).is_zero());
  EXPECT_EQ(m.get(299, 74), Goldilocks(1));
}

TEST(Tip5AirTest, FoldersAgreeWithTheRecordedExpressions) {
  // The windows are random rather than an honest trace, because the evaluators are compared with
  // each other and need not give zero.
  test::expect_folders_match_symbolic(Tip5CircuitAir::from_preprocessed({}, 1, 2), 505, 2);
}

TEST(Tip5AirTest, HonestTraceSatisfiesConstraintsAndBalancesItsByteLookup) {
  const Table t = honest_table(random_inputs(20, 4), {true, false, true});
  EXPECT_EQ(test::violations(t.air, t.main, t.prep), std::vector<Violation>{});
  const auto lookups = stark::collect_air_lookups_by_kind(t.air);
  // This instance can balance alone because the byte queries and the table answering them are in
  // the same AIR, and the controls are zero.
  const air::LookupDebugInstance inst{t.main, t.prep.as_view(), {}, lookups};
  EXPECT_EQ(air::find_lookup_imbalance(std::span(&inst, 1)), std::nullopt);

  // An S-box image that is not T of its byte cannot be cancelled by the byte table.
  Matrix bad = t.main;
  const std::size_t row = tip5::round_row(3, 1);
  bad.get(row, col::sbox_byte(2, 5)) += Goldilocks::one();
  const air::LookupDebugInstance bad_inst{bad, t.prep.as_view(), {}, lookups};
  const auto report = air::find_lookup_imbalance(std::span(&bad_inst, 1));
  ASSERT_TRUE(report.has_value());
  EXPECT_NE(report->find("global lookup 'tip5_l'"), std::string::npos) << *report;
}

// Constraint positions: 0 mult; 1 + 3l + {0, 1, 2} lane l's decomposition (2a, 2b, 2c);
// 13 + 4e + {0, 1, 2, 3} lane e's round (3a, 3b, 3c, 3d); 77 the bit.
TEST(Tip5AirTest, EdgeRowsViolateTheConstraintsTheyName) {
  // Permutation 0 supplies the edge lanes, permutation 1 ordinary ones. The unedited table must
  // give an empty list first, so that each violation found below comes from that block's edit.
  const std::vector<Tip5State> inputs = random_inputs(2, 6);
  const Table honest = honest_table(inputs);
  ASSERT_EQ(test::violations(honest.air, honest.main, honest.prep), std::vector<Violation>{});
  const std::size_t r0 = tip5::round_row(1, 0);

  {
    SCOPED_TRACE("lane p - 1 holds whatever its witness is");
    Matrix m = honest.main;
    // The upper half of p - 1 is 2^32 - 1 and the lower half 0; then 2b and 2c hold for any
    // witness.
    m.get(tip5::round_row(0, 0), col::inv) = Goldilocks(12345);
    EXPECT_EQ(test::violations(honest.air, m, honest.prep), std::vector<Violation>{});
  }
  {
    SCOPED_TRACE("a wrong witness of an ordinary lane breaks 2b, and 2c with it");
    Matrix m = honest.main;
    // Lane 1 has positions 4, 5 and 6. 2a, at 4, still holds because only the witness moved.
    m.get(r0, col::inv + 1) += Goldilocks::one();
    EXPECT_EQ(test::violations(honest.air, m, honest.prep), (std::vector<Violation>{{r0, 5}, {r0, 6}}));
  }
  {
    SCOPED_TRACE("the non-canonical split x + p of a small lane breaks 2c");
    // Lane 2 of permutation 1, round 0, set to x = 5 < 2^32 - 1 but split as 5 + p: upper half
    // 2^32 - 1, lower half 6 (the S-box images follow the bytes; only this row is rebuilt).
    Matrix m = honest.main;
    // A second split exists only while x + p fits in 64 bits, that is for x below 2^32 - 1.
    const std::uint64_t split = 0xFFFFFFFF00000006ULL;  // 5 + p
    m.get(r0, col::state_in + 2) = Goldilocks(5);
    m.get(r0, col::in + 2) = Goldilocks(5);
    for (std::size_t j = 0; j < 8; ++j) {
      const std::uint8_t byte = static_cast<std::uint8_t>(split >> (8 * j));
      m.get(r0, col::byte(2, j)) = Goldilocks(byte);
      m.get(r0, col::sbox_byte(2, j)) = Goldilocks(hash::tip5_lookup_table[byte]);
    }
    // Replacing the lane can upset other constraints too, so single entries are looked up instead
    // of comparing the whole list. Lane 2 has positions 7, 8 and 9.
    const auto v = test::violations(honest.air, m, honest.prep);
    EXPECT_NE(std::find(v.begin(), v.end(), Violation{r0, 9}), v.end());  // 2c of lane 2
    EXPECT_EQ(std::find(v.begin(), v.end(), Violation{r0, 7}), v.end());  // 2a holds: 5 + p = 5
    EXPECT_EQ(std::find(v.begin(), v.end(), Violation{r0, 8}), v.end());  // 2b holds for any witness
  }
  {
    SCOPED_TRACE("bit = 2 where the bus supplies it breaks constraint 4");
    Matrix m = honest.main;
    Matrix p = honest.prep;
    const std::size_t last = tip5::last_row(1);
    // With the control set, the honest bit 0 must still pass before the bit is changed. The trace
    // messages number constraint families while the lists give positions: family 4 is position 77
    // and family 1 is position 0.
    p.get(last, pcol::bit_ctl) = Goldilocks::one();
    EXPECT_EQ(test::violations(honest.air, m, p), std::vector<Violation>{});
    m.get(last, col::bit) = Goldilocks(2);
    EXPECT_EQ(test::violations(honest.air, m, p), (std::vector<Violation>{{last, 77}}));
  }
  {
    SCOPED_TRACE("an input that changes between rounds breaks 3d");
    Matrix m = honest.main;
    // 3d compares a row with the next one, so an edit on the last round is reported a row earlier,
    // at round 3, in position 44.
    m.get(tip5::last_row(1), col::in + 7) += Goldilocks::one();
    EXPECT_EQ(test::violations(honest.air, m, honest.prep), (std::vector<Violation>{{tip5::round_row(1, 3), 13 + 4 * 7 + 3}}));
  }
  {
    SCOPED_TRACE("a multiplicity outside the byte table breaks constraint 1");
    Matrix m = honest.main;
    // Row r0 belongs to a round, and even a multiplicity of 1 is refused there.
    m.get(r0, col::mult) = Goldilocks(1);
    EXPECT_EQ(test::violations(honest.air, m, honest.prep), (std::vector<Violation>{{r0, 0}}));
  }
}

}  // namespace
}  // namespace gq::circuit_air
