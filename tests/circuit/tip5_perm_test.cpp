/*
 * Follows the Tip5 permutation operation through its stages: config and callback, adding calls to
 * a builder, lowering, execution, and the trace and preprocessing values. native, the plain
 * permutation on first limbs, is the reference for the results. Whole-circuit tests go through
 * Tip5Circuit and the runner, while Tip5ExecutorFixture calls the executor directly with hand-made
 * witness groups. An op that is not a new start continues from the last output kept in the
 * execution state, separately for normal and Merkle ops, so the order of execution matters.
 */
#include "circuit/ops/tip5_perm.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/ops/permutation_ops.h"
#include "circuit/preprocessing.h"
#include "circuit/preprocessing_sink.h"
#include "circuit_test_support.h"
#include "hash/tip5_permutation.h"
#include "tip5_op_type.h"

namespace gq::circuit {
namespace {

using test::ext;
using test::P;

using test::kConfig;
using test::kTip5;

// Only the first limb of each lane goes in, and the results come back with a zero second limb. The
// loop reads 16 lanes, so a shorter vector would be read past its end.
std::vector<ExtField> native(const std::vector<ExtField>& lanes) {
  hash::Tip5State state;
  for (std::size_t i = 0; i < 16; ++i) state[i] = lanes[i].c0;
  const hash::Tip5State out = hash::Tip5PlainPermutation::permute(state);
  std::vector<ExtField> r;
  for (const auto v : out) r.emplace_back(v);
  return r;
}

// The second limbs are zero because the D=1 permutation works on base field lanes. More than 16
// lanes can be asked for, to have values left for a second absorb.
std::vector<ExtField> random_lanes(std::mt19937_64& rng, std::size_t n = 16) {
  std::vector<ExtField> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(ext(rng()));
  return v;
}

TEST(Tip5ConfigTest, NamesAndDerivedSizes) {
  EXPECT_EQ(tip5_op_type(kConfig), kTip5);
  EXPECT_EQ(debug_string(kConfig),
            "Tip5Config { field_id: Goldilocks, d: 1, width: 16, rate: 10, capacity: 6, digest: 5, "
            "num_rounds: 5, num_split: 4 }");
  Tip5Config other = kConfig;
  // There is no name for a seven-round variant, and asking for its op type aborts instead of
  // making one up.
  other.num_rounds = 7;
  EXPECT_DEATH(tip5_op_type(other), "unknown Goldilocks Tip5 config");

  // Sizes count extension elements, except rate_base, which is rate_ext times d: 2 * 4 = 8 for the
  // BabyBear row with d = 4. width_ext is not width / d everywhere: the Poseidon1 row of width 15
  // expects 14, twice its rate of 7.
  struct Row {
    PermOpConfig config;
    std::size_t width_ext, rate_ext, rate_base, digest_ext;
    bool four_to_one;
  };
  // Tip5 is the only row whose digest is smaller than its rate, 5 against 10, so code for all
  // permutations cannot use one for the other.
  const std::vector<Row> rows{
      {kConfig, 16, 10, 10, 5, false},
      {Poseidon2PermConfig{1, 16, PermField::BabyBear}, 16, 8, 8, 8, false},
      {Poseidon2PermConfig{4, 16, PermField::BabyBear}, 4, 2, 8, 2, false},
      {Poseidon2PermConfig{1, 32, PermField::KoalaBear}, 32, 24, 24, 24, true},
      {Poseidon2PermConfig{2, 16, PermField::Goldilocks}, 8, 6, 12, 6, true},
      {Poseidon1PermConfig{1, 15, PermField::BabyBear}, 14, 7, 7, 7, false},
      {Poseidon1PermConfig{2, 8, PermField::Goldilocks}, 4, 2, 4, 2, false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(width_ext(rows[i].config), rows[i].width_ext);
    EXPECT_EQ(rate_ext(rows[i].config), rows[i].rate_ext);
    EXPECT_EQ(rate_base(rows[i].config), rows[i].rate_base);
    EXPECT_EQ(digest_ext(rows[i].config), rows[i].digest_ext);
    EXPECT_EQ(supports_four_to_one_mmcs(rows[i].config), rows[i].four_to_one);
  }
  EXPECT_EQ(poseidon2_config_by_name({4, 24, PermField::KoalaBear}), "koala_bear_d4_w24");
  EXPECT_EQ(poseidon1_config_by_name({2, 8, PermField::Goldilocks}), "goldilocks_d2_w8");
  EXPECT_DEATH(poseidon1_config_by_name({1, 24, PermField::BabyBear}), "unknown BabyBear Poseidon1 config");
  EXPECT_DEATH(poseidon2_config_by_name({2, 24, PermField::Goldilocks}),
               "unknown Goldilocks Poseidon2 config");
}

TEST(Tip5CallbackTest, PermutesFirstLimbsOnly) {
  std::mt19937_64 rng(5);
  auto lanes = random_lanes(rng);
  lanes[3] = ext(5);
  // The same lanes, but with random second limbs and with lane 3 given as P + 5 instead of 5.
  // Neither change may alter the result.
  auto with_second = lanes;
  for (auto& v : with_second) v.c1 = field::Goldilocks(rng());
  with_second[3].c0 = field::Goldilocks(P + 5);
  const auto out = tip5_config_permute(with_second);
  EXPECT_EQ(out, native(lanes));
  for (const auto& v : out) EXPECT_TRUE(v.c1.is_zero());
  EXPECT_DEATH(tip5_config_permute(std::vector<ExtField>(15)), "Tip5 D=1 input must have 16 elements");
}

// Builds a circuit of Tip5 ops over private inputs and runs it.
struct Tip5Circuit {
  // The tests move b into build_or_die; after that only the ids in inputs may still be used.
  CircuitBuilder b;
  std::vector<ExprId> inputs;
  Tip5Circuit(std::size_t n_inputs, platform::ProverProfile profile = platform::ProverProfile::Specified)
      : b(profile) {
    // The op type has to be enabled before a call is added, or add_tip5_perm answers
    // op_not_allowed.
    enable_tip5_perm(b);
    inputs = b.alloc_private_inputs(n_inputs);
    // Every private input must be claimed by an ALU row.
    for (const ExprId x : inputs) b.mul(x, x);
  }
};

// Binds all 16 lanes to consecutive expressions, so x must hold at least from + 16 of them.
std::array<std::optional<ExprId>, 16> all_limbs(const std::vector<ExprId>& x, std::size_t from = 0) {
  std::array<std::optional<ExprId>, 16> limbs;
  for (std::size_t i = 0; i < 16; ++i) limbs[i] = x[from + i];
  return limbs;
}

// Throws if the run left no Tip5 entry, because at fails on a missing key, or if the entry has
// another type. The rows belong to the traces, so the reference must not outlive them.
const std::vector<Tip5CircuitRow>& rows_of(const Traces& traces) {
  return dynamic_cast<const Tip5Trace&>(*traces.non_primitive_traces.at(kTip5)).rows();
}

TEST(Tip5RunTest, NormalChainIsADuplexSponge) {
  std::mt19937_64 rng(7);
  const auto values = random_lanes(rng, 19);
  Tip5Circuit t(19);
  const auto first = add_tip5_perm(t.b, kConfig, true, all_limbs(t.inputs));
  ASSERT_TRUE(first.has_value());
  // The second op overwrites lanes 0..2 and keeps the rest of the first op's output.
  std::array<std::optional<ExprId>, 16> absorb;
  // A lane left empty is not zero here: with new_start false it takes the previous output.
  for (std::size_t i = 0; i < 3; ++i) absorb[i] = t.inputs[16 + i];
  const auto second = add_tip5_perm(t.b, kConfig, false, absorb);
  ASSERT_TRUE(second.has_value());
  const Circuit c = test::build_or_die(std::move(t.b));
  const auto traces = test::run_circuit(c, {}, values);
  ASSERT_TRUE(traces.has_value()) << error_message(traces.error());

  const std::vector<ExtField> in1(values.begin(), values.begin() + 16);
  const auto out1 = native(in1);
  // The expected second input is the first output with three lanes replaced, not added to.
  auto in2 = out1;
  for (std::size_t i = 0; i < 3; ++i) in2[i] = values[16 + i];
  const auto out2 = native(in2);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(test::value_of(c, *traces, (*first)[i]), out1[i]);
    EXPECT_EQ(test::value_of(c, *traces, (*second)[i]), out2[i]);
  }
  const auto& rows = rows_of(*traces);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].new_start);
  EXPECT_EQ(rows[0].input_values, in1);
  EXPECT_EQ(rows[1].input_values, in2);
  for (std::size_t i = 0; i < 16; ++i) {
    // in_ctl marks the lanes that are read from a witness. Chained lanes are not, so in the second
    // row it is on for lanes 0 to 2 only, although input_values holds all 16.
    EXPECT_TRUE(rows[0].in_ctl[i]);
    EXPECT_EQ(rows[1].in_ctl[i], i < 3);
    EXPECT_TRUE(rows[1].out_ctl[i]);
    EXPECT_EQ(rows[1].output_indices[i], c.expr_to_witness.at((*second)[i]));
  }
  EXPECT_FALSE(rows[1].mmcs_bit_ctl);
  EXPECT_EQ(tip5_permutation_inputs(*find_tip5_trace(*traces, kConfig)).size(), 2u);
}

