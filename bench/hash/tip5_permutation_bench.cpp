// Tip5 permutations per second on one core: the fast realisation (the build's kernel), its
// portable twin and the plain realisation, chained so that each call depends on the last; then
// every batched kernel of the build, permuting its states again and again, and absorbing the
// 248 chunks of a row as wide as the L0 trace (2478 values) into each of its states, on one thread
// and on every processor at once.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hash/detail/tip5_kernels.h"
#include "hash/tip5_permutation.h"
#include "platform/pool.h"

namespace {

using gq::field::Goldilocks;
using gq::hash::Tip5State;
using gq::hash::detail::Tip5BatchKernel;

Tip5State start_state() {
  Tip5State s;
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = Goldilocks(0x9E3779B97F4A7C15ULL * (i + 1) % Goldilocks::order);
  return s;
}

template <void (*Run)(Tip5State&)>
void BM_Tip5(benchmark::State& state) {
  Tip5State s = start_state();
  for (auto _ : state) {
    Run(s);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}

void fast(Tip5State& s) { gq::hash::Tip5Permutation::permute_mut(s); }
void plain(Tip5State& s) { gq::hash::Tip5PlainPermutation::permute_mut(s); }

BENCHMARK(BM_Tip5<fast>)->Name("tip5_permutation/fast");
BENCHMARK(BM_Tip5<plain>)->Name("tip5_permutation/plain");

// Each single-state kernel the processor runs, on canonical lanes.
void BM_Tip5Kernel(benchmark::State& state, const gq::hash::detail::Tip5Kernel* kernel) {
  std::array<std::uint64_t, 16> words;
  const Tip5State start = start_state();
  for (std::size_t i = 0; i < 16; ++i) words[i] = start[i].as_canonical_u64();
  for (auto _ : state) {
    kernel->rounds(words.data());
    benchmark::DoNotOptimize(words);
  }
  state.SetItemsProcessed(state.iterations());
}

std::vector<std::uint64_t> start_states(std::size_t width) {
  std::vector<std::uint64_t> words;
  for (std::size_t k = 0; k < width; ++k)
    for (const Goldilocks& x : start_state()) words.push_back(x.word() ^ k);
  return words;
}

// Items: permutations (one per state per call).
void BM_BatchPermute(benchmark::State& state, const Tip5BatchKernel* kernel) {
  std::vector<std::uint64_t> states = start_states(kernel->width);
  for (auto _ : state) {
    kernel->permute(states.data());
    benchmark::DoNotOptimize(states.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kernel->width));
}

// Items: permutations; bytes: the row values absorbed.
void BM_BatchAbsorbRow(benchmark::State& state, const Tip5BatchKernel* kernel) {
  constexpr std::size_t chunks = 248;
  std::vector<std::uint64_t> states = start_states(kernel->width);
  std::vector<std::vector<std::uint64_t>> storage(kernel->width, std::vector<std::uint64_t>(chunks * 10));
  std::vector<const std::uint64_t*> rows;
  for (std::size_t k = 0; k < kernel->width; ++k) {
    for (std::size_t i = 0; i < storage[k].size(); ++i)
      storage[k][i] = 0x9E3779B97F4A7C15ULL * (i + k + 1) >> 1;
    rows.push_back(storage[k].data());
  }
  for (auto _ : state) {
    kernel->absorb(states.data(), rows.data(), chunks);
    benchmark::DoNotOptimize(states.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kernel->width * chunks));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kernel->width * chunks * 10 * 8));
}

const bool registered = [] {
  for (const gq::hash::detail::Tip5Kernel* k : gq::hash::detail::tip5_kernels.runnable())
    benchmark::RegisterBenchmark(("tip5_permutation/kernel/" + std::string(k->name)).c_str(), BM_Tip5Kernel, k);
  for (const Tip5BatchKernel* kp : gq::hash::detail::tip5_batch_kernels.runnable()) {
    const Tip5BatchKernel& k = *kp;
    benchmark::RegisterBenchmark(("tip5_batch_permute/" + std::string(k.name)).c_str(), BM_BatchPermute, &k);
    // Also with one thread per processor the process may use: the throughput a whole commit can
    // reach, less than processors times one where cores share caches, bandwidth or a clock budget.
    auto* absorb = benchmark::RegisterBenchmark(("tip5_batch_absorb_row/" + std::string(k.name)).c_str(),
                                                BM_BatchAbsorbRow, &k);
    if (const std::size_t cores = gq::platform::available_parallelism(); cores > 1)
      absorb->Threads(1)->Threads(static_cast<int>(cores));
  }
  return true;
}();

}  // namespace
