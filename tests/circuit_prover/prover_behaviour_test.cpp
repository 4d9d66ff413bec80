// The circuit batch prover around the proof: its errors, lane reduction with rebuilt common data,
// the ALU cache, worker-count independence, and the hardened profile's binding of chained Tip5
// lanes and of the statement digest's fresh start.

#include <gtest/gtest.h>

#include "circuit_prover/final_layer_proof.h"
#include "circuit_prover/recursion_driver.h"
#include "field/log2.h"
#include "platform/pool.h"
#include "stark/batch_stark_common.h"
#include "table_circuits.h"

namespace gq::circuit_prover {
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
    const BatchStarkProver<Tip5Config> prover{config, packing, circuit_table_provers(), AirVariant::Optimized, false};
    const auto r = prove_all_tables(prover, p.traces, *p.data);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_string(r.error()), "Verify(\"public binding lanes (12) exceed public trace values (11)\")");
  }
  {
    SCOPED_TRACE("a non-primitive table without a prover");
    const BatchStarkProver<Tip5Config> prover{config, test::l1_packing(), recompose_provers_only(), AirVariant::Optimized,
                                              false};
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
              fmt::format("Verify(\"HornerAcc operation {} does not continue its chain\")", alu.op_kind.size() - 1));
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
  const BatchStarkProver<Tip5Config> prover{config, packing, circuit_table_provers(), AirVariant::Optimized, false};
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
  const auto rebuilt = stark::build_common_data(config, std::span<const circuit_air::CircuitTableAir>(inst->airs),
                                                std::span<const std::size_t>(log_heights));
  EXPECT_EQ(proof->metadata.preprocessed_common, rebuilt.preprocessed);
  EXPECT_NE(proof->metadata.preprocessed_common, p.data->common.preprocessed);
  EXPECT_EQ(test::verify(config, *inst, proof->proof, rebuilt), "ok");
}

TEST(ProveAllTablesCacheTest, RepeatedRunsReuseTheAluScheduleAndMatrix) {
  const Tip5Config config = stark::tip5_tables_config();
  const CircuitCase c = test::horner_circuit(ProverProfile::Specified);
  auto p = prepare(config, c, test::l1_packing());
  const BatchStarkProver<Tip5Config> prover{config, test::l1_packing(), circuit_table_provers(), AirVariant::Optimized,
                                            false};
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
  const BatchStarkProver<Tip5Config> tall_prover{config, taller, circuit_table_provers(), AirVariant::Optimized, false};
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

// A Merkle path step whose capacity lanes (chained from a zero start, free under the published
// format) hold something else: under `Specified` the tables still balance and the proof verifies,
// the documented limit; under `Hardened` those lanes are read from the zero constant and the next
// step reads this step's outputs, so the bus no longer balances.
TEST(ProveAllTablesProfileTest, HardenedBindsTheChainedLanesOfMerkleSteps) {
  const Tip5Config config = stark::tip5_tables_config();
  for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    const CircuitCase c = test::tip5_circuit(profile);
    auto p = prepare(config, c, test::l1_packing());
    const std::string op_type = "tip5_perm/goldilocks_w16_r5";
    const auto& honest = dynamic_cast<const circuit::Tip5Trace&>(*p.traces.non_primitive_traces.at(op_type));
    std::vector<circuit::Tip5CircuitRow> rows = honest.rows();
    // The first Merkle step: its bit is a witness of its own (a hardened normal-mode row reads
    // its bit from witness 0).
    const auto step = std::find_if(rows.begin(), rows.end(), [](const auto& r) {
      return r.mmcs_bit_ctl && r.mmcs_bit_index.value != 0;
    });
    ASSERT_NE(step, rows.end());
    ASSERT_TRUE(step->input_values[12].c0.is_zero());
    step->input_values[12] = ext(5);
    p.traces.non_primitive_traces[op_type] = std::make_unique<circuit::Tip5Trace>(op_type, std::move(rows));

    const BatchStarkProver<Tip5Config> prover{config, test::l1_packing(), circuit_table_provers(),
                                              AirVariant::Optimized, false};
    const auto inst = assemble_table_instances(prover.table_packing, prover.table_provers, p.traces, p.data->tables);
    ASSERT_TRUE(inst.has_value());
    const auto imbalance = test::lookup_imbalance(*inst, p.data->common.lookups);
    const auto proof = prove_all_tables(prover, p.traces, *p.data);
    ASSERT_TRUE(proof.has_value());
    const std::string verdict = test::verify(config, *inst, proof->proof, p.data->common);
    // With the prover's own lookup check on, the unbalanced run stops before proving.
    BatchStarkProver<Tip5Config> checking = prover;
    checking.check_lookups = true;
    if (profile == ProverProfile::Specified) {
      EXPECT_EQ(imbalance, std::nullopt);
      EXPECT_EQ(verdict, "ok");
      EXPECT_TRUE(prove_all_tables(checking, p.traces, *p.data).has_value());
    } else {
      ASSERT_TRUE(imbalance.has_value());
      EXPECT_NE(imbalance->find("global lookup 'WitnessChecks'"), std::string::npos) << *imbalance;
      EXPECT_EQ(verdict, "Lookup(TerminalSumNonZero)");
      EXPECT_DEATH((void)prove_all_tables(checking, p.traces, *p.data),
                   "Lookup mismatch \\(global lookup 'WitnessChecks'\\)");
    }
  }
}