// Pads the lanes to 16 with unbound entries. The ten rate outputs and the capacity are exposed
// together, so that all 16 outputs can be read with value_of; a test that wants fewer narrows the
// returned call.
PermCall merkle_call(std::vector<std::optional<ExprId>> lanes, ExprId bit, bool new_start) {
  PermCall call;
  lanes.resize(16);
  call.inputs = std::move(lanes);
  call.mmcs_bit = bit;
  call.merkle_path = true;
  call.new_start = new_start;
  call.exposed_outputs.assign(10, true);
  call.expose_capacity = true;
  return call;
}

// normal(new) -> merkle(new) -> normal(chain) -> merkle(chain): each chain sees only its own ops.
TEST(Tip5RunTest, MerkleAndNormalChainsAreIndependent) {
  std::mt19937_64 rng(11);
  const auto values = random_lanes(rng, 16);
  for (const std::uint64_t bit_value : {0u, 1u}) {
    SCOPED_TRACE(bit_value);
    // Sixteen lanes and, as the last input, the direction bit that both Merkle ops share.
    Tip5Circuit t(17);
    const ExprId bit = t.inputs[16];
    const auto n1 = add_tip5_perm(t.b, kConfig, true, all_limbs(t.inputs));
    ASSERT_TRUE(n1.has_value());
    // The leaf digest takes lanes 0 to 4. Lanes 5 to 9 stay unbound for the sibling, which arrives
    // as private data and not through a witness.
    std::vector<std::optional<ExprId>> leaf(t.inputs.begin(), t.inputs.begin() + 5);
    const auto m1 = add_permutation_op(t.b, kConfig, merkle_call(leaf, bit, true));
    ASSERT_TRUE(m1.has_value());
    // m1 runs between n1 and n2, yet n2 has to continue from n1's full output.
    const auto n2 = add_tip5_perm(t.b, kConfig, false, {});
    ASSERT_TRUE(n2.has_value());
    const auto m2 = add_permutation_op(t.b, kConfig, merkle_call({}, bit, false));
    ASSERT_TRUE(m2.has_value());
    const Circuit c = test::build_or_die(std::move(t.b));

    std::vector<ExtField> privates = values;
    privates.push_back(ext(bit_value));
    CircuitRunner runner(c);
    ASSERT_TRUE(runner.set_private_inputs(privates).has_value());
    std::vector<ExtField> sibling1{ext(101), ext(102), ext(103), ext(104), ext(105)};
    // Private data is addressed by the op id returned when the call was added, and has to be in
    // place before run.
    ASSERT_TRUE(runner.set_non_primitive_op_private_data(m1->op_id, sibling1).has_value());
    // m2 has no private data: its sibling lanes stay zero.
    const auto traces = std::move(runner).run();
    ASSERT_TRUE(traces.has_value()) << error_message(traces.error());

    const auto out_n1 = native(values);
    // Lanes 10 to 15 stay zero in a Merkle row that starts a path.
    std::vector<ExtField> in_m1(16, ext(0));
    for (std::size_t i = 0; i < 5; ++i) {
      in_m1[i] = values[i];
      in_m1[5 + i] = sibling1[i];
    }
    // With bit 1 the current digest is the right child, so lanes 0 to 4 and 5 to 9 change places
    // and 101 to 105 come first.
    if (bit_value == 1) std::swap_ranges(in_m1.begin(), in_m1.begin() + 5, in_m1.begin() + 5);
    const auto out_m1 = native(in_m1);
    const auto out_n2 = native(out_n1);
    std::vector<ExtField> in_m2(16, ext(0));
    // Only the five digest lanes of m1's output are carried on. With bit 1 they end up in lanes 5
    // to 9, behind the zero sibling.
    for (std::size_t i = 0; i < 5; ++i) in_m2[i] = out_m1[i];
    if (bit_value == 1) std::swap_ranges(in_m2.begin(), in_m2.begin() + 5, in_m2.begin() + 5);
    const auto out_m2 = native(in_m2);
    for (std::size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(test::value_of(c, *traces, (*n2)[i]), out_n2[i]);
      EXPECT_EQ(test::value_of(c, *traces, *m2->outputs[i]), out_m2[i]);
    }
    const auto& rows = rows_of(*traces);
    // Rows are in execution order: n1, m1, n2, m2.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].input_values, in_m1);
    EXPECT_EQ(rows[1].mmcs_bit, bit_value == 1);
    EXPECT_TRUE(rows[1].mmcs_bit_ctl);
    EXPECT_EQ(rows[1].mmcs_bit_index, c.expr_to_witness.at(bit));
    // The normal row records a false bit even in the round where the shared bit input is 1.
    EXPECT_FALSE(rows[2].mmcs_bit);
    EXPECT_EQ(rows[3].input_values, in_m2);
  }
}

