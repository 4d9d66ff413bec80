// Merkle commits of the prover's largest batches: the L0 main-trace low-degree extension
// (2^17 rows x 2478 base columns) with Tip5 and a 2^17 x 256 matrix with BLAKE3, on all
// workers and on one (the scaling of leaf hashing); then a 2^14 x 2478 Tip5 commit on each
// batched Tip5 kernel of the build; BLAKE3 commits of the final layer's shapes (narrow rows of
// up to 2^20), batched and with one hash per call (the commit before the batched hashes). Arguments:
// log2 rows, columns, workers (0 = all). The
// matrix is filled once per benchmark; each iteration commits it and takes it back.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>

#include "hash/detail/tip5_kernels.h"
#include "hash/merkle_tree_mmcs.h"
#include "hash/merkle_tree_mmcs_impl.h"
#include "platform/clock.h"
#include "platform/pool.h"

namespace {

using gq::field::Goldilocks;
using gq::field::RowMajorMatrix;

RowMajorMatrix<Goldilocks> filled(std::size_t rows, std::size_t cols) {
  auto m = RowMajorMatrix<Goldilocks>::zeros(rows, cols);
  gq::platform::parallel_chunks(m.values().size(), 1 << 20, [&](std::size_t c, std::size_t lo, std::size_t hi) {
    std::mt19937_64 rng(c);
    for (std::size_t i = lo; i < hi; ++i) m.values()[i] = Goldilocks(rng() % Goldilocks::order);
  });
  return m;
}

template <class Mmcs>
void BM_Commit(benchmark::State& state) {
  const std::size_t rows = std::size_t{1} << state.range(0);
  const std::size_t cols = static_cast<std::size_t>(state.range(1));
  const std::size_t workers = static_cast<std::size_t>(state.range(2));
  std::vector<RowMajorMatrix<Goldilocks>> batch;
  batch.push_back(filled(rows, cols));
  const Mmcs mmcs(0);
  std::optional<gq::platform::ScopedParallelismLimit> limit;
  if (workers != 0) limit.emplace(workers);
  double cpu = 0;
  for (auto _ : state) {
    const double before = gq::platform::process_cpu_seconds();
    auto [cap, tree] = mmcs.commit(std::move(batch));
    cpu += gq::platform::process_cpu_seconds() - before;
    benchmark::DoNotOptimize(cap);
    batch = std::move(tree.leaves);
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.counters["workers"] = static_cast<double>(workers == 0 ? gq::platform::worker_count() : workers);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rows * cols * sizeof(Goldilocks)));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}

BENCHMARK(BM_Commit<gq::hash::Tip5Mmcs>)
    ->Name("merkle_commit/tip5")
    ->Args({17, 2478, 0})
    ->Args({17, 2478, 1})
    ->Args({14, 2478, 0})
    ->Args({14, 2478, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
void BM_Tip5CommitOnKernel(benchmark::State& state, std::string_view kernel) {
  const gq::platform::ScopedKernelForTesting chosen(gq::hash::detail::tip5_batch_kernels, kernel);
  BM_Commit<gq::hash::Tip5Mmcs>(state);
}

const bool registered = [] {
  for (const auto* k : gq::hash::detail::tip5_batch_kernels.runnable()) {
    benchmark::RegisterBenchmark(("merkle_commit/tip5_kernel/" + std::string(k->name)).c_str(), BM_Tip5CommitOnKernel,
                                 k->name)
        ->Args({14, 2478, 0})
        ->Args({14, 2478, 1})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
  return true;
}();

BENCHMARK(BM_Commit<gq::hash::Blake3Mmcs>)
    ->Name("merkle_commit/blake3")
    ->Args({17, 256, 0})
    ->Args({17, 256, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// BLAKE3 one leaf and one node per call.
struct SingleBlake3Hasher {
  using Digest = gq::hash::Blake3Digest;
  using LeafHasher = gq::hash::Blake3FieldHasher;
  static Digest compress(const Digest& left, const Digest& right) {
    return gq::hash::blake3_compress_digests(left, right);
  }
};

void narrow_shapes(benchmark::internal::Benchmark* b) {
  b->Args({20, 2, 1})->Args({20, 24, 1})->Args({18, 75, 1})->Args({20, 24, 0});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}
BENCHMARK(BM_Commit<gq::hash::Blake3Mmcs>)->Name("merkle_commit/blake3_narrow")->Apply(narrow_shapes);
BENCHMARK(BM_Commit<gq::hash::MerkleTreeMmcs<SingleBlake3Hasher>>)
    ->Name("merkle_commit/blake3_narrow_single")
    ->Apply(narrow_shapes);

}  // namespace
