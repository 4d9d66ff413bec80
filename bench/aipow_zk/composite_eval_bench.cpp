// The composite AIR's constraint evaluation at quotient-domain points: the inner loop of the L0
// quotient. One evaluation = all 3128 constraints at one point (scalar) or at a group of points
// (each kernel of air/air_eval_kernels.h the processor runs: four lanes portable and AVX2, eight
// AVX-512), on windows of random values; the figure to multiply by the quotient domain's size.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "aipow_zk/composite_air.h"
#include "air/air_eval_kernels.h"
#include "air/prover_folder.h"
#include "field/field_vector.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;
using Words = field::FieldVector<std::uint64_t>;

struct EvalSetup {
  CompositeFullAir air{std::make_shared<const ProgramMatrix>(ProgramMatrix::zeros(8192, program_width)), true,
                       platform::ProverProfile::Specified};
  std::mt19937_64 rng{1};
  std::vector<Goldilocks> public_values;
  EvalSetup() {
    for (std::size_t i = 0; i < public_values_count; ++i) public_values.push_back(draw());
  }
  Goldilocks draw() { return Goldilocks(rng() % Goldilocks::order); }
  Words words(std::size_t n) {
    Words v(n);
    for (std::uint64_t& w : v) w = draw().word();
    return v;
  }
};

void BM_CompositeEvalScalar(benchmark::State& state) {
  EvalSetup s;
  std::vector<Goldilocks> main(2 * composite_width), prep(2 * program_width);
  for (Goldilocks& v : main) v = s.draw();
  for (Goldilocks& v : prep) v = s.draw();
  air::ProverFolderInputs<Goldilocks> in;
  in.main_view = main;
  in.main_width = composite_width;
  in.preprocessed_view = prep;
  in.preprocessed_width = program_width;
  in.public_values = s.public_values;
  in.is_first_row = s.draw();
  in.is_last_row = s.draw();
  in.is_transition = s.draw();
  std::vector<Goldilocks> base(composite_constraint_count(true));
  for (auto _ : state) {
    air::ProverFolder<Goldilocks> folder(in, base, {});
    s.air.eval(folder);
    benchmark::DoNotOptimize(base.data());
  }
  state.counters["constraints"] = static_cast<double>(base.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompositeEvalScalar)->Name("composite_eval/scalar");

void BM_CompositeEvalKernel(benchmark::State& state, const air::AirEvalKernel<CompositeFullAir>* kernel) {
  EvalSetup s;
  const std::size_t lanes = kernel->lanes;
  const Words main = s.words(2 * composite_width * lanes), prep = s.words(2 * program_width * lanes),
              selectors = s.words(3 * lanes);
  air::PointGroup points;
  points.main = main;
  points.main_width = composite_width;
  points.preprocessed = prep;
  points.preprocessed_width = program_width;
  points.selectors = selectors;
  points.public_values = s.public_values;
  Words base(composite_constraint_count(true) * lanes);
  air::ConstraintCounts counts;
  for (auto _ : state) {
    counts = kernel->eval(s.air, points, base, {});
    benchmark::DoNotOptimize(base.data());
  }
  state.counters["constraints"] = static_cast<double>(counts.base);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lanes));
}

const bool eval_kernels_registered = [] {
  for (const air::AirEvalKernel<CompositeFullAir>* k : air::air_eval_kernels<CompositeFullAir>().runnable())
    benchmark::RegisterBenchmark(("composite_eval/" + std::string(k->name)).c_str(), BM_CompositeEvalKernel, k);
  return true;
}();

}  // namespace
}  // namespace gq::aipow_zk
