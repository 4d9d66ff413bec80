// The transform engine at the shapes the prover uses, beside a plain parallel copy of a buffer
// of the output's size (the machine's memory bandwidth in the same run). Every DFT kernel the
// processor runs (detail/dft_kernels.h) runs side by side, chosen by its table (suffix
// _portable, _avx2, _avx512), on all workers and on one (the last argument of the engine's
// benchmarks: 0 = all, else the worker count); so do the matrix kernels of the remainder.
//
// LDE shapes: (log rows, columns, added bits) = (13, 2478, 4), the smallest L0 trace; (15, 2478,
// 2) for the pieces of an extension;
// (16, 2478, 2) (the AI-PoW fixture's width at half its height: 5.2 GB out); (16, 256, 2) and
// (20, 8, 2). Bytes processed = output bytes.
//
// The benchmarks that allocate fresh output-sized buffers warm up first: the first gigabytes a
// new process maps can cost the host (a virtual machine's memory first touched) several times
// what every later allocation of the same size costs, and one such iteration would be the whole
// measurement of a shape that takes more than the minimum time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "field/detail/coset_stage_table.h"
#include "field/binomial_remainder.h"
#include "field/detail/dft_kernels.h"
#include "field/detail/matrix_kernels.h"
#include "field/detail/strip_transform.h"
#include "field/matrix_ops.h"
#include "field/parallel_dft.h"
#include "platform/kernel_choice.h"
#include "platform/pool.h"

namespace gq::field {
namespace {

RowMajorMatrix<Goldilocks> random_matrix(std::size_t h, std::size_t w) {
  FieldVector<Goldilocks> v(h * w);
  std::mt19937_64 gen(h * 31 + w);
  for (auto& x : v) x = Goldilocks(gen());
  return RowMajorMatrix<Goldilocks>(std::move(v), w);
}

using detail::DftStripKernel;
using detail::MatrixKernel;

// Runs the benchmark's calls with the table `kernel` of `family` on `workers` workers (0: all)
// while it lives.
template <class T>
class KernelScope {
 public:
  KernelScope(const platform::KernelChoice<T>& family, const T& kernel, std::size_t workers)
      : limit_(workers == 0 ? platform::worker_count() : workers), chosen_(family, kernel.name) {}
  KernelScope(const KernelScope&) = delete;
  KernelScope& operator=(const KernelScope&) = delete;

