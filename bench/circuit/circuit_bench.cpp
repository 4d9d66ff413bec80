// Building, preprocessing and running a circuit of about 10^5 operations shaped like a verifier's
// arithmetic: Horner accumulations, products folded with additions (fused by the build), bit
// decompositions, a Tip5 sponge and Merkle-mode permutation chains. Reports operations per second.

#include <benchmark/benchmark.h>

#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/ops/permutation_ops.h"
#include "circuit/ops/tip5_perm.h"
#include "circuit/preprocessing.h"
#include "circuit/runner.h"

namespace gq::circuit {
namespace {

constexpr std::size_t inputs = std::size_t{1} << 14;
constexpr std::size_t rounds = 16384;
constexpr std::size_t sponge_permutations = 256;
constexpr std::size_t merkle_paths = 16;
constexpr std::size_t merkle_depth = 16;

struct Shape {
  std::vector<ExtField> privates;
  std::vector<std::vector<ExtField>> siblings;
  std::size_t path_ops = 0;
};

// Records the circuit; returns the ids of the Merkle path steps through `path_ids`.
CircuitBuilder record(std::vector<NonPrimitiveOpId>& path_ids) {
  CircuitBuilder b;
  enable_tip5_perm(b);
  const auto x = b.alloc_private_inputs(inputs);
  ExprId acc = b.add_const(ExtField::zero());
  for (std::size_t r = 0; r < rounds; ++r) {
    const ExprId a = x[r % inputs];
    const ExprId c = x[(7 * r + 3) % inputs];
    const ExprId d = x[(13 * r + 5) % inputs];
    acc = b.horner_acc(acc, a, c, d);
    const ExprId m = b.add(b.mul(a, c), d);
    acc = b.add(acc, b.sub(m, b.mul(c, d)));
    if (r % 256 == 0) {
      const auto bits = b.decompose_to_bits(a, 64);
      (void)bits;
    }
  }
  // A sponge absorbing the inputs ten at a time.
  std::array<ExprId, 16> state{};
  for (std::size_t p = 0; p < sponge_permutations; ++p) {
    std::array<std::optional<ExprId>, 16> lanes;
    for (std::size_t i = 0; i < 10; ++i) lanes[i] = x[(10 * p + i) % inputs];
    if (p == 0) lanes[10] = acc;
    state = *add_tip5_perm(b, Tip5Config::goldilocks_w16_r5(), p == 0, lanes);
  }
  // Merkle-mode chains from the sponge's digest, one step per level, the last step's digest
  // exposed.
  for (std::size_t m = 0; m < merkle_paths; ++m) {
    for (std::size_t k = 0; k < merkle_depth; ++k) {
      PermCall call;
      call.inputs.assign(16, std::nullopt);
      if (k == 0) {
        for (std::size_t j = 0; j < 5; ++j) call.inputs[j] = state[j];
      }
      call.new_start = k == 0;
      call.merkle_path = true;
      call.mmcs_bit = b.add_const(ExtField(field::Goldilocks((m >> (k % 4)) & 1)));
      call.exposed_outputs.assign(5, k + 1 == merkle_depth);
      path_ids.push_back(add_permutation_op(b, Tip5Config::goldilocks_w16_r5(), call)->op_id);
    }
  }
  return b;
}

Shape make_shape() {
  Shape shape;
  for (std::size_t i = 0; i < inputs; ++i)
    shape.privates.push_back(ExtField(field::Goldilocks(i * 7919 + 1)));
  for (std::size_t k = 0; k < merkle_paths * merkle_depth; ++k) {
    std::vector<ExtField> sibling;
    for (std::size_t j = 0; j < 5; ++j) sibling.push_back(ExtField(field::Goldilocks(k * 5 + j)));
    shape.siblings.push_back(sibling);
  }
  return shape;
}

// Recording alone: the builder's arithmetic, caches and pending operations.
void BM_RecordCircuit(benchmark::State& state) {
  std::size_t exprs = 0;
  for (auto _ : state) {
    std::vector<NonPrimitiveOpId> ids;
    CircuitBuilder b = record(ids);
    exprs = b.exprs().size();
    benchmark::DoNotOptimize(b);
  }
  state.counters["exprs"] = static_cast<double>(exprs);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * exprs));
}
BENCHMARK(BM_RecordCircuit)->Unit(benchmark::kMillisecond);

// Recording and building: lowering, deduplication and fusion on top.
void BM_BuildCircuit(benchmark::State& state) {
  const Shape shape = make_shape();
  std::size_t ops = 0;
  for (auto _ : state) {
    std::vector<NonPrimitiveOpId> ids;
    auto circuit = record(ids).build();
    ops = circuit->ops.size();
    benchmark::DoNotOptimize(circuit);
  }
  state.counters["ops"] = static_cast<double>(ops);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ops));
}
BENCHMARK(BM_BuildCircuit)->Unit(benchmark::kMillisecond);

void BM_PreprocessCircuit(benchmark::State& state) {
  std::vector<NonPrimitiveOpId> ids;
  const Circuit circuit = *record(ids).build();
  for (auto _ : state) {
    auto pre = collect_table_preprocessing(circuit);
    benchmark::DoNotOptimize(pre);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * circuit.ops.size()));
}
BENCHMARK(BM_PreprocessCircuit)->Unit(benchmark::kMillisecond);

void BM_RunCircuit(benchmark::State& state) {
  const Shape shape = make_shape();
  std::vector<NonPrimitiveOpId> ids;
  const Circuit circuit = *record(ids).build();
  for (auto _ : state) {
    CircuitRunner runner(circuit);
    (void)runner.set_private_inputs(shape.privates);
    for (std::size_t k = 0; k < ids.size(); ++k)
      (void)runner.set_non_primitive_op_private_data(ids[k], shape.siblings[k]);
    auto traces = std::move(runner).run();
    if (!traces) state.SkipWithError(error_message(traces.error()).c_str());
    benchmark::DoNotOptimize(traces);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * circuit.ops.size()));
}
BENCHMARK(BM_RunCircuit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gq::circuit
