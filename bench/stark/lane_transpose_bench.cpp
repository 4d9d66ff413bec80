// The rows-to-lanes transpose that feeds the packed quotient evaluation, at the AI-PoW trace width
// (2,478 columns): each instruction set's kernel the processor runs, side by side, one core.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "field/field_vector.h"
#include "platform/kernel_choice.h"
#include "stark/detail/lane_transpose.h"

namespace gq::stark::bench {

namespace avx2 {
// Only declared here, so this file refers to the kernel without containing code for its
// instruction set.
extern const detail::LaneMoveKernel lane_moves;
}  // namespace avx2
namespace avx512 {
extern const detail::LaneMoveKernel lane_moves;
}  // namespace avx512

namespace {

using field::Goldilocks;

constexpr std::size_t kWidth = 2478;

constinit const detail::LaneMoveKernel portable_lane_moves =
    detail::lane_move_kernel_over<field::PackedGoldilocksPortable>("portable", platform::Isa::Portable);
constexpr const detail::LaneMoveKernel* tables[] = {&portable_lane_moves, &avx2::lane_moves, &avx512::lane_moves};
// Constant initialisation matters: the registration below calls runnable() while the program's
// dynamic initialisers run, and the tables must be ready by then.
constinit const platform::KernelChoice<detail::LaneMoveKernel> lane_move_kernels("lane moves", tables);

// The source rows lie end to end and ptr[l] marks the start of row l, so a kernel of 8 lanes reads
// 8 x 2478 = 19824 values per call. The bytes reported count this input once, not the output as
// well.
void BM_TransposeRows(benchmark::State& state, const detail::LaneMoveKernel* kernel) {
  const std::size_t lanes = kernel->lanes;
  std::vector<Goldilocks> rows(lanes * kWidth);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = Goldilocks(i * 0x9E3779B97F4A7C15ULL);
  std::vector<const Goldilocks*> ptr;
  for (std::size_t l = 0; l < lanes; ++l) ptr.push_back(&rows[l * kWidth]);
  field::FieldVector<Goldilocks> out(lanes * kWidth);
  for (auto _ : state) {
    kernel->transpose_rows(ptr.data(), kWidth, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rows.size() * sizeof(Goldilocks)));
}

// Runs before main, so the benchmarks exist when the library starts; a run-time loop is needed
// because the set of kernels depends on the processor.
const bool transpose_kernels_registered = [] {
  for (const detail::LaneMoveKernel* k : lane_move_kernels.runnable())
    benchmark::RegisterBenchmark(("BM_TransposeRows/" + std::string(k->name)).c_str(), BM_TransposeRows, k);
  return true;
}();

}  // namespace
}  // namespace gq::stark::bench