// The statement digest of five public values (one chunk, lanes 5..9 from the zero constant),
// its outputs left unread so that the lane changed below is all that differs: the first
// permutation's capacity lanes (10..15, zero in the sponge) hold something else. Under
// `Specified` a fresh start leaves them free: the tables still balance and the proof verifies,
// the documented limit. Under `Hardened` they are read from the zero constant, as every other
// fresh start reads them, and the bus no longer balances.
TEST(ProveAllTablesProfileTest, HardenedBindsTheFirstCapacityOfTheStatementDigest) {
  const Tip5Config config = stark::tip5_tables_config();
  for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    circuit::CircuitBuilder b = test::table_builder(profile);
    const auto pub = b.alloc_public_inputs(5);
    ASSERT_TRUE(add_statement_digest(b, pub, {}).has_value());
    const CircuitCase c{
        "statement digest", test::build(std::move(b)), {ext(11), ext(12), ext(13), ext(14), ext(15)}, {}, {}};
    for (const std::size_t lane : {10, 11, 12, 13, 14, 15}) {
      SCOPED_TRACE(lane);
      auto p = prepare(config, c, test::l1_packing());
      const std::string op_type = "tip5_perm/goldilocks_w16_r5";
      const auto& honest =
          dynamic_cast<const circuit::Tip5Trace&>(*p.traces.non_primitive_traces.at(op_type));
      std::vector<circuit::Tip5CircuitRow> rows = honest.rows();
      ASSERT_EQ(rows.size(), 1u);
      ASSERT_TRUE(rows[0].new_start);
      ASSERT_TRUE(rows[0].input_values[lane].c0.is_zero());
      rows[0].input_values[lane] = ext(5);
      p.traces.non_primitive_traces[op_type] = std::make_unique<circuit::Tip5Trace>(op_type, std::move(rows));

      const BatchStarkProver<Tip5Config> prover{config, test::l1_packing(), circuit_table_provers(),
                                                AirVariant::Optimized, false};
      const auto inst =
          assemble_table_instances(prover.table_packing, prover.table_provers, p.traces, p.data->tables);
      ASSERT_TRUE(inst.has_value());
      const auto imbalance = test::lookup_imbalance(*inst, p.data->common.lookups);
      const auto proof = prove_all_tables(prover, p.traces, *p.data);
      ASSERT_TRUE(proof.has_value());
      const std::string verdict = test::verify(config, *inst, proof->proof, p.data->common);
      if (profile == ProverProfile::Specified) {
        EXPECT_EQ(imbalance, std::nullopt);
        EXPECT_EQ(verdict, "ok");
      } else {
        ASSERT_TRUE(imbalance.has_value());
        EXPECT_NE(imbalance->find("global lookup 'WitnessChecks'"), std::string::npos) << *imbalance;
        EXPECT_EQ(verdict, "Lookup(TerminalSumNonZero)");
      }
    }
  }
}

}  // namespace
}  // namespace gq::circuit_prover
