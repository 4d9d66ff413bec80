// The circuit batch prover around the proof: its errors, lane reduction with rebuilt common data,
// the ALU cache, worker-count independence, and the hardened profile's binding of chained Tip5
// lanes and of the statement digest's fresh start.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "circuit_air/circuit_table_batch.h"
#include "field/log2.h"
#include "platform/pool.h"
#include "proof_codec/final_layer_proof.h"
#include "recursion/mmcs.h"
#include "recursion_driver/recursion_driver.h"
#include "stark/batch_stark_common.h"
#include "table_circuits.h"

namespace gq::circuit_prover {

using proof_codec::AirVariant;
using proof_codec::append_final_layer_proof;
using proof_codec::TablePacking;
namespace {

using field::Goldilocks;
using platform::ProverProfile;
using test::CircuitCase;
using test::ext;
using Tip5Config = stark::Tip5TablesConfig;
using Blake3Config = stark::Blake3TablesConfig;

template <class Config>
struct Prepared {
  std::unique_ptr<CircuitProverData<Config>> data;
  circuit::Traces traces;
};

template <class Config>
Prepared<Config> prepare(const Config& config, const CircuitCase& c, const TablePacking& packing) {
  auto setup = get_airs_and_degrees(c.circuit, packing, circuit_table_plugins(1));
  EXPECT_TRUE(setup.has_value());
  auto traces = test::run(c);
  EXPECT_TRUE(traces.has_value()) << circuit::error_message(traces.error());
  return {make_circuit_prover_data(config, std::move(*setup)), std::move(*traces)};
}

std::vector<std::shared_ptr<const NpoTableProver>> recompose_provers_only() {
  std::vector<std::shared_ptr<const NpoTableProver>> out;
  for (auto& p : recompose_table_provers(1, true)) out.push_back(std::move(p));
  return out;
}

TEST(ProveAllTablesErrorTest, RefusesBeforeProving) {
  const Tip5Config config = stark::tip5_tables_config();
  const CircuitCase c = test::tip5_circuit(ProverProfile::Specified);
  auto p = prepare(config, c, test::l1_packing());

  {
    SCOPED_TRACE("more binding lanes than public values");
    TablePacking packing{12, 4, {}, 64, 5, 12};
    const BatchStarkProver<Tip5Config> prover{config, packing, circuit_table_provers(), AirVariant::Optimized,
                                              false};
    const auto r = prove_all_tables(prover, p.traces, *p.data);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_string(r.error()),
              "Verify(\"public binding lanes (12) exceed public trace values (11)\")");
  }
  {
    SCOPED_TRACE("a non-primitive table without a prover");
    const BatchStarkProver<Tip5Config> prover{config, test::l1_packing(), recompose_provers_only(),
                                              AirVariant::Optimized, false};
    const auto r = prove_all_tables(prover, p.traces, *p.data);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_string(r.error()), "MissingTableProver(NpoTypeId(tip5_perm/goldilocks_w16_r5))");
  }
  {
    SCOPED_TRACE("a HornerAcc step whose accumulator is not its chain's");
    circuit::Traces traces = std::move(p.traces);
    auto& alu = traces.alu_trace;
    alu.op_kind.push_back(circuit::AluOpKind::HornerAcc);
    alu.values.push_back({ext(1), ext(2), ext(3), ext(5)});
    alu.index.push_back({});
    const BatchStarkProver<Tip5Config> prover{config, test::l1_packing(), circuit_table_provers(),
                                              AirVariant::Optimized, false};
    const auto r = prove_all_tables(prover, traces, *p.data);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_string(r.error()),
              fmt::format("Verify(\"HornerAcc operation {} does not continue its chain\")",
                          alu.op_kind.size() - 1));
  }
}

