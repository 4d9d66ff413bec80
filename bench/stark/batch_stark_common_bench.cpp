// The preprocessed trace of a table padded to its power-of-two height (the recursion's tables
// hand theirs over as flat value lists): 2^20 rows of 13 columns with the values ending inside
// the last quarter, on all workers. Bytes processed = the padded matrix's bytes.

#include <benchmark/benchmark.h>

#include <vector>

#include "field/goldilocks.h"
#include "stark/batch_stark_common.h"

namespace gq::stark {
namespace {

void BM_PaddedPreprocessedTrace(benchmark::State& state) {
  const std::size_t width = static_cast<std::size_t>(state.range(1));
  const std::size_t rows = (std::size_t{3} << state.range(0)) / 4 + 5;
  std::vector<field::Goldilocks> values(rows * width);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = field::Goldilocks(i * 0x9E3779B97F4A7C15ULL >> 1);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto m = build_padded_preprocessed_trace(values, width, 1);
    bytes = m.values().size() * sizeof(field::Goldilocks);
    benchmark::DoNotOptimize(m.values().data());
    state.PauseTiming();
    { auto drop = std::move(m); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PaddedPreprocessedTrace)->Args({20, 13})->Args({16, 40})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gq::stark
