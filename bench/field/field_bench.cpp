// Field throughput on one core: multiplications per second, scalar and packed (the portable twin
// beside the build's vector kernels); and on all cores: batch inversion of 2^20 values and the
// bulk operations the PCS runs over whole extensions (the row and column dot products).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "field/batch_inverse.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/matrix_ops.h"
#include "field/packed_goldilocks.h"
#include "field/vector_ops.h"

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
#if defined(GQ_FIELD_AVX512)
BENCHMARK(BM_GoldilocksMulPacked<PackedGoldilocksAvx512>)->Name("BM_GoldilocksMulPacked_avx512");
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

void BM_BatchInverseExt(benchmark::State& state) {
  const std::size_t n = std::size_t{1} << state.range(0);
  const auto words = random_elements(2 * n, 6);
  std::vector<BinomialExtension> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = {words[2 * i], words[2 * i + 1]};
  for (auto _ : state) {
    auto inv = batch_multiplicative_inverse(std::span<const BinomialExtension>(x));
    benchmark::DoNotOptimize(inv.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BatchInverseExt)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A matrix of 2^log_h rows and w columns (1.3 GB at 2^16 x 2478, the AI-PoW trace's width).
RowMajorMatrix<Goldilocks> random_matrix(std::size_t log_h, std::size_t w) {
  return RowMajorMatrix<Goldilocks>(random_elements(w << log_h, 7), w);
}

std::vector<BinomialExtension> random_ext(std::size_t n, std::uint64_t seed) {
  const auto words = random_elements(2 * n, seed);
  std::vector<BinomialExtension> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = {words[2 * i], words[2 * i + 1]};
  return v;
}

// Every row against the powers of a challenge: the reduction of a committed matrix at opening.
void BM_RowwiseDotProduct(benchmark::State& state) {
  const RowMajorMatrix<Goldilocks> m = random_matrix(state.range(0), state.range(1));
  const std::vector<BinomialExtension> v = random_ext(m.width(), 8);
  for (auto _ : state) {
    auto out = rowwise_dot_product(m.as_view(), v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * m.values().size() * sizeof(Goldilocks));
}
BENCHMARK(BM_RowwiseDotProduct)->Args({16, 2478})->Unit(benchmark::kMillisecond)->UseRealTime();

// Every column against extension weights: the interpolation of a trace at an opening point.
void BM_ColumnwiseDotProduct(benchmark::State& state) {
  const RowMajorMatrix<Goldilocks> m = random_matrix(state.range(0), state.range(1));
  const std::vector<BinomialExtension> weights = random_ext(m.height(), 9);
  for (auto _ : state) {
    auto out = columnwise_dot_product(m.as_view(), weights);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * m.values().size() * sizeof(Goldilocks));
}
BENCHMARK(BM_ColumnwiseDotProduct)->Args({16, 2478})->Unit(benchmark::kMillisecond)->UseRealTime();

// The opening of a trace from its coefficients at two points (zeta and zeta * g): one read of
// the matrix for both against two one-point products (range(2) = 1 for the former).
void BM_ColumnwiseDotProductTwoPoints(benchmark::State& state) {
  const RowMajorMatrix<Goldilocks> m = random_matrix(state.range(0), state.range(1));
  const std::vector<BinomialExtension> first = random_ext(m.height(), 10);
  const std::vector<BinomialExtension> second = random_ext(m.height(), 11);
  const std::vector<std::span<const BinomialExtension>> both = {first, second};
  for (auto _ : state) {
    if (state.range(2) != 0) {
      auto out = columnwise_dot_products(m.as_view(), both);
      benchmark::DoNotOptimize(out.data());
    } else {
      auto a = columnwise_dot_product(m.as_view(), both[0]);
      auto b = columnwise_dot_product(m.as_view(), both[1]);
      benchmark::DoNotOptimize(a.data());
      benchmark::DoNotOptimize(b.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * m.values().size() * sizeof(Goldilocks));
}
BENCHMARK(BM_ColumnwiseDotProductTwoPoints)
    ->Args({16, 2478, 0})
    ->Args({16, 2478, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The rows of a proof's queries (30 in L0 above 16384 rows) read from the coefficients: 30 random
// rows of the extension by 4 (blocks of the trace's height), from the parts of each block, at
// 2^14 rows, at the whole trace of the largest request (2^17 x 2478, 2.6 GB of coefficients) and
// at a small trace. Items are the products evaluating every row in full would take.
void BM_ExtensionRows(benchmark::State& state) {
  const RowMajorMatrix<Goldilocks> m = random_matrix(state.range(0), state.range(1));
  std::mt19937_64 gen(12);
  std::vector<std::size_t> rows(static_cast<std::size_t>(state.range(2)));
  for (std::size_t& r : rows) r = gen() % (m.height() << 2);
  for (auto _ : state) {
    auto out = extension_rows(m.as_view(), 2, Goldilocks::generator(), rows);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * m.values().size() * rows.size());
}
BENCHMARK(BM_ExtensionRows)
    ->Args({14, 2478, 30})
    ->Args({17, 2478, 30})
    ->Args({10, 90, 30})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ScaleSlice(benchmark::State& state) {
  auto x = random_elements(std::size_t{1} << state.range(0), 10);
  for (auto _ : state) {
    scale_slice_in_place(x, Goldilocks(0x1234567890ABCDEFULL));
    benchmark::DoNotOptimize(x.data());
  }
  state.SetBytesProcessed(state.iterations() * x.size() * sizeof(Goldilocks));
}
BENCHMARK(BM_ScaleSlice)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gq::field
