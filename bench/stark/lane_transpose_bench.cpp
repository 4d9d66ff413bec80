// The rows-to-lanes transpose that feeds the packed quotient evaluation, at the AI-PoW trace width
// (2,478 columns, local and next row): the AVX2 kernel beside the portable one, one core.

#include <benchmark/benchmark.h>

#include <vector>

#include "stark/detail/lane_transpose.h"

namespace gq::stark::detail {
namespace {

using field::Goldilocks;
using field::PackedGoldilocks;

constexpr std::size_t kWidth = 2478;

template <bool Portable>
void BM_TransposeRows(benchmark::State& state) {
  std::vector<Goldilocks> rows(4 * kWidth);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = Goldilocks(i * 0x9E3779B97F4A7C15ULL);
  const std::array<const Goldilocks*, 4> ptr{&rows[0], &rows[kWidth], &rows[2 * kWidth], &rows[3 * kWidth]};
  std::vector<PackedGoldilocks> out(kWidth);
  for (auto _ : state) {
    if constexpr (Portable) {
      transpose_rows_portable(ptr, kWidth, out.data());
    } else {
      transpose_rows(ptr, kWidth, out.data());
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rows.size() * sizeof(Goldilocks)));
}
BENCHMARK(BM_TransposeRows<true>)->Name("BM_TransposeRows/portable");
BENCHMARK(BM_TransposeRows<false>)->Name("BM_TransposeRows/build_kernel");

}  // namespace
}  // namespace gq::stark::detail