TEST(Tip5RunTest, PrivateDataSlots) {
  Tip5Circuit t(1);
  // Three calls without bound lanes; they get the op ids 0, 1 and 2.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(add_tip5_perm(t.b, kConfig, true, {}).has_value());
  const Circuit c = test::build_or_die(std::move(t.b));
  CircuitRunner runner(c);
  const std::vector<ExtField> first{ext(1)};
  ASSERT_TRUE(runner.set_non_primitive_op_private_data(NonPrimitiveOpId{1}, first).has_value());
  // A slot accepts data once. The second call is refused even though its length is the same, and
  // the error names the op and its id.
  const auto twice =
      runner.set_non_primitive_op_private_data(NonPrimitiveOpId{1}, std::vector<ExtField>{ext(2)});
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(error_message(twice.error()),
            "Incorrect private data provided for op NpoTypeId(tip5_perm/goldilocks_w16_r5) (operation id1): "
            "expected "
            "private data not previously set, got already set");
  EXPECT_EQ(error_message(runner.set_non_primitive_op_private_data(NonPrimitiveOpId{3}, first).error()),
            "NonPrimitiveOpId 3 out of range (circuit has 3 complex ops)");
  ASSERT_TRUE(runner.set_private_inputs(std::vector<ExtField>{ext(4)}).has_value());
  // The data given to op 1 does not stop the run, although it is a normal op without sibling
  // lanes.
  EXPECT_TRUE(std::move(runner).run().has_value());
}

