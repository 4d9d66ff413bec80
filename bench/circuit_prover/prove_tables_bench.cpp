// Proving all tables of one circuit run: a circuit of about 10^6 ALU operations (products, sums,
// multiply-adds and long HornerAcc chains sharing one alpha, as a verifier's reduced openings are)
// and 10^4 Tip5 permutations (a sponge absorbing ALU results), in the middle-layer configuration
// (Tip5 trees) and the final-layer configuration (BLAKE3 trees), each with its layer's packing.
// Counters: table rows, proof bytes (final layer), peak resident size. Set GQ_BENCH_SCALE to a
// divisor (e.g. 10) for a smaller circuit. PROVER_LOG=info shows where the time goes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "circuit/circuit_builder.h"
#include "circuit/ops/permutation_ops.h"
#include "circuit/ops/tip5_perm.h"
#include "circuit/runner.h"
#include "circuit_prover/batch_stark_prover.h"
#include "circuit_prover/recompose_table.h"
#include "circuit_prover/table_setup.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "proof_codec/final_layer_proof.h"
#include "stark/batch_stark_configs.h"

namespace gq::circuit_prover {

using proof_codec::AirVariant;
using proof_codec::TablePacking;
using proof_codec::append_final_layer_proof;
using proof_codec::push_npo_lanes_entry;
namespace {

using circuit::ExprId;
using circuit::ExtField;

std::size_t scale() {
  const char* s = std::getenv("GQ_BENCH_SCALE");
  const long v = s ? std::atol(s) : 1;
  return v > 0 ? static_cast<std::size_t>(v) : 1;
}

struct BenchCircuit {
  circuit::Circuit circuit;
  std::vector<ExtField> publics;
  std::vector<ExtField> privates;
};

// About `alu_ops` ALU operations, half of them in HornerAcc chains of 64 steps, and `perms` Tip5
// permutations absorbing ten ALU results each.
BenchCircuit make_circuit(std::size_t alu_ops, std::size_t perms) {
  circuit::CircuitBuilder b;
  circuit::enable_tip5_perm(b);
  register_recompose_ops(b);
  constexpr std::size_t n_private = 1024;
  const auto pub = b.alloc_public_inputs(5);
  const auto x = b.alloc_private_inputs(n_private);
  const ExprId three = b.add_const(ExtField(field::Goldilocks(3)));
  for (const ExprId v : x) b.mul(v, three);
  std::vector<ExprId> results;
  std::size_t ops = 0, r = 0;
  ExprId prev = x[0];
  while (ops < alu_ops) {
    // A chain of 64 Horner steps with one alpha, its first step reading the previous chain's
    // result (so no two chains coincide), then products and sums of its result.
    ExprId acc = b.add_const(ExtField::zero());
    for (std::size_t k = 0; k < 64; ++k, ++r)
      acc = b.horner_acc(acc, pub[0], x[(3 * r + 1) % n_private], k == 0 ? prev : x[(5 * r + 2) % n_private]);
    ExprId y = acc;
    for (std::size_t k = 0; k < 32; ++k, ++r)
      y = b.mul_add(y, x[(7 * r) % n_private], b.add(x[(11 * r + 3) % n_private], y));
    results.push_back(y);
    prev = y;
    ops += 64 + 64;
  }
  std::array<std::optional<ExprId>, 16> lanes{};
  for (std::size_t p = 0; p < perms; ++p) {
    for (std::size_t i = 0; i < 10; ++i) lanes[i] = results[(10 * p + i) % results.size()];
    for (std::size_t i = 10; i < 16; ++i) lanes[i].reset();
    const auto out = circuit::add_tip5_perm(b, circuit::Tip5Config::goldilocks_w16_r5(), p == 0, lanes);
    if (!out) std::abort();
  }
  BenchCircuit c{*std::move(b).build(), {}, {}};
  for (std::uint64_t i = 0; i < 5; ++i) c.publics.emplace_back(field::Goldilocks(17 + i), field::Goldilocks(i));
  for (std::uint64_t i = 0; i < n_private; ++i) c.privates.emplace_back(field::Goldilocks(1000 + i), field::Goldilocks(i));
  return c;
}

const BenchCircuit& bench_circuit() {
  static const BenchCircuit c = make_circuit(1'000'000 / scale(), 10'000 / scale());
  return c;
}

circuit::Traces run(const BenchCircuit& c) {
  circuit::CircuitRunner runner(c.circuit);
  if (!runner.set_public_inputs(c.publics) || !runner.set_private_inputs(c.privates)) std::abort();
  auto traces = std::move(runner).run();
  if (!traces) std::abort();
  return std::move(*traces);
}

double peak_rss_mib() { return static_cast<double>(platform::peak_rss_kib()) / 1024.0; }

template <class Config>
void prove_tables(benchmark::State& state, const Config& config, TablePacking packing) {
  (void)platform::configure_logging_from_env();
  const BenchCircuit& c = bench_circuit();
  auto setup = get_airs_and_degrees(c.circuit, packing, circuit_table_plugins(1));
  if (!setup) std::abort();
  std::vector<std::size_t> heights = setup->log_heights;
  const auto data = make_circuit_prover_data(config, std::move(*setup));
  const circuit::Traces traces = run(c);
  const BatchStarkProver<Config> prover{config, packing, circuit_table_provers(), AirVariant::Optimized, false};
  std::size_t proof_bytes = 0;
  for (auto _ : state) {
    auto proof = prove_all_tables(prover, traces, *data);
    if (!proof) std::abort();
    if constexpr (std::is_same_v<Config, stark::Blake3TablesConfig>) {
      std::vector<std::uint8_t> bytes;
      append_final_layer_proof(bytes, proof->proof);
      proof_bytes = bytes.size();
    }
    benchmark::DoNotOptimize(proof);
  }
  state.counters["alu_ops"] = static_cast<double>(traces.alu_trace.values.size());
  for (std::size_t i = 0; i < heights.size(); ++i)
    state.counters["log_height_" + std::to_string(i)] = static_cast<double>(heights[i]);
  state.counters["proof_bytes"] = static_cast<double>(proof_bytes);
  state.counters["peak_rss_mib"] = peak_rss_mib();
}

void BM_ProveTablesMiddleLayer(benchmark::State& state) {
  prove_tables(state, stark::tip5_tables_config(), TablePacking{5, 4, {}, 64, 5, 5});
}
void BM_ProveTablesFinalLayer(benchmark::State& state) {
  TablePacking packing{5, 8, {}, 256, 5, 5};
  push_npo_lanes_entry(packing, "recompose", 2);
  push_npo_lanes_entry(packing, "recompose/coeff", 2);
  prove_tables(state, stark::blake3_tables_config(), packing);
}

BENCHMARK(BM_ProveTablesMiddleLayer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProveTablesFinalLayer)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace gq::circuit_prover
