// Field throughput on one core: multiplications per second, scalar and packed (each vector
// kernel's scaling of values in cache, the portable one beside the others); and on all cores:
// batch inversion of 2^20 values and the bulk operations the PCS runs over whole extensions (the
// row and column dot products). The bulk operations run with the kernel the processor chooses,
// and again with each kernel it runs (suffix _portable, _avx2, _avx512) on all workers and on one
// (the last argument: 0 = all, else the worker count).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "field/batch_inverse.h"
#include "field/binomial_extension.h"
#include "field/detail/matrix_kernels.h"
#include "field/detail/vector_kernels.h"
#include "field/extension_rows.h"
#include "field/goldilocks.h"
#include "field/matrix_ops.h"
#include "field/vector_ops.h"
#include "platform/kernel_choice.h"
#include "platform/pool.h"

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

// Packed products in cache: each vector kernel scales 1024 values, one product per value.
void BM_GoldilocksMulPacked(benchmark::State& state, const detail::VectorKernel* kernel) {
  auto a = random_elements(values, 1);
  const Goldilocks s(0x1234567890ABCDEFULL);
  for (auto _ : state) {
    kernel->scale(a.data(), values, s);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * values);
}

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
// Narrow rows (90 and 16 columns, as the recursion's tables) are where reducing each row's sums
// costs most beside its products.
void BM_RowwiseDotProduct(benchmark::State& state) {
  const RowMajorMatrix<Goldilocks> m = random_matrix(state.range(0), state.range(1));
  const std::vector<BinomialExtension> v = random_ext(m.width(), 8);
  for (auto _ : state) {
    auto out = rowwise_dot_product(m.as_view(), v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * m.values().size() * sizeof(Goldilocks));
}
BENCHMARK(BM_RowwiseDotProduct)->Args({14, 2478})->Args({16, 2478})->Unit(benchmark::kMillisecond)->UseRealTime();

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

// The remainder kernel alone on one core, its coefficients in the second-level cache (2^10 rows
// of 64 columns, 8 parts): the rate the arithmetic allows, beside BM_RemainderModBinomial's pass
// over gigabytes. range(0) is the number of divisors (1, or 2 from one pass). Bytes processed =
// the coefficients' bytes.
void BM_RemainderKernelInCache(benchmark::State& state, const detail::MatrixKernel* kernel) {
  constexpr std::size_t h = 1024, w = 64, parts = 8, k = h / parts;
  const std::size_t divisors = static_cast<std::size_t>(state.range(0));
  const std::vector<Goldilocks> m = random_elements(h * w, 13);
  std::vector<Goldilocks> out(2 * k * w);
  std::vector<Goldilocks> powers[2];
  std::vector<std::uint64_t> highs[2];
  detail::RemainderJob job;
  job.m = m.data();
  job.width = w;
  job.k = k;
  job.parts = parts;
  job.divisors = divisors;
  for (std::size_t j = 0; j < 2; ++j) {
    Goldilocks zq = Goldilocks::one();
    const Goldilocks z(0x9E3779B97F4A7C15ULL + j);
    for (std::size_t q = 0; q < parts; ++q, zq *= z) {
      powers[j].push_back(zq);
      highs[j].push_back(zq.word() >> 32);
    }
    job.powers[j] = powers[j].data();
    job.highs[j] = highs[j].data();
    job.out[j] = out.data() + j * k * w;
    job.out_stride[j] = w;
  }
  for (auto _ : state) {
    kernel->remainder_rows(job, 0, k);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * h * w * sizeof(Goldilocks));
}

// The bulk operations with the table `kernel` of `family`, on all workers or on the number the
// last argument gives.
template <class T, void (*Bench)(benchmark::State&), std::size_t WorkersArg>
void BM_OnKernel(benchmark::State& state, const platform::KernelChoice<T>* family, const T* kernel) {
  const auto workers = static_cast<std::size_t>(state.range(WorkersArg));
  const platform::ScopedParallelismLimit limit(workers == 0 ? platform::worker_count() : workers);
  const platform::ScopedKernelForTesting chosen(*family, kernel->name);
  Bench(state);
}

const bool registered = [] {
  using detail::MatrixKernel;
  using detail::VectorKernel;
  for (const VectorKernel* k : detail::vector_kernels.runnable()) {
    const std::string name(k->name);
    benchmark::RegisterBenchmark(("BM_GoldilocksMulPacked_" + name).c_str(), BM_GoldilocksMulPacked, k);
    benchmark::RegisterBenchmark(("BM_BatchInverse_" + name).c_str(),
                                 BM_OnKernel<VectorKernel, BM_BatchInverse, 1>, &detail::vector_kernels, k)
        ->Args({20, 0})
        ->Args({20, 1})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_ScaleSlice_" + name).c_str(),
                                 BM_OnKernel<VectorKernel, BM_ScaleSlice, 1>, &detail::vector_kernels, k)
        ->Args({24, 0})
        ->Args({24, 1})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const MatrixKernel* k : detail::matrix_kernels.runnable()) {
    const std::string name(k->name);
    const auto* family = &detail::matrix_kernels;
    benchmark::RegisterBenchmark(("BM_RowwiseDotProduct_" + name).c_str(),
                                 BM_OnKernel<MatrixKernel, BM_RowwiseDotProduct, 2>, family, k)
        ->Args({16, 2478, 0})
        ->Args({16, 2478, 1})
        ->Args({14, 2478, 1})
        ->Args({16, 90, 1})
        ->Args({18, 16, 1})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_ColumnwiseDotProductTwoPoints_" + name).c_str(),
                                 BM_OnKernel<MatrixKernel, BM_ColumnwiseDotProductTwoPoints, 3>, family, k)
        ->Args({16, 2478, 1, 0})
        ->Args({16, 2478, 1, 1})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_RemainderKernelInCache_" + name).c_str(), BM_RemainderKernelInCache, k)
        ->Arg(1)
        ->Arg(2);
    benchmark::RegisterBenchmark(("BM_ExtensionRows_" + name).c_str(),
                                 BM_OnKernel<MatrixKernel, BM_ExtensionRows, 3>, family, k)
        ->Args({17, 2478, 30, 0})
        ->Args({17, 2478, 30, 1})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
}  // namespace gq::field
