// Tip5 permutations per second on one core: the fast realisation (the build's kernel), its
// portable twin and the plain realisation, chained so that each call depends on the last.
#include <benchmark/benchmark.h>

#include "hash/tip5_permutation.h"

namespace {

using gq::field::Goldilocks;
using gq::hash::Tip5State;

Tip5State start_state() {
  Tip5State s;
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = Goldilocks(0x9E3779B97F4A7C15ULL * (i + 1) % Goldilocks::order);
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
void portable(Tip5State& s) { gq::hash::detail::tip5_rounds_portable_on(s); }

BENCHMARK(BM_Tip5<fast>)->Name("tip5_permutation/fast");
BENCHMARK(BM_Tip5<portable>)->Name("tip5_permutation/portable_kernel");
BENCHMARK(BM_Tip5<plain>)->Name("tip5_permutation/plain");

}  // namespace
