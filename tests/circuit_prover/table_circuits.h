#pragma once
// Circuits of every operation kind for the table prover tests, with inputs that run, and the
// proving pipeline of a standalone circuit: set-up, run, tables, proof, verification.

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "air/lookup_debug.h"
#include "circuit/circuit_builder.h"
#include "circuit/ops/merkle_path.h"
#include "circuit/ops/permutation_ops.h"
#include "circuit/ops/tip5_perm.h"
#include "circuit/runner.h"
#include "circuit_air/circuit_table_batch.h"
#include "circuit_prover/batch_stark_prover.h"
#include "circuit_prover/recompose_table.h"
#include "circuit_prover/table_setup.h"
#include "hash/tip5_permutation.h"
#include "platform/profile.h"
#include "stark/batch_stark_configs.h"
#include "stark/verifier.h"

namespace gq::circuit_prover::test {

using circuit::CircuitBuilder;
using circuit::ExprId;
using circuit::ExtField;
using field::Goldilocks;
using platform::ProverProfile;

inline ExtField ext(std::uint64_t c0, std::uint64_t c1 = 0) { return ExtField(Goldilocks(c0), Goldilocks(c1)); }

// A built circuit with the inputs and private data of one honest run.
struct CircuitCase {
  std::string name;
  circuit::Circuit circuit;
  std::vector<ExtField> publics;
  std::vector<ExtField> privates;
  std::vector<std::pair<circuit::NonPrimitiveOpId, std::vector<ExtField>>> op_data;
};

// How a circuit claims a private input that only a non-primitive op reads (every private input
// needs an ALU row that puts it on the witness bus): by squaring it, or by a product with a
// constant (how these circuits were first written).
enum class Claim { Square, ByConstant };

inline void claim(CircuitBuilder& b, ExprId x, Claim how) {
  if (how == Claim::Square) {
    b.mul(x, x);
  } else {
    b.mul(x, b.add_const(ext(3)));
  }
}

inline CircuitBuilder table_builder(ProverProfile profile) {
  CircuitBuilder b(profile);
  register_circuit_tables(b);
  return b;
}

inline circuit::Circuit build(CircuitBuilder&& b) {
  auto c = std::move(b).build();
  if (!c) ADD_FAILURE() << "build failed: " << circuit::error_message(c.error());
  return c ? std::move(*c) : circuit::Circuit{};
}

// Sums, products, multiply-adds, boolean checks and backward-solved subtraction and division;
// the results are connected to public inputs.
inline CircuitCase arithmetic_circuit(ProverProfile profile) {
  CircuitBuilder b = table_builder(profile);
  const auto pub = b.alloc_public_inputs(6);
  const auto prv = b.alloc_private_inputs(2);
  const ExprId x = pub[0], y = pub[1];
  const ExprId s = b.add(x, y);
  const ExprId p = b.mul(s, prv[0]);
  const ExprId q = b.mul_add(p, y, b.add_const(ext(7, 3)));
  const ExprId d = b.sub(q, x);
  const ExprId r = b.div(d, prv[1]);
  b.connect(b.bool_check(pub[5]), pub[5]);
  b.connect(r, pub[2]);
  b.connect(b.mul(prv[0], prv[1]), pub[3]);
  b.connect(b.sub(b.add_const(ext(1)), pub[5]), pub[4]);
  const ExtField xv = ext(3, 4), yv = ext(5, 1), a = ext(11, 2), bv = ext(13, 9);
  const ExtField rv = (((xv + yv) * a) * yv + ext(7, 3) - xv) * bv.inverse();
  return {"arithmetic", build(std::move(b)), {xv, yv, rv, a * bv, ext(0), ext(1)}, {a, bv}, {}};
}

// Horner chains of several lengths, each from accumulator zero with one alpha, and one whose
// alpha changes half way.
inline CircuitCase horner_circuit(ProverProfile profile) {
  CircuitBuilder b = table_builder(profile);
  const auto pub = b.alloc_public_inputs(5);
  // Every step reads fresh private values, so no two chains share a step.
  const auto prv = b.alloc_private_inputs(48);
  std::mt19937_64 rng(17);
  std::vector<ExtField> privates;
  for (int i = 0; i < 48; ++i) privates.push_back(ext(rng() % 1000, rng() % 1000));
  const ExtField alpha_v = ext(3, 1), beta_v = ext(9, 4);
  std::vector<ExtField> results;
  std::size_t next = 0;
  for (const std::size_t len : {1, 2, 3, 5, 7, 6}) {
    ExprId acc = b.add_const(ext(0));
    ExtField acc_v = ext(0);
    for (std::size_t i = 0; i < len; ++i) {
      const bool switch_alpha = len == 6 && i >= 3;
      const ExprId alpha = switch_alpha ? pub[1] : pub[0];
      const ExtField av = switch_alpha ? beta_v : alpha_v;
      const std::size_t z = next, x = next + 1;
      next += 2;
      acc = b.horner_acc(acc, alpha, prv[z], prv[x]);
      acc_v = acc_v * av + privates[z] - privates[x];
    }
    // Something else between chains, as the verifier circuits have.
    results.push_back(acc_v);
    b.connect(b.mul(acc, pub[0]), b.mul(b.add_const(acc_v), pub[0]));
  }
  for (const ExprId x : prv) b.mul(x, b.add_const(ext(3)));
  return {"horner", build(std::move(b)), {alpha_v, beta_v, ext(1), ext(2), ext(3)}, privates, {}};
}

inline std::vector<ExtField> tip5_compress(const std::vector<ExtField>& l, const std::vector<ExtField>& r) {
  hash::Tip5State t{};
  for (std::size_t i = 0; i < 5; ++i) {
    t[i] = l[i].c0;
    t[5 + i] = r[i].c0;
  }
  t = hash::Tip5Permutation::permute(t);
  std::vector<ExtField> out;
  for (std::size_t i = 0; i < 5; ++i) out.emplace_back(t[i]);
  return out;
}

// Tip5 in normal mode (a fresh start absorbing ten private values, then a chained permutation
// overwriting lane 0 with a public value; its digest is public) and a two-level Merkle path from
// a private leaf to a public cap entry (sibling digests as the path steps' private data).
inline CircuitCase tip5_circuit(ProverProfile profile, Claim how = Claim::Square) {
  const circuit::Tip5Config config = circuit::Tip5Config::goldilocks_w16_r5();
  CircuitBuilder b = table_builder(profile);
  const auto pub = b.alloc_public_inputs(11);
  const auto prv = b.alloc_private_inputs(10);
  for (const ExprId x : prv) claim(b, x, how);
  std::array<std::optional<ExprId>, 16> in{};
  for (std::size_t i = 0; i < 10; ++i) in[i] = prv[i];
  const auto first = circuit::add_tip5_perm(b, config, true, in);
  std::array<std::optional<ExprId>, 16> chained{};
  chained[0] = pub[5];
  const auto second = circuit::add_tip5_perm(b, config, false, chained);
  if (!first || !second) ADD_FAILURE() << "add_tip5_perm failed";
  for (std::size_t i = 0; i < 5; ++i) b.connect((*second)[i], pub[i]);

  std::vector<std::vector<ExprId>> levels(3);
  levels[0] = b.alloc_private_inputs(5);
  const auto bits = b.alloc_private_inputs(2);
  for (const ExprId x : levels[0]) claim(b, x, how);
  for (const ExprId x : bits) b.connect(b.bool_check(x), x);
  const std::vector<ExprId> cap(pub.begin() + 6, pub.end());
  const auto ids = circuit::add_merkle_path_ops(b, config, levels, bits, cap);
  if (!ids || ids->size() != 2) ADD_FAILURE() << "add_merkle_path_ops failed";

  CircuitCase c{"tip5", build(std::move(b)), {}, {}, {}};
  hash::Tip5State s{};
  for (std::size_t i = 0; i < 10; ++i) {
    s[i] = Goldilocks(1000 + 7 * i);
    c.privates.push_back(ExtField(s[i]));
  }
  s = hash::Tip5Permutation::permute(s);
  s[0] = Goldilocks(42);
  s = hash::Tip5Permutation::permute(s);
  for (std::size_t i = 0; i < 5; ++i) c.publics.push_back(ExtField(s[i]));
  c.publics.push_back(ext(42));
  std::vector<ExtField> leaf, sib0, sib1;
  for (std::uint64_t i = 0; i < 5; ++i) {
    leaf.push_back(ext(50 + i));
    sib0.push_back(ext(60 + i));
    sib1.push_back(ext(70 + i));
  }
  // Bit 0 is 1 (the running digest is the right child), bit 1 is 0.
  const auto root = tip5_compress(tip5_compress(sib0, leaf), sib1);
  c.publics.insert(c.publics.end(), root.begin(), root.end());
  c.privates.insert(c.privates.end(), leaf.begin(), leaf.end());
  c.privates.push_back(ext(1));
  c.privates.push_back(ext(0));
  if (ids && ids->size() == 2) c.op_data = {{(*ids)[0], sib0}, {(*ids)[1], sib1}};
  return c;
}

// An extension value split into its limbs by a hint (and joined again by a "recompose" row, which
// creates the limbs on the bus), the limbs joined once more in the other order, and two
// recompositions of private values by both op types.
inline CircuitCase recompose_circuit(ProverProfile profile, Claim how = Claim::Square) {
  CircuitBuilder b = table_builder(profile);
  const auto pub = b.alloc_public_inputs(5);
  const auto prv = b.alloc_private_inputs(3);
  for (const ExprId x : prv) claim(b, x, how);
  const auto limbs = b.ext_decomposition(prv[0]);
  if (!limbs) ADD_FAILURE() << "ext_decomposition failed";
  const auto swapped = b.recompose(std::vector<ExprId>{(*limbs)[1], (*limbs)[0]}, circuit::RecomposeMode::Plain);
  const auto plain = b.recompose(std::vector<ExprId>{prv[1], prv[2]}, circuit::RecomposeMode::Plain);
  const auto coeff = b.recompose(std::vector<ExprId>{prv[2], prv[1]}, circuit::RecomposeMode::Coeff);
  if (!swapped || !plain || !coeff) ADD_FAILURE() << "recompose failed";
  b.connect(*swapped, pub[0]);
  b.connect(*plain, pub[1]);
  b.connect(*coeff, pub[2]);
  b.connect(b.mul(*plain, *coeff), pub[3]);
  return {"recompose", build(std::move(b)), {ext(9, 8), ext(4, 6), ext(6, 4), ext(4, 6) * ext(6, 4), ext(5)},
          {ext(8, 9), ext(4), ext(6)}, {}};
}

inline std::vector<CircuitCase> all_circuits(ProverProfile profile) {
  std::vector<CircuitCase> out;
  out.push_back(arithmetic_circuit(profile));
  out.push_back(horner_circuit(profile));
  out.push_back(tip5_circuit(profile));
  out.push_back(recompose_circuit(profile));
  return out;
}

inline std::expected<circuit::Traces, circuit::CircuitError> run(const CircuitCase& c) {
  circuit::CircuitRunner runner(c.circuit);
  if (auto r = runner.set_public_inputs(c.publics); !r) return std::unexpected(r.error());
  if (auto r = runner.set_private_inputs(c.privates); !r) return std::unexpected(r.error());
  for (const auto& [id, data] : c.op_data)
    if (auto r = runner.set_non_primitive_op_private_data(id, std::any(data)); !r) return std::unexpected(r.error());
  return std::move(runner).run();
}

// The packing of the middle layer (Tip5 trees) and of the final layer (BLAKE3 trees), with the
// public binding lanes a small circuit has.
inline proof_codec::TablePacking l1_packing(std::uint64_t binding = 5) {
  return proof_codec::TablePacking{5, 4, {}, 64, 5, binding};
}
inline proof_codec::TablePacking final_packing(std::uint64_t binding = 5) {
  proof_codec::TablePacking p{binding, 8, {}, 256, 5, binding};
  proof_codec::push_npo_lanes_entry(p, "recompose", 2);
  proof_codec::push_npo_lanes_entry(p, "recompose/coeff", 2);
  return p;
}

// One circuit's tables, set up, assembled, proved and verified.
template <class Config>
struct TableProof {
  std::unique_ptr<CircuitProverData<Config>> data;
  std::optional<BatchStarkProver<Config>> prover;
  circuit::Traces traces;
  TableInstances instances;
  std::optional<std::string> imbalance;
  std::optional<CircuitBatchProof<Config>> proof;
};

template <class Config>
std::string verify(const Config& config, const TableInstances& inst, const typename Config::Proof& proof,
                   const typename Config::Common& common) {
  const auto r = stark::verify_batch(config, std::span<const circuit_air::CircuitTableAir>(inst.airs), proof,
                                     std::span<const std::vector<Goldilocks>>(inst.public_values), common);
  return r ? std::string("ok") : stark::error_message(r.error());
}

inline std::optional<std::string> lookup_imbalance(const TableInstances& inst,
                                                   std::span<const std::vector<air::Lookup>> lookups) {
  std::vector<std::optional<field::RowMajorMatrix<Goldilocks>>> prep;
  for (const auto& a : inst.airs) prep.push_back(a.preprocessed_trace());
  std::vector<air::LookupDebugInstance> debug;
  for (std::size_t i = 0; i < inst.airs.size(); ++i) {
    std::optional<field::MatrixView<Goldilocks>> view;
    if (prep[i] && prep[i]->width() != 0) view = prep[i]->as_view();
    debug.push_back({inst.traces[i], view, inst.public_values[i], lookups[i]});
  }
  return air::find_lookup_imbalance(debug);
}

template <class Config>
TableProof<Config> prove_circuit(const Config& config, const CircuitCase& c,
                                 const proof_codec::TablePacking& packing) {
  TableProof<Config> out;
  auto setup = get_airs_and_degrees(c.circuit, packing, circuit_table_plugins(1));
  if (!setup) {
    ADD_FAILURE() << "set-up failed: " << circuit::error_message(setup.error());
    return out;
  }
  out.data = make_circuit_prover_data(config, std::move(*setup));
  out.prover.emplace(BatchStarkProver<Config>{config, packing, circuit_table_provers(),
                                              proof_codec::AirVariant::Optimized, false});
  auto traces = run(c);
  if (!traces) {
    ADD_FAILURE() << "run failed: " << circuit::error_message(traces.error());
    return out;
  }
  out.traces = std::move(*traces);
  auto inst = assemble_table_instances(packing, out.prover->table_provers, out.traces, out.data->tables);
  if (!inst) {
    ADD_FAILURE() << "assembly failed: " << debug_string(inst.error());
    return out;
  }
  out.instances = std::move(*inst);
  out.imbalance = lookup_imbalance(out.instances, out.data->common.lookups);
  auto proof = prove_all_tables(*out.prover, out.traces, *out.data);
  if (!proof) {
    ADD_FAILURE() << "proving failed: " << debug_string(proof.error());
    return out;
  }
  out.proof.emplace(std::move(*proof));
  return out;
}

}  // namespace gq::circuit_prover::test
