// Recursion through two circuit layers. A batch proof of the stark tests' AIRs is verified by a
// layer-L1-style circuit (with the circuit tables' operations registered, so its extension
// samples and decompositions use recompose rows); that circuit's run is proved with the circuit
// tables in the L1 configuration, the table proof is verified natively, and then verified again
// by the layer-L2 circuit built from its metadata. In both profiles; a changed value of the L1
// proof fails the L2 run.

#include <gtest/gtest.h>

#include "circuit/preprocessing.h"
#include "circuit_air/circuit_table_batch.h"
#include "circuit_prover/batch_stark_prover.h"
#include "circuit_prover/recompose_table.h"
#include "circuit_prover/table_setup.h"
#include "proof_codec/proof_metadata_validation.h"
#include "recursion/batch_verifier_circuit.h"
#include "verifier_circuit_support.h"

namespace gq::recursion {
namespace {

using circuit_air::CircuitTableAir;
using field::Goldilocks;
using platform::ProverProfile;

// The first five public inputs are bound by the table proof, as the statement digest of layer L1.
constexpr std::size_t bound_inputs = 5;

proof_codec::TablePacking l1_packing() { return proof_codec::TablePacking{5, 4, {}, 64, 5, bound_inputs}; }

CircuitBuilder table_builder(ProverProfile profile) {
  CircuitBuilder b(profile);
  circuit::enable_tip5_perm(b);
  circuit_prover::register_recompose_ops(b);
  return b;
}

// A circuit with the inputs of one honest run.
struct RunnableCircuit {
  circuit::Circuit circuit;
  PathOpIds path_ops;
  FlattenedProofValues values;
  std::vector<std::vector<circuit::ExtField>> siblings;
};

std::expected<circuit::Traces, circuit::CircuitError> run(const RunnableCircuit& c) {
  circuit::CircuitRunner runner(c.circuit);
  if (auto r = runner.set_public_inputs(c.values.public_values); !r) return std::unexpected(r.error());
  if (auto r = runner.set_private_inputs(c.values.private_values); !r) return std::unexpected(r.error());
  for (std::size_t i = 0; i < c.siblings.size(); ++i) {
    if (auto r = runner.set_non_primitive_op_private_data(c.path_ops[i], std::any(c.siblings[i])); !r)
      return std::unexpected(r.error());
  }
  return std::move(runner).run();
}

// Layer L1: the verifier circuit of a test batch, after `bound_inputs` inputs of its own.
RunnableCircuit layer_one(ProverProfile profile, const stark::Tip5CompositeConfig& config,
                          const stark::test::Proved<stark::Tip5CompositeConfig>& p) {
  CircuitBuilder b = table_builder(profile);
  b.alloc_public_inputs(bound_inputs);
  std::vector<std::size_t> counts;
  for (const auto& pv : p.batch.public_values) counts.push_back(pv.size());
  const auto targets = allocate_proof_targets(b, p.proof, p.common, counts);
  auto ops = verify_batch_stark_circuit<stark::test::AnyTestAir>(p.batch.airs, b, targets.proof,
                                                                targets.public_values, test::fri_params_of(config),
                                                                targets.common, circuit::Tip5Config::goldilocks_w16_r5());
  EXPECT_TRUE(ops.has_value());
  auto circuit = std::move(b).build();
  EXPECT_TRUE(circuit.has_value());
  RunnableCircuit out{std::move(*circuit), std::move(*ops), flatten_proof_values(p.batch.public_values, p.proof, p.common),
                      merkle_sibling_private_data(p.proof)};
  for (std::size_t i = 0; i < bound_inputs; ++i)
    out.values.public_values.insert(out.values.public_values.begin(), circuit::base_value(100 + i));
  return out;
}

// The L1 circuit's run proved with the circuit tables.
struct TableProof {
  std::unique_ptr<circuit_prover::CircuitProverData<stark::Tip5TablesConfig>> data;
  circuit_prover::TableInstances instances;
  std::optional<circuit_prover::CircuitBatchProof<stark::Tip5TablesConfig>> proof;
};

TableProof prove_tables(const stark::Tip5TablesConfig& config, const circuit::Circuit& circuit,
                        const circuit::Traces& traces) {
  TableProof out;
  auto setup = circuit_prover::get_airs_and_degrees(circuit, l1_packing(), circuit_prover::circuit_table_plugins(1));
  EXPECT_TRUE(setup.has_value());
  out.data = circuit_prover::make_circuit_prover_data(config, std::move(*setup));
  const circuit_prover::BatchStarkProver<stark::Tip5TablesConfig> prover{
      config, l1_packing(), circuit_prover::circuit_table_provers(), proof_codec::AirVariant::Optimized,
      false};
  auto instances = circuit_prover::assemble_table_instances(l1_packing(), prover.table_provers, traces, out.data->tables);
  EXPECT_TRUE(instances.has_value());
  out.instances = std::move(*instances);
  auto proof = circuit_prover::prove_all_tables(prover, traces, *out.data);
  EXPECT_TRUE(proof.has_value());
  out.proof.emplace(std::move(*proof));
  return out;
}

// Layer L2: the verifier of the table proof, built from its metadata; the primitive tables'
// AIRs are the proof's own, the non-primitive ones rebuilt from the metadata entries.
RunnableCircuit layer_two(ProverProfile profile, const stark::Tip5TablesConfig& config, const TableProof& l1,
                          const Tip5BatchProof& l1_proof, BatchVerifierProbes* probes = nullptr) {
  const auto& metadata = l1.proof->metadata;
  L1ProofShape<CircuitTableAir> shape;
  if (auto ok = proof_codec::validate_proof_metadata(metadata); !ok)
    shape.metadata_error = error_message(ok.error());
  shape.ext_degree = metadata.ext_degree;
  shape.public_binding_lanes = metadata.public_binding_lanes;
  shape.primitive_airs = [&l1] {
    return std::vector<CircuitTableAir>(l1.instances.airs.begin(), l1.instances.airs.begin() + 3);
  };
  const auto provers = circuit_prover::circuit_table_provers();
  std::vector<NonPrimitiveAirFactory<CircuitTableAir>> factories;
  for (const auto& entry : metadata.non_primitives) {
    shape.non_primitives.push_back({entry.op_type, entry.public_values.size()});
    for (const auto& prover : provers) {
      if (prover->op_type() != entry.op_type) continue;
      factories.push_back({entry.op_type, [prover, &metadata](std::size_t i) -> std::expected<CircuitTableAir, std::string> {
                             auto air = prover->air_from_table_entry(metadata.non_primitives[i], metadata.ext_degree);
                             if (!air) return std::unexpected(circuit_prover::error_message(air.error()));
                             return CircuitTableAir(std::move(*air));
                           }});
    }
  }
  CircuitBuilder b = table_builder(profile);
  auto l2 = build_batch_verifier_circuit<CircuitTableAir>(b, l1_proof, shape, l1.data->common,
                                                          test::fri_params_of(config),
                                                          circuit::Tip5Config::goldilocks_w16_r5(), factories, probes);
  EXPECT_TRUE(l2.has_value()) << (l2 ? "" : error_message(l2.error()));
  auto circuit = std::move(b).build();
  EXPECT_TRUE(circuit.has_value());
  return {std::move(*circuit), std::move(l2->path_ops),
          flatten_proof_values(l1.instances.public_values, l1_proof, l1.data->common, l2_preprocessed_binding(profile)),
          merkle_sibling_private_data(l1_proof)};
}

TEST(TwoLayerRecursion, SmallProofThroughBothCircuitLayers) {
  const stark::Tip5TablesConfig tables_config = stark::tip5_tables_config();
  auto batch = stark::test::mixed_batch();
  const stark::Tip5CompositeConfig l0_config = stark::tip5_composite_config(16);
  const auto l0 = stark::test::prove(l0_config, std::move(batch));
  for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    const RunnableCircuit one = layer_one(profile, l0_config, l0);
    auto traces = run(one);
    ASSERT_TRUE(traces.has_value()) << circuit::error_message(traces.error());

    const TableProof l1 = prove_tables(tables_config, one.circuit, *traces);
    ASSERT_TRUE(l1.proof.has_value());
    const Tip5BatchProof& l1_proof = l1.proof->proof;
    ASSERT_TRUE(stark::verify_batch(tables_config, std::span<const CircuitTableAir>(l1.instances.airs), l1_proof,
                                    std::span<const std::vector<Goldilocks>>(l1.instances.public_values),
                                    l1.data->common)
                    .has_value());

    BatchVerifierProbes probes;
    const RunnableCircuit two = layer_two(profile, tables_config, l1, l1_proof, &probes);
    auto l2_traces = run(two);
    ASSERT_TRUE(l2_traces.has_value()) << circuit::error_message(l2_traces.error());
    // The L2 transcript draws the native verifier's samples on the table proof.
    const auto samples = test::native_samples<hash::Tip5PlainPermutation>(
        tables_config.pcs, std::span<const CircuitTableAir>(l1.instances.airs), l1_proof,
        std::span<const std::vector<Goldilocks>>(l1.instances.public_values), l1.data->common);
    ASSERT_EQ(probes.samples.size(), samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k) {
      const circuit::WitnessId w = two.circuit.expr_to_witness.at(probes.samples[k]);
      ASSERT_EQ(l2_traces->witness_trace.values.at(w.value), circuit::ExtField(samples[k])) << k;
    }

    RunnableCircuit tampered = two;
    Tip5BatchProof changed = l1_proof;
    changed.opened_values[2].trace_local[3] += Goldilocks::one();
    tampered.values = flatten_proof_values(l1.instances.public_values, changed, l1.data->common,
                                           l2_preprocessed_binding(profile));
    auto failed = run(tampered);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, circuit::CircuitError::Kind::WitnessConflict);
  }
}

