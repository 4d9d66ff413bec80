// Circuits of every operation kind run, turned into tables, proved and verified in both
// circuit-table configurations and both profiles; the table bus balances; tampered tables are
// rejected; the prover's errors, lane reduction, ALU cache and worker-count independence.

#include <gtest/gtest.h>

#include "circuit_prover/final_layer_proof.h"
#include "circuit_prover/proof_metadata_validation.h"
#include "circuit_prover/table_lanes.h"
#include "platform/pool.h"
#include "stark/prover.h"
#include "table_circuits.h"

namespace gq::circuit_prover {
namespace {

using field::Goldilocks;
using platform::ProverProfile;
using test::CircuitCase;
using test::ext;
using Tip5Config = stark::Tip5TablesConfig;
using Blake3Config = stark::Blake3TablesConfig;

class ProveAllTablesTest : public testing::TestWithParam<ProverProfile> {};

TEST_P(ProveAllTablesTest, EveryCircuitKindProvesAndVerifiesInBothConfigurations) {
  const Tip5Config l1 = stark::tip5_tables_config();
  const Blake3Config final_layer = stark::blake3_tables_config();
  for (const CircuitCase& c : test::all_circuits(GetParam())) {
    SCOPED_TRACE(c.name);
    const auto a = test::prove_circuit(l1, c, test::l1_packing());
    ASSERT_NE(a.data, nullptr);
    EXPECT_EQ(a.imbalance, std::nullopt);
    EXPECT_EQ(test::verify(l1, a.instances, a.proof->proof, a.data->common), "ok");
    EXPECT_TRUE(validate_proof_output(a.proof->proof, a.proof->metadata).has_value());

    const auto b = test::prove_circuit(final_layer, c, test::final_packing());
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(b.imbalance, std::nullopt);
    EXPECT_EQ(test::verify(final_layer, b.instances, b.proof->proof, b.data->common), "ok");

    // The metadata describes what was proved.
    const auto& m = b.proof->metadata;
    EXPECT_EQ(m.ext_degree, 2u);
    EXPECT_EQ(m.binomial_w, Goldilocks(7));
    EXPECT_EQ(m.alu_variant, AirVariant::Optimized);
    EXPECT_EQ(m.public_binding_lanes, 5u);
    EXPECT_EQ(m.primitive_rows[1], c.publics.size());
    EXPECT_EQ(m.non_primitives.size(), b.instances.airs.size() - 3);
    for (const auto& e : m.non_primitives) EXPECT_EQ(e.air_variant, AirVariant::Baseline);
    ASSERT_TRUE(m.preprocessed_common.has_value());
    EXPECT_EQ(*m.preprocessed_common, *b.data->common.preprocessed);
    EXPECT_TRUE(validate_proof_metadata(m).has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProveAllTablesTest,
                         testing::Values(ProverProfile::Specified, ProverProfile::Hardened),
                         [](const auto& info) { return std::string(platform::profile_name(info.param)); });

// Proves the instances as they are (a changed cell included) with the set-up's common data.
template <class Config>
std::string prove_instances(const Config& config, const TableInstances& inst, const typename Config::Common& common) {
  std::vector<stark::ProverInstance<circuit_air::CircuitTableAir>> instances;
  for (std::size_t i = 0; i < inst.airs.size(); ++i)
    instances.push_back({&inst.airs[i], &inst.traces[i], inst.public_values[i]});
  const auto proof = stark::prove_batch(
      config, std::span<const stark::ProverInstance<circuit_air::CircuitTableAir>>(instances), common);
  return test::verify(config, inst, proof, common);
}

TEST(ProveAllTablesTamperTest, AChangedCellOfEveryTableIsRejected) {
  const Tip5Config config = stark::tip5_tables_config();
  const CircuitCase tip5 = test::tip5_circuit(ProverProfile::Specified);
  const CircuitCase rec = test::recompose_circuit(ProverProfile::Specified);
  const auto with_tip5 = test::prove_circuit(config, tip5, test::l1_packing());
  const auto with_recompose = test::prove_circuit(config, rec, test::l1_packing());
  ASSERT_EQ(prove_instances(config, with_tip5.instances, with_tip5.data->common), "ok");

  struct Case {
    const char* name;
    const test::TableProof<Tip5Config>* proof;
    std::size_t table, row, col;
    std::string expected;
  };
  const auto constraint = [](int i) {
    return "Verification(OodEvaluationMismatch { index: Some(" + std::to_string(i) + ") })";
  };
  const std::string bus = "Lookup(TerminalSumNonZero)";
  // Instances: 0 CONST, 1 PUBLIC, 2 ALU, 3 Tip5 (tip5 circuit) or recompose (recompose circuit).
  const std::vector<Case> cases = {
      {"PUBLIC bound value", &with_tip5, 1, 0, 1, constraint(1)},
      {"PUBLIC value past the bound lanes", &with_tip5, 1, 1, 2, bus},
      {"ALU operand", &with_tip5, 2, 1, 0, constraint(2)},
      {"ALU result", &with_recompose, 2, 0, 7, constraint(2)},
      {"Tip5 input lane", &with_tip5, 3, 256, 1, constraint(3)},
      {"Tip5 output lane", &with_tip5, 3, 260, 101, constraint(3)},
      {"recompose limb", &with_recompose, 3, 0, 1, bus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableInstances inst = c.proof->instances;
    ASSERT_LT(c.table, inst.traces.size());
    inst.traces[c.table].get(c.row, c.col) += Goldilocks(1);
    EXPECT_EQ(prove_instances(config, inst, c.proof->data->common), c.expected);
  }

  // The constants are part of the set-up: limbs swapped in the committed CONST entries unbalance
  // the bus although the table has no constraint.
  TableSetup setup = *get_airs_and_degrees(tip5.circuit, test::l1_packing(), circuit_table_plugins(1));
  auto& constants = setup.primitive_values[0];
  ASSERT_GE(constants.size(), 8u);
  std::size_t k = 0;
  while (k + 4 <= constants.size() && constants[k + 2] == constants[k + 3]) k += 4;
  ASSERT_LT(k + 4, constants.size() + 1);
  std::swap(constants[k + 2], constants[k + 3]);
  setup.airs[0] = circuit_air::CircuitTableAir(
      circuit_air::ConstAir(constants, setup.airs[0].as_const()->constant_count(), 64));
  const auto data = make_circuit_prover_data(config, std::move(setup));
  TableInstances inst = with_tip5.instances;
  inst.airs[0] = circuit_air::CircuitTableAir(circuit_air::ConstAir(data->tables.primitive_values[0],
                                                                    inst.airs[0].as_const()->constant_count(), 64));
  const auto report = test::lookup_imbalance(inst, data->common.lookups);
  ASSERT_TRUE(report.has_value());
  EXPECT_NE(report->find("global lookup 'WitnessChecks'"), std::string::npos) << *report;
  EXPECT_EQ(prove_instances(config, inst, data->common), "Lookup(TerminalSumNonZero)");
}

}  // namespace
}  // namespace gq::circuit_prover
