// Building and running the verifier circuit of a batch proof of the stark tests' AIRs (the mixed
// batch with a 2^k-row Fibonacci instance) in the Tip5 configurations of the two circuit-verified
// layers. Reports the circuit's operations per second; the operation count is a counter.

#include <benchmark/benchmark.h>

#include <any>

#include "circuit/ops/tip5_perm.h"
#include "circuit/runner.h"
#include "recursion/batch_stark_verifier.h"
#include "recursion/public_inputs.h"
#include "stark/batch_stark_configs.h"
#include "stark/test_batches.h"

namespace gq::recursion {
namespace {

using stark::test::AnyTestAir;

// Taken from the same config that proves the batch, so the circuit checks the proof with the
// blow-up, grinding bits and query count it was made with.
template <class Config>
FriVerifierParams fri_params(const Config& config) {
  const auto& p = config.pcs.fri_params;
  return {circuit::PermOpConfig(circuit::Tip5Config::goldilocks_w16_r5()), p.log_blowup, p.log_final_poly_len,
          p.commit_pow_bits, p.query_pow_bits, p.num_queries};
}

template <class Config>
stark::test::Proved<Config> proved(const Config& config, std::size_t log_height) {
  stark::test::Batch batch = stark::test::mixed_batch();
  batch.add_fibonacci(std::size_t{1} << log_height, field::Goldilocks(5), field::Goldilocks(8));
  return stark::test::prove(config, std::move(batch));
}

struct Built {
  // The compiled circuit and the ids of its Merkle path operations; bench_run gives sibling i of
  // the proof to path_ops[i].
  circuit::Circuit circuit;
  PathOpIds path_ops;
};

// The steps depend on each other: Tip5 is enabled before the verifier adds its constraints, the
// targets take their shape from this proof and its public value counts, and build() consumes the
// builder, so it comes last. A failure of either step aborts, since both results are dereferenced
// on return.
template <class Config>
Built build(const stark::test::Proved<Config>& p, const FriVerifierParams& params) {
  CircuitBuilder builder;
  circuit::enable_tip5_perm(builder);
  std::vector<std::size_t> counts;
  for (const auto& pv : p.batch.public_values) counts.push_back(pv.size());
  const auto targets = allocate_proof_targets(builder, p.proof, p.common, counts);
  auto ops = verify_batch_stark_circuit<AnyTestAir>(p.batch.airs, builder, targets.proof, targets.public_values,
                                                   params, targets.common, circuit::Tip5Config::goldilocks_w16_r5());
  auto circuit = std::move(builder).build();
  if (!ops || !circuit) std::abort();
  return {std::move(*circuit), std::move(*ops)};
}

template <class Config>
void bench_build(benchmark::State& state, const Config& config) {
  const auto p = proved(config, static_cast<std::size_t>(state.range(0)));
  const FriVerifierParams params = fri_params(config);
  // Each iteration builds the same circuit, so the last count times the iterations is the total: 3
  // iterations of 1,000 operations report 3,000 items.
  std::size_t ops = 0;
  for (auto _ : state) {
    Built b = build(p, params);
    ops = b.circuit.ops.size();
    benchmark::DoNotOptimize(b);
  }
  state.counters["ops"] = static_cast<double>(ops);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ops));
}

// The proof, the circuit, the flattened values and the siblings are made once, outside the timed
// loop. An iteration pays for a new runner, the setting of its inputs and the run.
template <class Config>
void bench_run(benchmark::State& state, const Config& config) {
  const auto p = proved(config, static_cast<std::size_t>(state.range(0)));
  const Built b = build(p, fri_params(config));
  const auto values = flatten_proof_values(p.batch.public_values, p.proof, p.common);
  const auto siblings = merkle_sibling_private_data(p.proof);
  for (auto _ : state) {
    // run() is called on an rvalue and uses the runner up, so each iteration starts a new one and
    // sets its inputs again.
    circuit::CircuitRunner runner(b.circuit);
    if (!runner.set_public_inputs(values.public_values) || !runner.set_private_inputs(values.private_values))
      std::abort();
    // Pairs by position: the siblings must come in the order in which the circuit recorded its
    // path operations, with no more siblings than ids. std::any takes a copy, which leaves the
    // originals for the next iteration.
    for (std::size_t i = 0; i < siblings.size(); ++i)
      if (!runner.set_non_primitive_op_private_data(b.path_ops[i], std::any(siblings[i]))) std::abort();
    auto traces = std::move(runner).run();
    if (!traces) std::abort();
    benchmark::DoNotOptimize(traces);
  }
  state.counters["ops"] = static_cast<double>(b.circuit.ops.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * b.circuit.ops.size()));
}

void BM_BuildTablesConfig(benchmark::State& state) { bench_build(state, stark::tip5_tables_config()); }
void BM_RunTablesConfig(benchmark::State& state) { bench_run(state, stark::tip5_tables_config()); }
void BM_BuildCompositeConfig(benchmark::State& state) {
  // The composite configuration depends on the trace height, so it gets the row count of the
  // Fibonacci instance: an argument of 7 gives 128 rows, 15 gives 32768.
  bench_build(state, stark::tip5_composite_config(std::uint64_t{1} << state.range(0)));
}
void BM_RunCompositeConfig(benchmark::State& state) {
  bench_run(state, stark::tip5_composite_config(std::uint64_t{1} << state.range(0)));
}

BENCHMARK(BM_BuildTablesConfig)->Arg(7)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunTablesConfig)->Arg(7)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCompositeConfig)->Arg(7)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunCompositeConfig)->Arg(7)->Arg(15)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gq::recursion