// Direct executor runs for the checks that lowering never lets through.
struct Tip5ExecutorFixture : ::testing::Test {
  // Slots 0 to 19 hold their own index, 30 holds 2 and 31 holds (1, 1). The others start unset: 20
  // to 29 serve as output slots, and 25 doubles as the unset input in the error cases.
  WitnessTable witness{40};
  // One slot, for the op id 0 that execute uses. The empty std::any stands for no private data.
  std::vector<std::any> private_data{std::any()};
  OpConfigs configs{{kTip5, std::make_shared<const Tip5PermConfig>(tip5_config_permute)}};
  // Kept between execute calls of one test, so a later op can chain on an earlier one. gtest
  // builds a new fixture for each test, which starts again without state.
  OpStates states;

  Tip5ExecutorFixture() {
    for (std::uint32_t i = 0; i < 20; ++i) EXPECT_TRUE(witness.write(WitnessId{i}, ext(i)).has_value());
    EXPECT_TRUE(witness.write(WitnessId{30}, ext(2)).has_value());
    EXPECT_TRUE(witness.write(WitnessId{31}, ext(1, 1)).has_value());
  }
  // Runs a single op against the fixture's table, private data and state. other_configs replaces
  // the config map for this call, to try a missing or unsuitable entry.
  std::expected<void, CircuitError> execute(bool new_start, bool merkle, const WitnessGroups& in,
                                            const WitnessGroups& out, OpConfigs* other_configs = nullptr) {
    const Tip5PermExecutor executor(kTip5, kConfig, new_start, merkle);
    ExecutionContext context{witness, private_data, other_configs ? *other_configs : configs, states,
                             NonPrimitiveOpId{0}};
    return executor.execute(in, out, context);
  }
  // Null as long as no state for this op type has been created, which is how a test sees that
  // nothing was recorded.
  const Tip5ExecutionState* state() const { return op_state_get<Tip5ExecutionState>(states, kTip5); }
};

// One witness per group, numbered from first: groups(10, 20) names slots 20 to 29.
WitnessGroups groups(std::size_t n, std::uint32_t first = 0) {
  WitnessGroups g(n);
  for (std::size_t i = 0; i < n; ++i) g[i] = {WitnessId{static_cast<std::uint32_t>(first + i)}};
  return g;
}
// An empty group leaves its lane unbound, so an input lane has to be filled from elsewhere and an
// output lane is not written.
WitnessGroups empty_groups(std::size_t n) { return WitnessGroups(n); }

