// The last steps of L0 trace generation, run before the prover starts: the lookup multiplicities
// (one read of every row for the range tables, the tuple lookups' hash maps) and the copy of the
// program columns. Idle traces: every row is read and counted as on a real trace.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "aipow_zk/composite_air.h"
#include "aipow_zk/composite_multiplicities.h"
#include "aipow_zk/trace_alloc.h"

namespace gq::aipow_zk {
namespace {

void BM_FillLookupMultiplicities(benchmark::State& state) {
  const auto height = static_cast<std::size_t>(state.range(0));
  Trace trace = alloc_composite_trace(height);
  for (auto _ : state) {
    fill_lookup_multiplicities(trace, platform::ProverProfile::Hardened);
    benchmark::DoNotOptimize(trace.values().data());
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(height), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FillLookupMultiplicities)
    ->Arg(1 << 13)
    ->Arg(1 << 17)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ExtractProgramColumns(benchmark::State& state) {
  const auto height = static_cast<std::size_t>(state.range(0));
  const Trace trace = alloc_composite_trace(height);
  for (auto _ : state) benchmark::DoNotOptimize(extract_program_columns(trace));
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(height), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ExtractProgramColumns)->Arg(1 << 13)->Arg(1 << 17)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gq::aipow_zk