// A circuit with a single public value and a single ALU operation is proved with one lane in both
// tables, against common data rebuilt for those shapes; the metadata records the lanes used.
TEST(ProveAllTablesLanesTest, DummyTablesAreProvedWithOneLane) {
  const Tip5Config config = stark::tip5_tables_config();
  circuit::CircuitBuilder b = test::table_builder(ProverProfile::Specified);
  const auto pub = b.alloc_public_inputs(1);
  b.connect(b.mul(pub[0], b.add_const(ext(3))), b.add_const(ext(21)));
  // Constants 0, 3 and 21; one public value; one ALU operation.
  const CircuitCase c{"dummy", test::build(std::move(b)), {ext(7)}, {}, {}};
  const TablePacking packing{5, 8, {}, 64, 5, 1};
  auto p = prepare(config, c, packing);
  const BatchStarkProver<Tip5Config> prover{config, packing, circuit_table_provers(), AirVariant::Optimized,
                                            false};
  const auto inst = assemble_table_instances(packing, prover.table_provers, p.traces, p.data->tables);
  ASSERT_TRUE(inst.has_value());
  EXPECT_TRUE(inst->lanes_reduced);
  EXPECT_EQ(inst->public_lanes, 1u);
  EXPECT_EQ(inst->alu_lanes, 1u);
  const auto proof = prove_all_tables(prover, p.traces, *p.data);
  ASSERT_TRUE(proof.has_value());
  EXPECT_EQ(proof->metadata.table_packing.public_lanes, 1u);
  EXPECT_EQ(proof->metadata.table_packing.alu_lanes, 1u);
  EXPECT_EQ(proof->metadata.primitive_rows, (std::array<std::uint64_t, 3>{3, 1, 1}));

  std::vector<std::size_t> log_heights;
  for (const auto& t : inst->traces) log_heights.push_back(field::log2_strict(t.height()));
  const auto rebuilt =
      stark::build_common_data(config, std::span<const circuit_air::CircuitTableAir>(inst->airs),
                               std::span<const std::size_t>(log_heights));
  EXPECT_EQ(proof->metadata.preprocessed_common, rebuilt.preprocessed);
  EXPECT_NE(proof->metadata.preprocessed_common, p.data->common.preprocessed);
  EXPECT_EQ(test::verify(config, *inst, proof->proof, rebuilt), "ok");
}

TEST(ProveAllTablesCacheTest, RepeatedRunsReuseTheAluScheduleAndMatrix) {
  const Tip5Config config = stark::tip5_tables_config();
  const CircuitCase c = test::horner_circuit(ProverProfile::Specified);
  auto p = prepare(config, c, test::l1_packing());
  const BatchStarkProver<Tip5Config> prover{config, test::l1_packing(), circuit_table_provers(),
                                            AirVariant::Optimized, false};
  const AluCache::Key key{4, 5, 64};
  EXPECT_FALSE(p.data->tables.alu_cache.find(key).has_value());
  const auto first = prove_all_tables(prover, p.traces, *p.data);
  ASSERT_TRUE(first.has_value());
  const auto entry = p.data->tables.alu_cache.find(key);
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(entry->schedule.has_value());
  EXPECT_TRUE(entry->preprocessed.has_value());
  const auto second = prove_all_tables(prover, p.traces, *p.data);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->proof, second->proof);

  // Another minimum height replaces the entry.
  TablePacking taller = test::l1_packing();
  taller.min_trace_height = 128;
  auto q = prepare(config, c, taller);
  const BatchStarkProver<Tip5Config> tall_prover{config, taller, circuit_table_provers(),
                                                 AirVariant::Optimized, false};
  ASSERT_TRUE(prove_all_tables(tall_prover, q.traces, *q.data).has_value());
  EXPECT_FALSE(q.data->tables.alu_cache.find(key).has_value());
  EXPECT_TRUE(q.data->tables.alu_cache.find(AluCache::Key{4, 5, 128}).has_value());
}

TEST(ProveAllTablesWorkersTest, ProofBytesDoNotDependOnTheWorkerCount) {
  const Blake3Config config = stark::blake3_tables_config();
  const CircuitCase c = test::tip5_circuit(ProverProfile::Hardened);
  const auto bytes = [&] {
    auto p = prepare(config, c, test::final_packing());
    const BatchStarkProver<Blake3Config> prover{config, test::final_packing(), circuit_table_provers(),
                                                AirVariant::Optimized, false};
    const auto proof = prove_all_tables(prover, p.traces, *p.data);
    EXPECT_TRUE(proof.has_value());
    std::vector<std::uint8_t> out;
    append_final_layer_proof(out, proof->proof);
    return out;
  };
  const std::vector<std::uint8_t> all = bytes();
  platform::ScopedParallelismLimit one(1);
  EXPECT_EQ(bytes(), all);
}