TEST_F(Tip5ExecutorFixture, Errors) {
  WitnessGroups merkle_in = empty_groups(18);
  // The base for the Merkle cases: 16 lanes, slot 16 for mmcs_index_sum and slot 17 for mmcs_bit,
  // which reads the value 1 from witness 1.
  merkle_in[17] = {WitnessId{1}};
  struct Row {
    std::string name;
    bool new_start, merkle;
    WitnessGroups in, out;
    std::string message;
  };
  auto with = [](WitnessGroups g, std::size_t i, std::vector<WitnessId> ws) {
    g[i] = std::move(ws);
    return g;
  };
  const std::string op = "NpoTypeId(tip5_perm/goldilocks_w16_r5)";
  // Each row breaks one rule and keeps the others, so its message points to one check. A normal op
  // may have the two tail slots but must leave them empty; group 17 is tail slot 1. The bit (1, 1)
  // is refused although its first limb is 1, as a boolean needs a zero second limb.
  const std::vector<Row> cases{
      {"normal input count", true, false, empty_groups(17), empty_groups(10),
       "Incorrect layout for operation " + op + ": expected 16 or 18 input vectors for Tip5 (d=1), got 17"},
      {"normal tail slot", true, false, with(empty_groups(18), 17, {WitnessId{1}}), empty_groups(10),
       "Incorrect layout for operation " + op +
           ": expected empty mmcs slots for Tip5 D=1 non-Merkle (tail slot 1), got 1"},
      {"normal limb group", true, false, with(empty_groups(16), 4, {WitnessId{1}, WitnessId{2}}),
       empty_groups(10),
       "Incorrect layout for operation " + op + ": expected 0 or 1 witness per input element 4, got 2"},
      {"normal output count", true, false, empty_groups(16), empty_groups(12),
       "Incorrect layout for operation " + op + ": expected 10 or 16 output vectors for Tip5 (d=1), got 12"},
      {"chain without previous output", false, false, empty_groups(16), empty_groups(10),
       "Tip5 chain missing previous state for operation id0 (new_start=false but no previous permutation)"},
      {"merkle input count", true, true, empty_groups(16), empty_groups(10),
       "Incorrect layout for operation " + op + ": expected 18 input vectors, got 16"},
      {"merkle limb group", true, true, with(merkle_in, 2, {WitnessId{1}, WitnessId{1}}), empty_groups(10),
       "Incorrect layout for operation " + op + ": expected 0 or 1 witness per input limb, got 2"},
      {"merkle index-sum group", true, true, with(merkle_in, 16, {WitnessId{1}, WitnessId{1}}),
       empty_groups(10),
       "Incorrect size of private data provided for operation " + op +
           ": expected 0 or 1 element for mmcs_index_sum, got 2"},
      {"merkle bit group", true, true, with(merkle_in, 17, {WitnessId{1}, WitnessId{1}}), empty_groups(10),
       "Incorrect size of private data provided for operation " + op +
           ": expected 0 or 1 element for mmcs_bit, got 2"},
      {"merkle output count", true, true, merkle_in, empty_groups(11),
       "Incorrect layout for operation " + op + ": expected 10 or 16 output vectors, got 11"},
      {"merkle without bit", true, true, empty_groups(18), empty_groups(10),
       "Incorrect private data provided for op " + op +
           " (operation id0): expected mmcs_bit must be provided when merkle_path=true, got missing "
           "mmcs_bit"},
      {"merkle bit 2", true, true, with(merkle_in, 17, {WitnessId{30}}), empty_groups(10),
       "Incorrect private data provided for op " + op +
           " (operation id0): expected boolean mmcs_bit (0 or 1), got " + ext_field_debug(ext(2))},
      {"merkle bit (1, 1)", true, true, with(merkle_in, 17, {WitnessId{31}}), empty_groups(10),
       "Incorrect private data provided for op " + op +
           " (operation id0): expected boolean mmcs_bit (0 or 1), got " + ext_field_debug(ext(1, 1))},
      {"merkle chain without previous output", false, true, merkle_in, empty_groups(10),
       "Tip5 chain missing previous state for operation id0 (new_start=false but no previous permutation)"},
      {"output group of two", true, false, empty_groups(16),
       with(empty_groups(10), 3, {WitnessId{35}, WitnessId{36}}),
       "Incorrect layout for operation " + op + ": expected 0 or 1 witness per output limb, got 2"},
      {"unset input", true, false, with(empty_groups(16), 3, {WitnessId{25}}), empty_groups(10),
       "Witness value not set for non-primitive operation id0"},
      {"input beyond the table", true, false, with(empty_groups(16), 3, {WitnessId{99}}), empty_groups(10),
       "WitnessId(w99) out of bounds"},
      {"unset bit", true, true, with(merkle_in, 17, {WitnessId{25}}), empty_groups(10),
       "Witness value not set for non-primitive operation id0"},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    const auto r = execute(row.new_start, row.merkle, row.in, row.out);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(error_message(r.error()), row.message);
    // The cases share one fixture, so a state left behind by a failed call could give the later
    // chain cases a previous output and let them succeed.
    EXPECT_EQ(state(), nullptr);
  }
  OpConfigs none;
  EXPECT_EQ(error_message(execute(true, false, empty_groups(16), empty_groups(10), &none).error()),
            "Invalid configuration for operation " + op);
  // An entry of another config type is reported just like a missing one.
  OpConfigs wrong{{kTip5, std::make_shared<const EmptyOpConfig>()}};
  EXPECT_EQ(error_message(execute(true, false, empty_groups(16), empty_groups(10), &wrong).error()),
            "Invalid configuration for operation " + op);
}

TEST_F(Tip5ExecutorFixture, OutputsAndStateOnSuccessAndConflict) {
  // Ten outputs: only lanes 0..9 are written.
  ASSERT_TRUE(execute(true, false, groups(16), groups(10, 20)).has_value());
  std::vector<ExtField> in(16);
  for (std::uint64_t i = 0; i < 16; ++i) in[i] = ext(i);
  const auto out = native(in);
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(witness.value(WitnessId{20 + i}), out[i]);
  ASSERT_NE(state(), nullptr);
  // The state keeps all 16 lanes, not just the ten written ones, since a following normal op
  // chains on the full state. The Merkle output stays unset because no Merkle op has run.
  EXPECT_EQ(*state()->last_output_normal, out);
  EXPECT_FALSE(state()->last_output_merkle.has_value());

  // A conflicting output: the op fails and leaves the state (output and rows) as it was.
  const auto conflict = execute(true, false, groups(16, 1), groups(10, 20));
  ASSERT_FALSE(conflict.has_value());
  EXPECT_EQ(conflict.error().kind, CircuitError::Kind::WitnessConflict);
  EXPECT_EQ(*state()->last_output_normal, out);
  EXPECT_EQ(state()->rows.size(), 1u);
}

