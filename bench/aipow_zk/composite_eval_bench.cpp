// The composite AIR's constraint evaluation at quotient-domain points: the inner loop of the L0
// quotient. One evaluation = all 3128 constraints at one point (scalar) or four points (packed),
// on windows of random values; the figure to multiply by the quotient domain's size.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "air/prover_folder.h"
#include "aipow_zk/composite_air.h"
#include "field/packed_goldilocks.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;
using field::PackedGoldilocks;

template <class Val>
void BM_CompositeEval(benchmark::State& state) {
  const CompositeFullAir air(std::make_shared<const ProgramMatrix>(ProgramMatrix::zeros(8192, program_width)), true,
                             platform::ProverProfile::Specified);
  std::mt19937_64 rng(1);
  const auto draw = [&] { return Goldilocks(rng() % Goldilocks::order); };
  std::vector<Val> main(2 * composite_width), prep(2 * program_width);
  for (Val& v : main) v = Val(draw());
  for (Val& v : prep) v = Val(draw());
  std::vector<Goldilocks> public_values(public_values_count);
  for (Goldilocks& v : public_values) v = draw();
  air::ProverFolderInputs<Val> in;
  in.main_view = main;
  in.main_width = composite_width;
  in.preprocessed_view = prep;
  in.preprocessed_width = program_width;
  in.public_values = public_values;
  in.is_first_row = Val(draw());
  in.is_last_row = Val(draw());
  in.is_transition = Val(draw());
  std::vector<Val> base;
  std::vector<field::BinomialExtensionOf<Val>> ext;
  base.reserve(composite_constraint_count(true));
  for (auto _ : state) {
    base.clear();
    air::ProverFolder<Val> folder(in, base, ext);
    air.eval(folder);
    benchmark::DoNotOptimize(base.data());
  }
  state.counters["constraints"] = static_cast<double>(base.size());
  state.SetItemsProcessed(state.iterations() * (std::is_same_v<Val, Goldilocks> ? 1 : PackedGoldilocks::WIDTH));
}
BENCHMARK(BM_CompositeEval<Goldilocks>)->Name("composite_eval/scalar");
BENCHMARK(BM_CompositeEval<PackedGoldilocks>)->Name("composite_eval/packed");

}  // namespace
}  // namespace gq::aipow_zk