// A sponge over 25 private values (three chunks, the last one half full) whose digest is public,
// a three-level Merkle path from a private leaf to a public root with index bits 1, 1, 0, a
// lone permutation of the first ten values whose outputs nothing reads, and the statement digest
// of the first five values (one permutation, lanes 5..9 from the zero constant) whose outputs
// nothing reads either: every way a Tip5 row chains from a zero start or from the row before it,
// and a normal-mode row that no chain binds.
CircuitCase chaining_circuit(ProverProfile profile) {
  const circuit::Tip5Config config = circuit::Tip5Config::goldilocks_w16_r5();
  circuit::CircuitBuilder b = test::table_builder(profile);
  const auto pub = b.alloc_public_inputs(15);
  const auto values = b.alloc_private_inputs(25);
  for (const circuit::ExprId x : values) test::claim(b, x, test::Claim::Square);
  const auto digest = recursion::hash_values_circuit(b, config, values, false, false);
  if (!digest || digest->size() != 10) ADD_FAILURE() << "hash_values_circuit failed";
  for (std::size_t i = 0; digest && i < digest->size(); ++i) b.connect((*digest)[i], pub[i]);

  std::vector<std::vector<circuit::ExprId>> levels(4);
  levels[0] = b.alloc_private_inputs(5);
  for (const circuit::ExprId x : levels[0]) test::claim(b, x, test::Claim::Square);
  const auto bits = b.alloc_private_inputs(3);
  for (const circuit::ExprId x : bits) b.connect(b.bool_check(x), x);
  const std::vector<circuit::ExprId> cap(pub.begin() + 10, pub.end());
  const auto ids = circuit::add_merkle_path_ops(b, config, levels, bits, cap);
  if (!ids || ids->size() != 3) ADD_FAILURE() << "add_merkle_path_ops failed";
  std::array<std::optional<circuit::ExprId>, 16> lone{};
  std::copy_n(values.begin(), 10, lone.begin());
  if (!circuit::add_tip5_perm(b, config, true, lone)) ADD_FAILURE() << "add_tip5_perm failed";
  if (!recursion_driver::add_statement_digest(b, std::span(values).first(5), {}))
    ADD_FAILURE() << "add_statement_digest failed";

  CircuitCase c{"chaining", test::build(std::move(b)), {}, {}, {}};
  hash::Tip5State s{};
  for (std::size_t chunk = 0; chunk < 3; ++chunk) {
    for (std::size_t i = 0; i < 10 && 10 * chunk + i < 25; ++i) {
      s[i] = Goldilocks(1000 + 7 * (10 * chunk + i));
      c.privates.emplace_back(s[i]);
    }
    hash::Tip5Permutation::permute_mut(s);
  }
  for (std::size_t i = 0; i < 10; ++i) c.publics.emplace_back(s[i]);
  std::vector<circuit::ExtField> running;
  for (std::uint64_t i = 0; i < 5; ++i) running.push_back(ext(50 + i));
  c.privates.insert(c.privates.end(), running.begin(), running.end());
  const bool bit_values[] = {true, true, false};
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<circuit::ExtField> sibling;
    for (std::uint64_t i = 0; i < 5; ++i) sibling.push_back(ext(60 + 10 * k + i));
    // Bit 1: the running digest is the right child.
    running = bit_values[k] ? test::tip5_compress(sibling, running) : test::tip5_compress(running, sibling);
    if (ids && ids->size() == 3) c.op_data.emplace_back((*ids)[k], std::move(sibling));
  }
  for (const bool bit : bit_values) c.privates.push_back(ext(bit ? 1 : 0));
  c.publics.insert(c.publics.end(), running.begin(), running.end());
  return c;
}

// The lanes of a Tip5 row that nothing binds under `Specified`: the zero start of a
// sponge or Merkle path, the state a chained row takes from the row before it, and the Merkle bit
// of a normal-mode row. Each case changes such a lane in the run's Tip5 rows (the table then
// proves honest permutations of the changed inputs) on a row whose outputs `Specified` reads
// nowhere. Under `Specified` the bus still balances and the proof verifies, the documented limit; under
// `Hardened` those lanes are read from the zero constant or from the previous row's outputs, the
// bit of a normal-mode row from the zero constant, so the bus no longer balances.
// One changed lane of the chaining circuit's Tip5 rows. Rows 0-2 absorb the sponge's chunks; rows
// 3-5 are the path steps, leaf level first; row 6 is the lone permutation, row 7 the statement
// digest. No change at all is the honest run.
struct ChainedLaneCase {
  const char* name;
  std::function<void(std::vector<circuit::Tip5CircuitRow>&)> tamper;
};

const std::vector<ChainedLaneCase>& chained_lane_cases() {
  using Rows = std::vector<circuit::Tip5CircuitRow>;
  static const std::vector<ChainedLaneCase> cases = {
      {"honest rows", nullptr},
      {"running digest lanes of a chained Merkle step",
       [](Rows& rows) {
         // Bit 1 swapped the running digest into lanes 5..9.
         const std::size_t half = rows[4].mmcs_bit ? 5 : 0;
         for (std::size_t j = 0; j < 5; ++j) rows[4].input_values[half + j] += ext(1);
       }},
      {"capacity lane of the first Merkle step (zero start)",
       [](Rows& rows) {
         ASSERT_TRUE(rows[3].input_values[12].c0.is_zero());
         rows[3].input_values[12] = ext(5);
       }},
      {"capacity lane of a chained Merkle step (zero start)",
       [](Rows& rows) {
         ASSERT_TRUE(rows[4].input_values[14].c0.is_zero());
         rows[4].input_values[14] = ext(5);
       }},
      {"bit 1 on a normal-mode row, its halves swapped",
       [](Rows& rows) {
         // The bus reads the halves exchanged back, so it sees the honest inputs.
         rows[6].mmcs_bit = true;
         std::swap_ranges(rows[6].input_values.begin(), rows[6].input_values.begin() + 5,
                          rows[6].input_values.begin() + 5);
       }},
      {"capacity lane of the sponge's first chunk",
       [](Rows& rows) {
         ASSERT_TRUE(rows[0].input_values[11].c0.is_zero());
         rows[0].input_values[11] = ext(9);
       }},
      {"capacity lane of a later sponge chunk", [](Rows& rows) { rows[1].input_values[15] += ext(1); }},
      {"first capacity lane of the statement digest's fresh start",
       [](Rows& rows) {
         ASSERT_TRUE(rows[7].input_values[10].c0.is_zero());
         rows[7].input_values[10] = ext(5);
       }},
      {"last capacity lane of the statement digest's fresh start",
       [](Rows& rows) {
         ASSERT_TRUE(rows[7].input_values[15].c0.is_zero());
         rows[7].input_values[15] = ext(5);
       }},
  };
  return cases;
}