// Under the hardened profile every permutation of the verifier circuit binds its chained lanes:
// normal-mode operations (transcript and sponge) read all 16 lanes from witnesses, Merkle-mode
// operations at least lanes 0..4 and 10..15, and every Merkle bit is a bound witness. Under the
// specified profile the sponge's chained lanes and the normal-mode bits are free.
TEST(TwoLayerRecursion, HardenedVerifierBindsEveryChainedLane) {
  const stark::Tip5CompositeConfig config = stark::tip5_composite_config(16);
  const auto l0 = stark::test::prove(config, stark::test::mixed_batch());
  for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    const RunnableCircuit one = layer_one(profile, config, l0);
    std::size_t normal = 0, merkle = 0, free_normal = 0;
    for (const circuit::Op& op : one.circuit.ops) {
      const auto* npo = std::get_if<circuit::NonPrimitiveOp>(&op);
      if (npo == nullptr || !npo->executor->chain_flags()) continue;
      const bool merkle_mode = npo->executor->chain_flags()->merkle_path;
      std::size_t bound = 0, chained_bound = 0;
      for (std::size_t lane = 0; lane < 16; ++lane) {
        const bool is_bound = !npo->inputs[lane].empty();
        bound += is_bound;
        if (lane < 5 || lane >= 10) chained_bound += is_bound;
      }
      if (merkle_mode) {
        // Path steps take their sibling (lanes 5..9) as private data; mixing steps bind it too.
        ++merkle;
        if (profile == ProverProfile::Hardened) {
          EXPECT_EQ(chained_bound, 11u);
        }
      } else {
        ++normal;
        if (bound < 16) ++free_normal;
      }
    }
    EXPECT_GT(normal, 0u);
    EXPECT_GT(merkle, 0u);
    // The Merkle bit of every permutation is bound: read from the path's bit, or from witness 0
    // for a normal-mode operation under the hardened profile (66 preprocessed values per
    // permutation, the bit's flag at position 64).
    auto pre = circuit::collect_table_preprocessing(one.circuit);
    ASSERT_TRUE(pre.has_value());
    const auto& tip5 = pre->npo_values.at(circuit::tip5_op_type(circuit::Tip5Config::goldilocks_w16_r5()));
    ASSERT_EQ(tip5.size(), 66 * (normal + merkle));
    std::size_t unbound_bits = 0;
    for (std::size_t k = 0; k < normal + merkle; ++k) unbound_bits += tip5[66 * k + 64] == circuit::ExtField::zero();
    EXPECT_EQ(unbound_bits, profile == ProverProfile::Hardened ? 0u : normal);
    if (profile == ProverProfile::Hardened) {
      EXPECT_EQ(free_normal, 0u);
    } else {
      EXPECT_GT(free_normal, 0u);
    }
  }
}

}  // namespace
}  // namespace gq::recursion