 private:
  platform::ScopedParallelismLimit limit_;
  platform::ScopedKernelForTesting<T> chosen_;
};

void BM_CosetLde(benchmark::State& state, const DftStripKernel* kernel) {
  const std::size_t log_h = state.range(0), w = state.range(1), added = state.range(2);
  const KernelScope scope(detail::dft_kernels, *kernel, state.range(3));
  const ParallelDft dft;
  const RowMajorMatrix<Goldilocks> input = random_matrix(std::size_t{1} << log_h, w);
  // Warm the twiddle caches.
  dft.get_twiddles(log_h);
  dft.get_inverse_twiddles(log_h);
  for (auto _ : state) {
    auto lde = coset_lde_batch_with_transform(dft, input, added, Goldilocks::generator());
    benchmark::DoNotOptimize(lde.stored().values().data());
    state.PauseTiming();
    { auto drop = std::move(lde); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * (w << (log_h + added)) * sizeof(Goldilocks));
}

// Timing of an extension: fresh output pages in every iteration, all workers' time counted.
void lde_timing(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->UseRealTime()->MeasureProcessCPUTime();
}

void lde_shapes(benchmark::internal::Benchmark* b) {
  for (const auto& shape : {std::array<long, 3>{13, 2478, 4}, {16, 2478, 2}, {16, 256, 2}, {20, 8, 2}})
    b->Args({shape[0], shape[1], shape[2], 0});
  b->Args({13, 2478, 4, 1});
  lde_timing(b);
}

// The pieces of an extension a prover computes without holding it, in the kernel the build
// uses, at the AI-PoW trace's width: every block of rows from the coefficients into one reused
// destination (its rows of 2478 values, or padded to 2480 so that every strip writes whole cache
// lines: the last argument), and all columns in bands of 10 (one band per worker at a time, each
// into its own reused buffer), as the streamed commit extends them; (17, 1240, 2, 10, 3) the
// first three waves of bands of a trace of the fixture's height (2^17 rows, half its width), whose
// strips (10 MiB a band) no cache holds, and (the last argument 1) with each band's coefficients
// written back over its values. Bytes processed = output.
void BM_ExtensionBlocks(benchmark::State& state) {
  const std::size_t log_h = state.range(0), w = state.range(1), added = state.range(2);
  const std::size_t stride = state.range(3) != 0 ? (w + 7) / 8 * 8 : w;
  const ParallelDft dft;
  const std::size_t h = std::size_t{1} << log_h;
  const RowMajorMatrix<Goldilocks> coefficients = random_matrix(h, w);
  RowMajorMatrix<Goldilocks> block(mapped_field_vector<Goldilocks>(h * stride), stride);
  const Goldilocks g = Goldilocks::two_adic_generator(log_h + added);
  for (auto _ : state) {
    for (std::size_t c = 0; c < (std::size_t{1} << added); ++c)
      coset_dft_into(dft, coefficients, Goldilocks::generator() * g.exp_u64(c), block.as_view_mut());
    benchmark::DoNotOptimize(block.values().data());
  }
  state.SetBytesProcessed(state.iterations() * (w << (log_h + added)) * sizeof(Goldilocks));
}
BENCHMARK(BM_ExtensionBlocks)
    ->Args({15, 2478, 2, 0})
    ->Args({15, 2478, 2, 1})
    ->Args({13, 2478, 2, 0})
    ->Args({13, 2478, 2, 1})
    ->Apply(lde_timing);

void BM_ExtensionBands(benchmark::State& state) {
  const std::size_t log_h = state.range(0), w = state.range(1), added = state.range(2), band = state.range(3);
  const std::size_t wave = platform::worker_count();
  // The first waves alone (all when 0): a tall trace's bands, each an iteration of its own size.
  const std::size_t waves = state.range(4) != 0 ? state.range(4) : (w + wave * band - 1) / (wave * band);
  const std::size_t done = std::min(w, waves * wave * band);
  const ParallelDft dft;
  const std::size_t h = std::size_t{1} << log_h;
  RowMajorMatrix<Goldilocks> values = random_matrix(h, w);
  // With range(5), each band's coefficients are written over its values, as the streamed commit
  // of a trace that keeps one form does (the values then change every iteration; the work is
  // the same).
  const bool to_coefficients = state.range(5) != 0;
  const LdeTwiddles tw(dft, log_h, added, Goldilocks::generator());
  FieldVector<Goldilocks> out = mapped_field_vector<Goldilocks>(wave * (h << added) * band);
  FieldVector<Goldilocks> scratch = mapped_field_vector<Goldilocks>(wave * tw.scratch_len(band));
  for (auto _ : state) {
    for (std::size_t first = 0; first < done; first += wave * band) {
      platform::parallel_for(0, wave, [&](std::size_t k) {
        const std::size_t col0 = first + k * band;
        if (col0 >= w) return;
        const std::size_t cols = std::min(band, w - col0);
        const auto into = MatrixViewMut<Goldilocks>(std::span(out).subspan(k * (h << added) * band, (h << added) * cols),
                                                    cols);
        const auto own = std::span(scratch).subspan(k * tw.scratch_len(band), tw.scratch_len(band));
        if (to_coefficients) {
          lde_columns_to_coefficients(tw, values.as_view_mut(), col0, cols, into, own);
        } else {
          lde_columns(tw, values, col0, cols, into, own);
        }
      });
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * (done << (log_h + added)) * sizeof(Goldilocks));
}
BENCHMARK(BM_ExtensionBands)
    ->Args({15, 2478, 2, 10, 0, 0})
    ->Args({13, 2478, 2, 10, 0, 0})
    ->Args({13, 2478, 2, 20, 0, 0})
    ->Args({13, 2478, 4, 20, 0, 0})
    ->Args({17, 1240, 2, 10, 3, 0})
    ->Args({17, 1240, 2, 10, 3, 1})
    ->Apply(lde_timing);

// Parallel copy into a buffer of the LDE output's size, allocated once (warm pages).
void BM_ParallelCopy(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(1)) << (state.range(0) + state.range(2)) << 3;
  const std::size_t n = bytes / sizeof(Goldilocks);
  FieldVector<Goldilocks> src = zeroed_field_vector<Goldilocks>(n);
  FieldVector<Goldilocks> dst = zeroed_field_vector<Goldilocks>(n);
  for (auto _ : state) {
    platform::parallel_chunks(n, std::size_t{1} << 16, [&](std::size_t, std::size_t lo, std::size_t hi) {
      std::memcpy(dst.data() + lo, src.data() + lo, (hi - lo) * sizeof(Goldilocks));
    });
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ParallelCopy)
    ->Args({14, 2478, 0})
    ->Args({13, 2478, 4})
    ->Args({16, 2478, 2})
    ->Args({16, 256, 2})
    ->Args({20, 8, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same copy into a freshly allocated buffer each time: page faults included, as the LDE pays.
void BM_ParallelCopyFresh(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(1)) << (state.range(0) + state.range(2)) << 3;
  const std::size_t n = bytes / sizeof(Goldilocks);
  FieldVector<Goldilocks> src = zeroed_field_vector<Goldilocks>(n);
  for (auto _ : state) {
    FieldVector<Goldilocks> dst(n);
    platform::parallel_chunks(n, std::size_t{1} << 16, [&](std::size_t, std::size_t lo, std::size_t hi) {
      std::memcpy(dst.data() + lo, src.data() + lo, (hi - lo) * sizeof(Goldilocks));
    });
    benchmark::DoNotOptimize(dst.data());
    state.PauseTiming();
    { auto drop = std::move(dst); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ParallelCopyFresh)
    ->Args({13, 2478, 4})
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(1.0)
    ->UseRealTime();

// The LDE output's allocation alone: every page mapped (and zeroed by the kernel) by the workers.
void BM_MappedOutput(benchmark::State& state) {
  const std::size_t n = std::size_t(state.range(1)) << (state.range(0) + state.range(2));
  for (auto _ : state) {
    FieldVector<Goldilocks> v = mapped_field_vector<Goldilocks>(n);
    benchmark::DoNotOptimize(v.data());
    state.PauseTiming();
    { auto drop = std::move(v); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * n * sizeof(Goldilocks));
}
BENCHMARK(BM_MappedOutput)
    ->Args({13, 2478, 4})
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(1.0)
    ->UseRealTime();

// One coset of the trace's size from the coefficients, whole (parts = 1) or a part at a time as
// the quotient takes a coset that outgrows its window: each part folds every coefficient row
// (remainder modulo x^k - c) and transforms k rows, so more parts hold less but read the
// coefficients once per part, or once per pair of parts with the last argument 1 (as the
// quotient takes them: one more part's rows held). Bytes processed = the coset's bytes.
void BM_CosetParts(benchmark::State& state) {
  const std::size_t log_h = state.range(0), w = state.range(1), parts = state.range(2);
  const bool paired = state.range(3) != 0 && parts >= 2;
  const ParallelDft dft;
  const std::size_t h = std::size_t{1} << log_h, k = h / parts;
  const std::size_t stride = (w + 7) / 8 * 8;
  const RowMajorMatrix<Goldilocks> coefficients = random_matrix(h, w);
  RowMajorMatrix<Goldilocks> part(mapped_field_vector<Goldilocks>(k * stride), stride);
  RowMajorMatrix<Goldilocks> other(mapped_field_vector<Goldilocks>(paired ? k * stride : 0), stride);
  const Goldilocks shift = Goldilocks::generator();
  const Goldilocks w_h = Goldilocks::two_adic_generator(log_h);
  for (auto _ : state) {
    for (std::size_t r = 0; r < parts; r += paired ? 2 : 1) {
      const Goldilocks s = shift * w_h.exp_u64(r);
      if (parts == 1) {
        coset_dft_into(dft, coefficients, s, part.as_view_mut());
      } else if (paired) {
        const Goldilocks s2 = s * w_h;
        remainder_mod_binomial_pair(coefficients, {s.exp_u64(k), s2.exp_u64(k)},
                                    {part.as_view_mut(), other.as_view_mut()});
        coset_dft_columns_in_place(dft, part.as_view_mut(), w, s);
        coset_dft_columns_in_place(dft, other.as_view_mut(), w, s2);
      } else {
        remainder_mod_binomial(coefficients, s.exp_u64(k), part.as_view_mut());
        coset_dft_columns_in_place(dft, part.as_view_mut(), w, s);
      }
      benchmark::DoNotOptimize(part.values().data());
      benchmark::DoNotOptimize(other.values().data());
    }
  }
  state.SetBytesProcessed(state.iterations() * h * w * sizeof(Goldilocks));
}
BENCHMARK(BM_CosetParts)
    ->Args({15, 2478, 1, 0})
    ->Args({15, 2478, 4, 0})
    ->Args({15, 2478, 8, 0})
    ->Args({15, 2478, 8, 1})
    ->Args({17, 2478, 1, 0})
    ->Args({17, 2478, 8, 0})
    ->Args({17, 2478, 8, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.5)
    ->UseRealTime();

// The transform of one part of a coset alone, in place on its rows padded to whole cache lines,
// as the quotient runs it after the remainder: (14, 2478) is a part of the fixture's coset, (13,
// 2478) half of one. Every compiled kernel, on all workers (last argument 0) and on one; a
// parallel copy of the same bytes (BM_ParallelCopy) is the memory's bound. Bytes processed = the
// part's bytes.
void BM_CosetPartTransform(benchmark::State& state, const DftStripKernel* kernel) {
  const std::size_t log_h = state.range(0), w = state.range(1);
  const KernelScope scope(detail::dft_kernels, *kernel, state.range(2));
  const ParallelDft dft;
  const std::size_t h = std::size_t{1} << log_h;
  const std::size_t stride = (w + 7) / 8 * 8;
  RowMajorMatrix<Goldilocks> part(mapped_field_vector<Goldilocks>(h * stride), stride);
  std::mt19937_64 gen(log_h * 131 + w);
  for (auto& x : part.values()) x = Goldilocks(gen()).canonical();
  const Goldilocks shift = Goldilocks::generator() * Goldilocks::two_adic_generator(log_h + 3);
  dft.get_twiddles(log_h);
  for (auto _ : state) {
    coset_dft_columns_in_place(dft, part.as_view_mut(), w, shift);
    benchmark::DoNotOptimize(part.values().data());
  }
  state.SetBytesProcessed(state.iterations() * h * w * sizeof(Goldilocks));
}
void part_shapes(benchmark::internal::Benchmark* b) {
  b->Args({14, 2478, 0})->Args({13, 2478, 0})->Args({14, 2478, 1});
  b->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->UseRealTime();
}

// The remainder alone (the fold of every coefficient row into k rows), as the quotient's parts take
// it: one, or with the last argument 1 two from one pass (against two passes of one). Bytes
// processed = the coefficients' bytes (read once a pass).
void BM_RemainderModBinomial(benchmark::State& state) {
  const std::size_t log_h = state.range(0), w = state.range(1), parts = state.range(2);
  const bool paired = state.range(3) != 0;
  const std::size_t h = std::size_t{1} << log_h, k = h / parts;
  const std::size_t stride = (w + 7) / 8 * 8;
  const RowMajorMatrix<Goldilocks> coefficients = random_matrix(h, w);
  RowMajorMatrix<Goldilocks> part(mapped_field_vector<Goldilocks>(k * stride), stride);
  RowMajorMatrix<Goldilocks> other(mapped_field_vector<Goldilocks>(paired ? k * stride : 0), stride);
  const Goldilocks z = Goldilocks::generator().exp_u64(k);
  const Goldilocks z2 = (Goldilocks::generator() * Goldilocks::two_adic_generator(log_h)).exp_u64(k);
  for (auto _ : state) {
    if (paired) {
      remainder_mod_binomial_pair(coefficients, {z, z2}, {part.as_view_mut(), other.as_view_mut()});
    } else {
      remainder_mod_binomial(coefficients, z, part.as_view_mut());
    }
    benchmark::DoNotOptimize(part.values().data());
    benchmark::DoNotOptimize(other.values().data());
  }
  state.SetBytesProcessed(state.iterations() * h * w * sizeof(Goldilocks));
}
BENCHMARK(BM_RemainderModBinomial)
    ->Args({15, 2478, 8, 0})
    ->Args({15, 2478, 8, 1})
    ->Args({17, 2478, 8, 0})
    ->Args({17, 2478, 8, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.5)
    ->UseRealTime();

// The same with each matrix kernel, on all workers and on one (range(4)).
void BM_RemainderOnKernel(benchmark::State& state, const MatrixKernel* kernel) {
  const KernelScope scope(detail::matrix_kernels, *kernel, state.range(4));
  BM_RemainderModBinomial(state);
}

void BM_CosetIdft(benchmark::State& state) {
  const std::size_t log_h = state.range(0), w = state.range(1);
  const ParallelDft dft;
  RowMajorMatrix<Goldilocks> m = random_matrix(std::size_t{1} << log_h, w);
  for (auto _ : state) {
    m = coset_idft_batch(dft, std::move(m), Goldilocks::generator());
    benchmark::DoNotOptimize(m.values().data());
  }
  state.SetBytesProcessed(state.iterations() * m.values().size() * sizeof(Goldilocks));
}
BENCHMARK(BM_CosetIdft)->Args({13, 2478})->Args({20, 8})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReverseMatrixRows(benchmark::State& state) {
  const std::size_t log_h = state.range(0), w = state.range(1);
  RowMajorMatrix<Goldilocks> m = random_matrix(std::size_t{1} << log_h, w);
  for (auto _ : state) {
    reverse_matrix_index_bits(m);
    benchmark::DoNotOptimize(m.values().data());
  }
  state.SetBytesProcessed(state.iterations() * m.values().size() * sizeof(Goldilocks));
}
BENCHMARK(BM_ReverseMatrixRows)->Args({20, 8})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gq::field

namespace gq::field {
namespace {

// One strip transformed on one core, in cache: the kernel alone. Items = butterfly lanes. The
// forward transform runs on a coset (its twiddles then differ in every block, as in the LDE).
void BM_Strip(benchmark::State& state, const DftStripKernel* kernel, bool inverse) {
  const std::size_t n = state.range(0), cols = state.range(1);
  const std::size_t h = std::size_t{1} << n;
  const ParallelDft dft;
  const auto tw = inverse ? dft.get_inverse_twiddles(n) : dft.get_twiddles(n);
  // The coset twiddles of the LDE's first block.
  const detail::CosetStageTable stages(tw->bit_reversed, n, Goldilocks::generator());
  const detail::StageTwiddles& view = stages.view;
  RowMajorMatrix<Goldilocks> m = random_matrix(h, cols);
  for (auto& v : m.values()) v = v.canonical();
  for (auto _ : state) {
    detail::strip_transform(*kernel, inverse, n, cols, {}, m.values().data(), {}, view, Goldilocks::one(),
                            false);
    benchmark::DoNotOptimize(m.values().data());
  }
  state.SetItemsProcessed(state.iterations() * (h / 2) * n * cols);
}
// The in-cache shapes: 16 columns at 2^13 rows is the strip of the smallest L0 trace; 10 columns
// are a band of the streamed commit, whose lowest stages leave two values of every row over a
// whole register. One cache-blocked pass each, the in-cache figures of the prover's passes out of
// cache: (11, 10) the lower pass of a band's transforms, (12, 8) that of a wide extension's
// strips, (8, 64) and (6, 256) the upper and lower row passes of a coset of the quotient.
void strip_shapes(benchmark::internal::Benchmark* b) {
  for (const auto& shape : {std::array<long, 2>{13, 16},
                            {13, 8},
                            {13, 10},
                            {11, 10},
                            {12, 8},
                            {8, 64},
                            {6, 256},
                            {10, 32},
                            {8, 16},
                            {11, 16},
                            {16, 8},
                            {14, 8},
                            {20, 8}})
    b->Args({shape[0], shape[1]});
}

// The LDE's butterflies alone, with the kernel on `workers` workers (0: all): per strip (as wide
// as the engine cuts them, 16 columns at 2^13 rows) one inverse transform and one forward
// transform per coset, exactly as the LDE runs them, but every forward transform ends in the
// strip's scratch instead of the output. No output pages are mapped and none are written, so
// beside BM_CosetLde this separates the arithmetic from the output's memory costs.
// Bytes processed = the LDE's output bytes, for comparison.
void BM_LdeButterfliesOnly(benchmark::State& state, const DftStripKernel* kernel) {
  const std::size_t n = state.range(0), w = state.range(1), added = state.range(2);
  const std::size_t workers = state.range(3);
  const platform::ScopedParallelismLimit limit(workers == 0 ? platform::worker_count() : workers);
  const std::size_t h = std::size_t{1} << n;
  const std::size_t cosets = std::size_t{1} << added;
  const std::size_t strip = detail::strip_width(h);
  const ParallelDft dft;
  const RowMajorMatrix<Goldilocks> input = random_matrix(h, w);
  const auto inv = dft.get_inverse_twiddles(n);
  const auto fwd = dft.get_twiddles(n);
  const detail::StageTwiddles inverse_tw = detail::uniform_twiddles(inv->bit_reversed.data());
  // Coset c is 7 g^rev(c) <w>, as in the LDE.
  const std::vector<detail::CosetStageTable> forward_tw =
      detail::lde_coset_tables(fwd->bit_reversed, n, added, Goldilocks::generator());
  const Goldilocks scale = inverse_power_of_two(n);
  const std::size_t strips = (w + strip - 1) / strip;
  for (auto _ : state) {
    platform::parallel_for(0, strips, [&](std::size_t s) {
      const std::size_t col0 = s * strip;
      const std::size_t cols = std::min(strip, w - col0);
      FieldVector<Goldilocks> k(h * strip), d(h * strip);
      detail::strip_transform(*kernel, true, n, cols, {input.values().data() + col0, w, true, false},
                              k.data(), {}, inverse_tw, scale, false);
      for (std::size_t c = 0; c < cosets; ++c) {
        detail::strip_transform(*kernel, false, n, cols, {k.data(), cols, false, true}, d.data(), {},
                                forward_tw[c].view, Goldilocks::one(), false);
      }
      benchmark::DoNotOptimize(d.data());
    });
  }
  state.SetBytesProcessed(state.iterations() * (w << (n + added)) * sizeof(Goldilocks));
}

void butterflies_only_shapes(benchmark::internal::Benchmark* b) {
  b->Args({13, 2478, 4, 0})->Args({13, 2478, 4, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
  b->MeasureProcessCPUTime();
}

// Every kernel the processor runs, side by side; the portable one at the smallest L0 shape only.
const bool registered = [] {
  for (const DftStripKernel* k : detail::dft_kernels.runnable()) {
    const std::string name(k->name);
    const bool portable = name == "portable";
    auto* lde = benchmark::RegisterBenchmark(("BM_CosetLde_" + name).c_str(), BM_CosetLde, k);
    if (portable) {
      lde->Args({13, 2478, 4, 0})->Args({13, 2478, 4, 1})->Apply(lde_timing);
    } else {
      lde->Apply(lde_shapes);
    }
    auto* part =
        benchmark::RegisterBenchmark(("BM_CosetPartTransform_" + name).c_str(), BM_CosetPartTransform, k);
    if (portable) {
      part->Args({14, 2478, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
    } else {
      part->Apply(part_shapes);
    }
    auto* forward = benchmark::RegisterBenchmark(("BM_StripForward_" + name).c_str(), BM_Strip, k, false);
    auto* inverse = benchmark::RegisterBenchmark(("BM_StripInverse_" + name).c_str(), BM_Strip, k, true);
    if (portable) {
      forward->Args({13, 16});
    } else {
      forward->Apply(strip_shapes);
      inverse->Args({8, 16});
      inverse->Args({11, 10});
    }
    inverse->Args({13, 16});
    benchmark::RegisterBenchmark(("BM_LdeButterfliesOnly_" + name).c_str(), BM_LdeButterfliesOnly, k)
        ->Apply(butterflies_only_shapes);
  }
  for (const MatrixKernel* k : detail::matrix_kernels.runnable()) {
    benchmark::RegisterBenchmark(("BM_RemainderModBinomial_" + std::string(k->name)).c_str(),
                                 BM_RemainderOnKernel, k)
        ->Args({14, 2478, 8, 1, 0})
        ->Args({14, 2478, 8, 1, 1})
        ->Args({14, 2478, 8, 0, 1})
        ->Args({17, 2478, 8, 0, 0})
        ->Args({17, 2478, 8, 1, 0})
        ->Args({17, 2478, 8, 0, 1})
        ->Unit(benchmark::kMillisecond)
        ->MinWarmUpTime(0.5)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
}  // namespace gq::field