// One instance per profile and case, so that the death check's child process (which runs the test
// from its start) redoes one case only, and the cases run side by side.
class HardenedBindsEveryChainedTip5Lane
    : public ::testing::TestWithParam<std::tuple<ProverProfile, std::size_t>> {};

TEST_P(HardenedBindsEveryChainedTip5Lane, ChangedLaneBalancesOnlyUnderSpecified) {
  using Rows = std::vector<circuit::Tip5CircuitRow>;
  const auto [profile, index] = GetParam();
  const ChainedLaneCase& k = chained_lane_cases().at(index);
  SCOPED_TRACE(platform::profile_name(profile));
  SCOPED_TRACE(k.name);

  const Tip5Config config = stark::tip5_tables_config();
  const std::string op_type = "tip5_perm/goldilocks_w16_r5";
  const CircuitCase c = chaining_circuit(profile);
  auto p = prepare(config, c, test::l1_packing());
  const BatchStarkProver<Tip5Config> prover{config, test::l1_packing(), circuit_table_provers(),
                                            AirVariant::Optimized, false};
  BatchStarkProver<Tip5Config> checking = prover;
  checking.check_lookups = true;
  const Rows honest =
      dynamic_cast<const circuit::Tip5Trace&>(*p.traces.non_primitive_traces.at(op_type)).rows();
  ASSERT_EQ(honest.size(), 8u);
  ASSERT_TRUE(honest[0].new_start && !honest[1].new_start && honest[3].new_start && !honest[4].new_start &&
              honest[6].new_start && honest[7].new_start);
  ASSERT_TRUE(honest[3].mmcs_bit && honest[4].mmcs_bit && !honest[5].mmcs_bit);

  Rows rows = honest;
  if (k.tamper) {
    k.tamper(rows);
    ASSERT_NE(rows, honest);
  }
  p.traces.non_primitive_traces[op_type] = std::make_unique<circuit::Tip5Trace>(op_type, std::move(rows));

  const auto inst =
      assemble_table_instances(prover.table_packing, prover.table_provers, p.traces, p.data->tables);
  ASSERT_TRUE(inst.has_value());
  const auto imbalance = test::lookup_imbalance(*inst, p.data->common.lookups);
  const auto proof = prove_all_tables(prover, p.traces, *p.data);
  ASSERT_TRUE(proof.has_value());
  const std::string verdict = test::verify(config, *inst, proof->proof, p.data->common);
  if (profile == ProverProfile::Specified || !k.tamper) {
    EXPECT_EQ(imbalance, std::nullopt);
    EXPECT_EQ(verdict, "ok");
    EXPECT_TRUE(prove_all_tables(checking, p.traces, *p.data).has_value());
  } else {
    EXPECT_NE(imbalance.value_or("").find("global lookup 'WitnessChecks'"), std::string::npos)
        << imbalance.value_or("balanced");
    EXPECT_EQ(verdict, "Lookup(TerminalSumNonZero)");
    // With the prover's own lookup check on, the unbalanced run stops before proving.
    EXPECT_DEATH((void)prove_all_tables(checking, p.traces, *p.data),
                 "Lookup mismatch \\(global lookup 'WitnessChecks'\\)");
  }
}

INSTANTIATE_TEST_SUITE_P(ProveAllTablesProfileTest, HardenedBindsEveryChainedTip5Lane,
                         ::testing::Combine(::testing::Values(ProverProfile::Specified,
                                                              ProverProfile::Hardened),
                                            ::testing::Range<std::size_t>(0, chained_lane_cases().size())),
                         [](const auto& info) {
                           return std::string(platform::profile_name(std::get<0>(info.param))) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace gq::circuit_prover
