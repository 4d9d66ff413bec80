// Circuits of every operation kind run, turned into tables, proved and verified in both
// circuit-table configurations and both profiles; the table bus balances; tampered tables are
// rejected; the prover's errors, lane reduction, ALU cache and worker-count independence.

#include <gtest/gtest.h>

#include "circuit/hints.h"
#include "circuit_air/circuit_table_batch.h"
#include "circuit_prover/table_lanes.h"
#include "platform/pool.h"
#include "proof_codec/final_layer_proof.h"
#include "proof_codec/proof_metadata_validation.h"
#include "stark/prover.h"
#include "table_circuits.h"

namespace gq::circuit_prover {

using proof_codec::AirVariant;
using proof_codec::validate_proof_metadata;
using proof_codec::validate_proof_output;
namespace {

using circuit::ExprId;
using circuit::ExtField;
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
  // Claims by a product with 3 give the CONST table a constant whose limbs differ.
  const CircuitCase tip5 = test::tip5_circuit(ProverProfile::Specified, test::Claim::ByConstant);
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

namespace gq::circuit_prover {
namespace {

// A 64-bit FNV-1a fingerprint of everything a circuit's tables are made of.
class Fingerprint {
 public:
  void word(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void text(std::string_view s) {
    word(s.size());
    for (const char ch : s) byte(static_cast<std::uint8_t>(ch));
  }
  void value(Goldilocks g) { word(g.as_canonical_u64()); }
  void value(const circuit::ExtField& e) {
    value(e.c0);
    value(e.c1);
  }
  template <class T>
  void values(std::span<const T> list) {
    word(list.size());
    for (const T& v : list) value(v);
  }
  std::uint64_t digest() const { return h_; }

 private:
  void byte(std::uint8_t b) { h_ = (h_ ^ b) * 0x100000001B3ULL; }
  std::uint64_t h_ = 0xCBF29CE484222325ULL;
};

// The operations, the preprocessing, the table set-up (entries, heights, preprocessed traces) and
// the main traces of one honest run.
std::uint64_t table_fingerprint(const CircuitCase& c) {
  Fingerprint f;
  f.word(c.circuit.witness_count);
  for (const circuit::Op& op : c.circuit.ops) f.text(circuit::op_summary(op));
  const auto pre = circuit::collect_table_preprocessing(c.circuit);
  EXPECT_TRUE(pre.has_value());
  if (!pre) return 0;
  for (const auto& list : pre->primitive_values) f.values(std::span(list));
  for (const std::uint32_t r : pre->read_counts) f.word(r);
  for (const auto& [name, list] : pre->npo_values) {
    f.text(name);
    f.values(std::span(list));
  }
  for (const auto& [name, flags] : pre->npo_reused_outputs) {
    f.text(name);
    for (const bool b : flags) f.word(b);
  }
  for (const circuit::WitnessId w : pre->hint_outputs) f.word(w.value);

  const Tip5Config config = stark::tip5_tables_config();
  auto setup = get_airs_and_degrees(c.circuit, test::l1_packing(), circuit_table_plugins(1));
  EXPECT_TRUE(setup.has_value());
  if (!setup) return 0;
  for (const auto& list : setup->primitive_values) f.values(std::span(list));
  for (const auto& [name, list] : setup->npo_values) {
    f.text(name);
    f.values(std::span(list));
  }
  for (const std::size_t h : setup->log_heights) f.word(h);
  for (const auto& air : setup->airs) {
    const auto prep = air.preprocessed_trace();
    f.word(prep ? prep->width() : 0);
    if (prep) f.values(std::span<const Goldilocks>(prep->values().data(), prep->values().size()));
  }
  const auto data = make_circuit_prover_data(config, std::move(*setup));
  const auto traces = test::run(c);
  EXPECT_TRUE(traces.has_value());
  if (!traces) return 0;
  const BatchStarkProver<Tip5Config> prover{config, test::l1_packing(), circuit_table_provers(),
                                            AirVariant::Optimized, false};
  const auto inst = assemble_table_instances(test::l1_packing(), prover.table_provers, *traces, data->tables);
  EXPECT_TRUE(inst.has_value()) << debug_string(inst.error());
  if (!inst) return 0;
  for (const auto& trace : inst->traces) {
    f.word(trace.width());
    f.values(std::span<const Goldilocks>(trace.values().data(), trace.values().size()));
  }
  return f.digest();
}

// A Horner chain built twice with the same steps: the builder hands back the first chain's
// nodes, so the second costs nothing and both chains stay whole.
CircuitCase repeated_chain_circuit(ProverProfile profile) {
  circuit::CircuitBuilder b = test::table_builder(profile);
  const auto pub = b.alloc_public_inputs(5);
  const auto prv = b.alloc_private_inputs(6);
  const std::vector<ExtField> privates{ext(1, 2), ext(3, 4), ext(5, 6), ext(7, 8), ext(9, 1), ext(2, 3)};
  ExtField acc_v = ext(0);
  for (std::size_t i = 0; i < 3; ++i) acc_v = acc_v * ext(3, 1) + privates[2 * i] - privates[2 * i + 1];
  for (int chain = 0; chain < 2; ++chain) {
    ExprId acc = b.add_const(ext(0));
    for (std::size_t i = 0; i < 3; ++i) acc = b.horner_acc(acc, pub[0], prv[2 * i], prv[2 * i + 1]);
    b.connect(b.mul(acc, pub[1]), b.mul(b.add_const(acc_v), pub[1]));
  }
  return {
      "repeated chain", test::build(std::move(b)), {ext(3, 1), ext(5), ext(1), ext(2), ext(3)}, privates, {}};
}

// Circuits that never met the faults mended in preprocessing (double creations) and in lowering
// (Horner chains broken by shared steps) keep their operations, preprocessing and tables to the
// bit: the verifier keys of the recursion layers depend on them. The fingerprints were taken
// before those mends.
TEST(HonestCircuitTablesTest, KeepTheirOperationsPreprocessingAndTraces) {
  struct Pinned {
    ProverProfile profile;
    std::vector<std::uint64_t> digests;
  };
  const std::vector<Pinned> pinned = {
      {ProverProfile::Specified,
       {2924202168387281200u, 2662841989200580903u, 14941082239590506047u, 16934712879006702909u,
        3099428784627102566u}},
      {ProverProfile::Hardened,
       {2924202168387281200u, 2662841989200580903u, 10362365132145655705u, 16934712879006702909u,
        3099428784627102566u}},
  };
  for (const Pinned& p : pinned) {
    std::vector<CircuitCase> circuits;
    circuits.push_back(test::arithmetic_circuit(p.profile));
    circuits.push_back(test::horner_circuit(p.profile));
    circuits.push_back(test::tip5_circuit(p.profile, test::Claim::ByConstant));
    circuits.push_back(test::recompose_circuit(p.profile, test::Claim::ByConstant));
    circuits.push_back(repeated_chain_circuit(p.profile));
    ASSERT_EQ(circuits.size(), p.digests.size());
    for (std::size_t i = 0; i < circuits.size(); ++i) {
      SCOPED_TRACE(circuits[i].name + " " + std::string(platform::profile_name(p.profile)));
      EXPECT_EQ(table_fingerprint(circuits[i]), p.digests[i]);
    }
  }
}

}  // namespace
}  // namespace gq::circuit_prover

namespace gq::circuit_prover {
namespace {

// Private inputs claimed by the row that also reads them in another operand: x * x, the bool
// check of t (whose c operand is t again) and u * v + u. Each is read again by a later row.
CircuitCase same_row_claims_circuit(ProverProfile profile) {
  circuit::CircuitBuilder b = test::table_builder(profile);
  const auto pub = b.alloc_public_inputs(6);
  const auto prv = b.alloc_private_inputs(4);
  const ExprId k = pub[0], x = prv[0], t = prv[1], u = prv[2], v = prv[3];
  b.connect(b.mul(x, x), pub[1]);
  b.connect(b.add(x, k), pub[2]);
  b.bool_check(t);
  b.connect(b.add(t, k), pub[3]);
  b.connect(b.mul_add(u, v, u), pub[4]);
  b.connect(b.mul(u, k), pub[5]);
  const ExtField kv = ext(5), xv = ext(3, 4), tv = ext(1), uv = ext(6, 2), vv = ext(7, 1);
  return {"same-row claims",
          test::build(std::move(b)),
          {kv, xv * xv, xv + kv, tv + kv, uv * vv + uv, uv * kv},
          {xv, tv, uv, vv},
          {}};
}

// The limbs of a private extension value (a hint's outputs, created on the bus by the recompose
// row that joins them) read afterwards by ALU rows and by a second recompose row.
CircuitCase hint_limbs_circuit(ProverProfile profile) {
  circuit::CircuitBuilder b = test::table_builder(profile);
  const auto pub = b.alloc_public_inputs(5);
  const auto prv = b.alloc_private_inputs(1);
  const auto limbs = b.ext_decomposition(prv[0]);
  if (!limbs) ADD_FAILURE() << "ext_decomposition failed";
  b.connect(b.mul((*limbs)[0], b.add_const(ext(2))), pub[0]);
  b.connect(b.mul((*limbs)[1], (*limbs)[1]), pub[1]);
  const auto swapped =
      b.recompose(std::vector<ExprId>{(*limbs)[1], (*limbs)[0]}, circuit::RecomposeMode::Plain);
  if (!swapped) ADD_FAILURE() << "recompose failed";
  b.connect(*swapped, pub[2]);
  b.connect(b.add((*limbs)[0], (*limbs)[1]), pub[3]);
  return {"hint limbs",
          test::build(std::move(b)),
          {ext(16), ext(81), ext(9, 8), ext(17), ext(1)},
          {ext(8, 9)},
          {}};
}

// A hint's limbs put on the bus by an ALU row before any recompose row reads them: the recompose
// rows read them (every one), the table creates none of them a second time.
CircuitCase limbs_claimed_before_recompose_circuit(ProverProfile profile) {
  circuit::CircuitBuilder b = test::table_builder(profile);
  const auto pub = b.alloc_public_inputs(5);
  const auto prv = b.alloc_private_inputs(1);
  const std::array<std::optional<std::string>, 2> names{"limb0", "limb1"};
  const circuit::PushedNonPrimitiveOp hint = b.push_non_primitive_op_with_outputs(
      "unconstrained", {{prv[0]}}, names, circuit::UnconstrainedParams{std::make_unique<circuit::ExtDecompositionHint>()});
  const ExprId l0 = *hint.outputs[0];
  const ExprId l1 = *hint.outputs[1];
  b.connect(b.mul(l0, l1), pub[0]);
  const auto joined = b.recompose(std::vector<ExprId>{l0, l1}, circuit::RecomposeMode::Plain);
  const auto swapped = b.recompose(std::vector<ExprId>{l1, l0}, circuit::RecomposeMode::Plain);
  if (!joined || !swapped) ADD_FAILURE() << "recompose failed";
  b.connect(*joined, prv[0]);
  b.connect(*swapped, pub[1]);
  b.connect(b.add(l0, l1), pub[2]);
  return {"limbs claimed before recompose",
          test::build(std::move(b)),
          {ext(72), ext(9, 8), ext(17), ext(1), ext(1)},
          {ext(8, 9)},
          {}};
}

// Horner chains that share steps or are not built one after the other: a chain whose first two
// steps are another chain's, two chains built step by step in turns, two chains with no other
// operation between them, and a chain that starts from a private value instead of zero.
CircuitCase broken_chains_circuit(ProverProfile profile) {
  circuit::CircuitBuilder b = test::table_builder(profile);
  const auto pub = b.alloc_public_inputs(8);
  const auto prv = b.alloc_private_inputs(17);
  std::vector<ExtField> privates;
  for (std::uint64_t i = 0; i < 17; ++i) privates.push_back(ext(3 * i + 1, i + 7));
  const ExprId alpha = pub[0];
  const ExtField alpha_v = ext(4, 3);
  struct Chain {
    ExprId acc;
    ExtField value;
  };
  const auto start = [&] { return Chain{b.add_const(ext(0)), ext(0)}; };
  const auto step = [&](Chain& c, std::size_t z, std::size_t x) {
    c.acc = b.horner_acc(c.acc, alpha, prv[z], prv[x]);
    c.value = c.value * alpha_v + privates[z] - privates[x];
  };
  std::vector<ExtField> publics{alpha_v};
  const auto result = [&](const Chain& c, std::size_t i) {
    b.connect(c.acc, pub[i]);
    publics.push_back(c.value);
  };

  Chain a = start(), shared = start();
  for (const auto& [z, x] : {std::pair{0, 1}, {2, 3}, {4, 5}}) step(a, z, x);
  for (const auto& [z, x] : {std::pair{0, 1}, {2, 3}, {6, 7}, {8, 9}}) step(shared, z, x);
  result(a, 1);
  result(shared, 2);

  Chain left = start(), right = start();
  for (std::size_t i = 0; i < 3; ++i) {
    step(left, 10, 11 + i);
    step(right, 14, 13 - i);
  }
  result(left, 3);
  result(right, 4);

  Chain first = start(), second = start();
  step(first, 1, 3);
  step(first, 5, 7);
  step(second, 9, 11);
  step(second, 13, 15);
  result(first, 5);
  result(second, 6);

  Chain from_private{prv[16], privates[16]};
  step(from_private, 2, 4);
  step(from_private, 6, 8);
  result(from_private, 7);
  return {"broken chains", test::build(std::move(b)), publics, privates, {}};
}

// Every HornerAcc step continues the step before it, or starts from the zero constant after an
// operation of another kind.
void expect_whole_horner_chains(const circuit::Circuit& c) {
  const circuit::AluOp* before = nullptr;
  for (std::size_t i = 0; i < c.ops.size(); ++i) {
    const auto* alu = std::get_if<circuit::AluOp>(&c.ops[i]);
    if (alu == nullptr) continue;
    if (alu->kind == circuit::AluOpKind::HornerAcc) {
      ASSERT_TRUE(alu->intermediate_out.has_value());
      if (before != nullptr && before->kind == circuit::AluOpKind::HornerAcc) {
        EXPECT_EQ(*alu->intermediate_out, before->out) << "op " << i;
      } else {
        EXPECT_EQ(*alu->intermediate_out, circuit::WitnessId{0}) << "op " << i;
      }
    }
    before = alu;
  }
}

class MendedCircuitsTest : public testing::TestWithParam<ProverProfile> {};

// Circuits that used to create a witness twice on the bus, or to hand the ALU table a Horner
// step it could not prove, now run, balance the bus, prove and verify in both configurations.
TEST_P(MendedCircuitsTest, ProveAndVerifyWithTheBusBalanced) {
  const Tip5Config l1 = stark::tip5_tables_config();
  const Blake3Config final_layer = stark::blake3_tables_config();
  const std::vector<CircuitCase> cases = {same_row_claims_circuit(GetParam()), hint_limbs_circuit(GetParam()),
                                          limbs_claimed_before_recompose_circuit(GetParam()),
                                          broken_chains_circuit(GetParam())};
  for (const CircuitCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_whole_horner_chains(c.circuit);
    const auto a = test::prove_circuit(l1, c, test::l1_packing());
    ASSERT_TRUE(a.proof.has_value());
    EXPECT_EQ(a.imbalance, std::nullopt);
    EXPECT_EQ(test::verify(l1, a.instances, a.proof->proof, a.data->common), "ok");
    const auto b = test::prove_circuit(final_layer, c, test::final_packing());
    ASSERT_TRUE(b.proof.has_value());
    EXPECT_EQ(b.imbalance, std::nullopt);
    EXPECT_EQ(test::verify(final_layer, b.instances, b.proof->proof, b.data->common), "ok");
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, MendedCircuitsTest,
                         testing::Values(ProverProfile::Specified, ProverProfile::Hardened),
                         [](const auto& info) { return std::string(platform::profile_name(info.param)); });

}  // namespace
}  // namespace gq::circuit_prover
