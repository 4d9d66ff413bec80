// The composite AIR's constraint evaluation at quotient-domain points: the inner loop of the L0
// quotient. One evaluation = all 3128 constraints at one point (scalar) or at a group of points
// (each kernel of air/air_eval_kernels.h the processor runs: four lanes portable and AVX2, eight
// AVX-512), on windows of random values; the figure to multiply by the quotient domain's size.
// `composite_eval_lookups` adds the LogUp constraints of the lookups.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "aipow_zk/composite_air.h"
#include "air/air_eval_kernels.h"
#include "air/prover_folder.h"
#include "field/field_vector.h"
#include "stark/lookup_setup.h"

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

// One group of points through `kernel`; with `with_lookups` also the LogUp constraints of the
// AIR's lookups as the prover merges them, so that the difference of the two figures is the
// lookups' share of an evaluation.
void BM_CompositeEvalKernel(benchmark::State& state, const air::AirEvalKernel<CompositeFullAir>* kernel,
                            bool with_lookups) {
  EvalSetup s;
  const std::vector<air::Lookup> lookups =
      with_lookups ? stark::collect_instance_symbolic_data(s.air, 0) : std::vector<air::Lookup>{};
  const std::size_t lanes = kernel->lanes, permutation_width = with_lookups ? lookups.size() + 1 : 0;
  const Words main = s.words(2 * composite_width * lanes), prep = s.words(2 * program_width * lanes),
              selectors = s.words(3 * lanes), permutation = s.words(2 * 2 * permutation_width * lanes);
  std::vector<field::BinomialExtension> challenges(2 * lookups.size()), values(with_lookups ? 1 : 0);
  for (auto* list : {&challenges, &values}) {
    for (field::BinomialExtension& v : *list) v = field::BinomialExtension(s.draw(), s.draw());
  }
  air::PointGroup points;
  points.main = main;
  points.main_width = composite_width;
  points.preprocessed = prep;
  points.preprocessed_width = program_width;
  points.selectors = selectors;
  points.public_values = s.public_values;
  points.permutation = permutation;
  points.permutation_width = permutation_width;
  points.permutation_challenges = challenges;
  points.permutation_values = values;
  points.lookups = lookups;
  Words base(composite_constraint_count(true) * lanes), ext(2 * (with_lookups ? lookups.size() + 3 : 0) * lanes);
  air::ConstraintCounts counts;
  for (auto _ : state) {
    counts = kernel->eval(s.air, points, base, ext);
    benchmark::DoNotOptimize(base.data());
    benchmark::DoNotOptimize(ext.data());
  }
  state.counters["constraints"] = static_cast<double>(counts.base);
  if (with_lookups) {
    std::size_t tuples = 0;
    for (const air::Lookup& l : lookups) tuples += l.elements.size();
    state.counters["lookups"] = static_cast<double>(lookups.size());
    state.counters["tuples"] = static_cast<double>(tuples);
    state.counters["ext_constraints"] = static_cast<double>(counts.ext);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lanes));
}

const bool eval_kernels_registered = [] {
  for (const bool with_lookups : {false, true}) {
    for (const air::AirEvalKernel<CompositeFullAir>* k : air::air_eval_kernels<CompositeFullAir>().runnable()) {
      const std::string name = (with_lookups ? "composite_eval_lookups/" : "composite_eval/") + std::string(k->name);
      benchmark::RegisterBenchmark(name.c_str(), BM_CompositeEvalKernel, k, with_lookups);
    }
  }
  return true;
}();

}  // namespace
}  // namespace gq::aipow_zk