TEST_F(Tip5ExecutorFixture, MerkleStartsFromThePreviousDigestOnly) {
  // Binds all 16 lanes and takes its bit from slot 0, which holds 0, so nothing is swapped. The op
  // has no output witnesses, yet its result is kept for the chain.
  WitnessGroups first = groups(16);
  first.resize(18);
  first[17] = {WitnessId{0}};
  ASSERT_TRUE(execute(true, true, first, empty_groups(16)).has_value());
  const std::vector<ExtField> prev = *state()->last_output_merkle;
  WitnessGroups next = empty_groups(18);
  next[17] = {WitnessId{0}};
  private_data[0] = std::vector<ExtField>{ext(7), ext(8)};  // fewer than five siblings
  ASSERT_TRUE(execute(false, true, next, empty_groups(10)).has_value());
  // Lanes 0 to 4 come from the previous digest and the two siblings go to lanes 5 and 6. Lanes 7
  // to 9 lack a sibling value and lanes 10 to 15 are not carried over, so all of these are zero.
  std::vector<ExtField> expected(16, ext(0));
  for (std::size_t i = 0; i < 5; ++i) expected[i] = prev[i];
  expected[5] = ext(7);
  expected[6] = ext(8);
  EXPECT_EQ(state()->rows.back().input_values, expected);
  EXPECT_EQ(*state()->last_output_merkle, native(expected));
}

TEST(Tip5LoweringTest, ArityAndLayoutChecks) {
  struct Row {
    std::size_t n, m;
    bool merkle;
    std::optional<std::string> expected;
  };
  // Sixteen input groups are the lanes alone; 18 add the index-sum and bit slots. A normal op may
  // use either form, a Merkle op needs 18. On the output side, 10 is the rate and 16 the full
  // state.
  for (const Row& row :
       {Row{16, 10, false, std::nullopt}, Row{18, 16, false, std::nullopt}, Row{16, 10, true, "18 inputs"},
        Row{18, 10, true, std::nullopt}, Row{17, 10, false, "16 or 18 inputs for Tip5 (d=1)"},
        Row{16, 11, false, "10 or 16 outputs for Tip5 (d=1)"}}) {
    SCOPED_TRACE(row.n * 100 + row.m);
    const auto r = check_tip5_arity(kConfig, row.n, row.m, row.merkle);
    ASSERT_EQ(r.has_value(), !row.expected.has_value());
    // The error carries the count that was wrong: m where the text speaks of 10 or 16 outputs,
    // otherwise n.
    if (row.expected) {
      EXPECT_EQ(r.error(), CircuitBuilderError::non_primitive_op_arity(
                               "Tip5Perm", *row.expected, row.expected->starts_with("10") ? row.m : row.n));
    }
  }
}

TEST(Tip5LoweringTest, BuildErrors) {
  // Ten named outputs are a valid count, so each case below fails because of its inputs or its
  // parameters.
  const std::vector<std::optional<std::string>> ten(10, std::string("tip5_perm_out"));
  const std::vector<test::BuildErrorCase> cases{
      {"group of two",
       [&](CircuitBuilder& b, const auto& x) {
         ExprGroups in(16);
         in[3] = {x[0], x[1]};
         b.push_non_primitive_op_with_outputs(kTip5, in, ten, Tip5PermParams{true, false});
       },
       CircuitBuilderError::non_primitive_op_arity("Tip5Perm", "0 or 1 element per d=1 input", 2)},
      {"merkle bit group of two",
       [&](CircuitBuilder& b, const auto& x) {
         ExprGroups in(18);
         in[17] = {x[0], x[1]};
         b.push_non_primitive_op_with_outputs(kTip5, in, ten, Tip5PermParams{true, true});
       },
       CircuitBuilderError::non_primitive_op_arity("Tip5Perm", "0 or 1 element per mmcs_bit", 2)},
      {"input without a slot",
       [&](CircuitBuilder& b, const auto&) {
         const auto first =
             b.push_non_primitive_op_with_outputs(kTip5, ExprGroups(16), ten, Tip5PermParams{true, false});
         ExprGroups in(18);
         // The call expression stands for the op as a whole and has no witness slot, unlike the
         // op's outputs. As an input it cannot be mapped, and the error names it, ExprId 3,
         // together with limb 2.
         in[2] = {first.call};
         b.push_non_primitive_op_with_outputs(kTip5, in, ten, Tip5PermParams{true, false});
       },
       CircuitBuilderError::missing_expr_mapping(ExprId{3}, "Tip5Perm input limb 2")},
      {"wrong parameters",
       [&](CircuitBuilder& b, const auto&) {
         // The groups are valid here; only the type of the parameters is wrong, which counts as a
         // configuration error and not as one of arity.
         b.push_non_primitive_op_with_outputs(kTip5, ExprGroups(16), ten, NoParams{});
       },
       CircuitBuilderError::invalid_non_primitive_op_configuration(kTip5)},
      {"merkle with sixteen groups",
       [&](CircuitBuilder& b, const auto&) {
         b.push_non_primitive_op_with_outputs(kTip5, ExprGroups(16), ten, Tip5PermParams{true, true});
       },
       CircuitBuilderError::non_primitive_op_arity("Tip5Perm", "18 inputs", 16)},
  };
  test::expect_build_errors(cases, [](CircuitBuilder& b) { enable_tip5_perm(b); });
}

