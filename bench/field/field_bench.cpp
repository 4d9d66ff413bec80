// Field throughput on one core: multiplications per second, scalar and packed (the portable twin
// beside the build's vector kernel), and batch inversion of 2^20 values on all cores.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "field/batch_inverse.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/packed_goldilocks.h"

namespace gq::field {
namespace {

constexpr std::size_t values = 1024;  // stays in L1

std::vector<Goldilocks> random_elements(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::vector<Goldilocks> v(n);
  for (auto& x : v) x = Goldilocks(gen());
  return v;
}

void BM_GoldilocksMulScalar(benchmark::State& state) {
  auto a = random_elements(values, 1);
  const auto b = random_elements(values, 2);
  for (auto _ : state) {
    for (std::size_t i = 0; i < values; ++i) a[i] = a[i] * b[i];
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * values);
}
BENCHMARK(BM_GoldilocksMulScalar);

template <class P>
void BM_GoldilocksMulPacked(benchmark::State& state) {
  auto a = random_elements(values, 1);
  const auto b = random_elements(values, 2);
  for (auto _ : state) {
    for (std::size_t i = 0; i < values; i += P::WIDTH) (P::load(&a[i]) * P::load(&b[i])).store(&a[i]);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * values);
}
BENCHMARK(BM_GoldilocksMulPacked<PackedGoldilocksPortable>)->Name("BM_GoldilocksMulPacked_portable");
#if defined(__AVX2__)
BENCHMARK(BM_GoldilocksMulPacked<PackedGoldilocksAvx2>)->Name("BM_GoldilocksMulPacked_avx2");
#endif

// A dependent chain measures latency rather than throughput.
void BM_GoldilocksMulLatency(benchmark::State& state) {
  Goldilocks x(0x1234567), y(0x89ABCDEF01ULL);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) x = x * y;
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GoldilocksMulLatency);

void BM_ExtensionMul(benchmark::State& state) {
  const auto a0 = random_elements(values * 2, 3);
  const auto b0 = random_elements(values * 2, 4);
  std::vector<BinomialExtension> a(values), b(values);
  for (std::size_t i = 0; i < values; ++i) {
    a[i] = {a0[2 * i], a0[2 * i + 1]};
    b[i] = {b0[2 * i], b0[2 * i + 1]};
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < values; ++i) a[i] = a[i] * b[i];
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * values);
}
BENCHMARK(BM_ExtensionMul);

void BM_BatchInverse(benchmark::State& state) {
  const std::size_t n = std::size_t{1} << state.range(0);
  auto x = random_elements(n, 5);
  for (auto& v : x)
    if (v.is_zero()) v = Goldilocks::one();
  for (auto _ : state) {
    auto inv = batch_multiplicative_inverse(x);
    benchmark::DoNotOptimize(inv.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * n * sizeof(Goldilocks));
}
BENCHMARK(BM_BatchInverse)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gq::field
