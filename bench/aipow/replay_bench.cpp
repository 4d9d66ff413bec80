// Matrix replay throughput for a 1 GiB pair (m = n = 65536, k = 8192), with one worker and with
// every worker of the shared pool. Bytes per second count both matrices.
#include <benchmark/benchmark.h>

#include "aipow/matrix_replay.h"
#include "platform/pool.h"

namespace {

constexpr std::uint32_t m = 65536, n = 65536, k = 8192;

void run(benchmark::State& state) {
  const gq::aipow::MatrixSeedValues seeds{42, 43, 0xa5a5a5a5a5a5a5a5ull};
  for (auto _ : state) {
    auto r = gq::aipow::replay_matrices(m, n, k, seeds);
    if (!r) {
      state.SkipWithError(r.error().line().c_str());
      break;
    }
    benchmark::DoNotOptimize(r->a_storage.get());
    benchmark::DoNotOptimize(r->b_storage.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (std::int64_t{m} + n) * k);
}

void BM_ReplayOneWorker(benchmark::State& state) {
  gq::platform::ScopedParallelismLimit limit(1);
  run(state);
}

void BM_ReplayAllWorkers(benchmark::State& state) {
  state.counters["workers"] = static_cast<double>(gq::platform::worker_count());
  run(state);
}

BENCHMARK(BM_ReplayOneWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplayAllWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