TEST(Tip5BuilderTest, AddingOperationsChecksBeforeAppending) {
  CircuitBuilder b;
  EXPECT_EQ(add_tip5_perm(b, kConfig, true, {}).error(), CircuitBuilderError::op_not_allowed(kTip5));
  enable_tip5_perm(b);
  Tip5Config d2 = kConfig;
  // The op accepts base field lanes only, so d = 2 is refused before a call is added.
  d2.d = 2;
  EXPECT_EQ(add_tip5_perm(b, d2, true, {}).error(),
            CircuitBuilderError::config_mismatch(CircuitBuilderError::Kind::Tip5ConfigMismatch,
                                                 "D=1 configuration", "D=2 configuration"));
  const ExprId bit = b.alloc_private_inputs(1)[0];
  PermCall call;
  call.inputs.resize(16);
  call.merkle_path = true;
  EXPECT_EQ(add_permutation_op(b, kConfig, call).error(),
            CircuitBuilderError::unit(CircuitBuilderError::Kind::Tip5MerkleMissingMmcsBit));
  call.merkle_path = false;
  call.mmcs_bit = bit;
  EXPECT_EQ(add_permutation_op(b, kConfig, call).error(),
            CircuitBuilderError::unit(CircuitBuilderError::Kind::Tip5NonMerkleWithMmcsBit));
  // Poseidon2 is not enabled on b, yet the error is about the bit: the shape of the call is
  // checked before the op type is looked up. The Poseidon1 call below has its bit removed and so
  // gets as far as op_not_allowed.
  EXPECT_EQ(add_permutation_op(b, Poseidon2PermConfig{2, 8, PermField::Goldilocks}, call).error(),
            CircuitBuilderError::unit(CircuitBuilderError::Kind::Poseidon2NonMerkleWithMmcsBit));
  call.mmcs_bit.reset();
  EXPECT_EQ(add_permutation_op(b, Poseidon1PermConfig{2, 8, PermField::Goldilocks}, call).error(),
            CircuitBuilderError::op_not_allowed("poseidon1_perm/goldilocks_d2_w8"));
  // The two expressions are the zero constant and the bit. The refused calls left neither an
  // expression nor a pending op, so the same builder can be used further after an error, as the
  // rest of the test does.
  EXPECT_EQ(b.exprs().size(), 2u);
  EXPECT_TRUE(b.pending_ops().empty());

  // A Merkle call with five exposed outputs: 18 groups, the bit last, outputs on lanes 0..4.
  call.merkle_path = true;
  call.mmcs_bit = bit;
  call.exposed_outputs.assign(5, true);
  const auto pushed = add_permutation_op(b, kConfig, call);
  ASSERT_TRUE(pushed.has_value());
  // The result has an entry for each of the 16 lanes, so index i is lane i; a lane that is not
  // exposed has an empty entry.
  ASSERT_EQ(pushed->outputs.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(pushed->outputs[i].has_value(), i < 5);
  ASSERT_EQ(b.pending_ops()[0].inputs.size(), 18u);
  EXPECT_EQ(b.pending_ops()[0].inputs[17], std::vector<ExprId>{bit});
  EXPECT_TRUE(b.pending_ops()[0].inputs[16].empty());

  // A new start with no bound lane is valid: it permutes the all-zero state.
  const auto zero_state = add_tip5_perm(b, kConfig, true, {});
  EXPECT_TRUE(zero_state.has_value());
}

TEST(Tip5TraceTest, GeneratorAndTraceLookups) {
  OpStates states;
  // Having nothing to show is no error: the generator succeeds with a null trace, both without a
  // state and, below, with a state that has no rows.
  EXPECT_EQ(*tip5_trace_generator(states), nullptr);
  auto& state = op_state_get_or_insert<Tip5ExecutionState>(states, kTip5);
  EXPECT_EQ(*tip5_trace_generator(states), nullptr);
  Tip5CircuitRow row;
  // A short row with values that need cleaning up. The trace pads it to 16 lanes, drops the second
  // limb of (3, 9) and turns P + 4 into 4.
  row.input_values = {ext(3, 9), ext(P + 4)};
  state.rows.push_back(row);
  const auto trace = tip5_trace_generator(states);
  ASSERT_TRUE(trace.has_value() && *trace != nullptr);
  const auto& rows = dynamic_cast<const Tip5Trace&>(**trace).rows();
  std::vector<ExtField> expected(16, ext(0));
  expected[0] = ext(3);
  expected[1] = ext(4);
  EXPECT_EQ(rows[0].input_values, expected);

  // A circuit without Tip5 ops leaves no Tip5 entry in the traces.
  CircuitBuilder b;
  enable_tip5_perm(b);
  const Circuit c = test::build_or_die(std::move(b));
  const auto traces = test::run_circuit(c);
  ASSERT_TRUE(traces.has_value());
  EXPECT_TRUE(traces->non_primitive_traces.empty());
  EXPECT_EQ(find_tip5_trace(*traces, kConfig), nullptr);
}

TEST(Tip5PreprocessingTest, ValuesPerOperationInBothProfiles) {
  for (const auto profile : {platform::ProverProfile::Specified, platform::ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    const bool hardened = profile == platform::ProverProfile::Hardened;
    // Input 0 goes to lane 1 of the normal op, input 1 to lane 0 of the Merkle op, and input 2 is
    // the Merkle bit.
    Tip5Circuit t(3, profile);
    std::array<std::optional<ExprId>, 16> limbs;
    limbs[1] = t.inputs[0];
    const auto normal = add_tip5_perm(t.b, kConfig, true, limbs);
    ASSERT_TRUE(normal.has_value());
    std::vector<std::optional<ExprId>> lanes(16);
    lanes[0] = t.inputs[1];
    PermCall call = merkle_call(lanes, t.inputs[2], true);
    // Narrows the call to outputs 0 to 2, so that unbound outputs show up as zero flags.
    call.exposed_outputs.assign(3, true);
    call.expose_capacity = false;
    const auto merkle = add_permutation_op(t.b, kConfig, call);
    ASSERT_TRUE(merkle.has_value());
    // Read two capacity outputs of the normal op, so they reach the bus.
    t.b.mul((*normal)[10], (*normal)[11]);
    const Circuit c = test::build_or_die(std::move(t.b));
    const auto pre = collect_table_preprocessing(c);
    ASSERT_TRUE(pre.has_value()) << error_message(pre.error());
    const auto& values = pre->npo_values.at(kTip5);
    // Each op contributes 4 * 16 + 2 = 66 values: input flags, input indices, output indices,
    // output flags, then the flag and index of the bit. The Merkle op's block follows the normal
    // op's.
    ASSERT_EQ(values.size(), 2 * 66u);
    // Gives the value that stands for an expression's witness in the index columns. Comparing
    // through it keeps the test independent of how witnesses are numbered.
    const auto iv = [&](ExprId e) { return witness_index_value(c.expr_to_witness.at(e)); };
    // Normal op: lane 1 bound, all 16 outputs bound.
    for (std::size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(values[i], ext(i == 1));
      EXPECT_EQ(values[16 + i], i == 1 ? iv(t.inputs[0]) : ext(0));
      EXPECT_EQ(values[32 + i], iv((*normal)[i]));
      EXPECT_EQ(values[48 + i], ext(1));
    }
    // A normal op has no bit of its own. The hardened profile still switches this flag on and
    // points it at witness 0, the zero constant, which accounts for the one read of witness 0
    // checked at the end.
    EXPECT_EQ(values[64], ext(hardened));
    EXPECT_EQ(values[65], ext(0));  // witness 0's index value is 0 either way
    // Merkle op: lane 0 and the bit bound; outputs 0..2.
    const std::size_t m = 66;
    EXPECT_EQ(values[m + 0], ext(1));
    EXPECT_EQ(values[m + 16], iv(t.inputs[1]));
    EXPECT_EQ(values[m + 32 + 2], iv(*merkle->outputs[2]));
    // Output 3 is not exposed, so its flag is off.
    EXPECT_EQ(values[m + 48 + 3], ext(0));
    // The Merkle op binds a real bit, so this flag is on in both profiles.
    EXPECT_EQ(values[m + 64], ext(1));
    EXPECT_EQ(values[m + 65], iv(t.inputs[2]));
    // Capacity output 10: introduced by the Tip5 op only when hardened, so the Mul reads it; under
    // the specified walk no row introduces it and the Mul's a neither reads nor introduces it.
    const WitnessId cap10 = c.expr_to_witness.at((*normal)[10]);
    EXPECT_EQ(pre->read_counts[cap10.value], hardened ? 1u : 0u);
    // Witness 0 is read once per normal-mode op when hardened (none of the other ops read it here).
    EXPECT_EQ(pre->read_counts[0], hardened ? 1u : 0u);
  }
}

}  // namespace
}  // namespace gq::circuit
