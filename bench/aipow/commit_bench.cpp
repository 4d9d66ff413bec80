// commit_matrix against the BLAKE3 library's own one-call keyed hashing of the same bytes; the
// ratio of the two throughputs should be close to 1 (the padding is at most 1023 bytes).
#include <benchmark/benchmark.h>

#include <vector>

#include <blake3.h>

#include "aipow/work_context.h"

namespace {

const std::vector<std::uint8_t>& data() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> v(std::size_t{256} << 20);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    return v;
  }();
  return bytes;
}

const gq::aipow::Bytes32 key = [] {
  gq::aipow::Bytes32 k;
  k.fill(0x5a);
  return k;
}();

void BM_CommitMatrix(benchmark::State& state) {
  const auto& bytes = data();
  for (auto _ : state) benchmark::DoNotOptimize(gq::aipow::commit_matrix(std::span<const std::uint8_t>(bytes), key));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_Blake3OneCall(benchmark::State& state) {
  const auto& bytes = data();
  for (auto _ : state) {
    blake3_hasher h;
    blake3_hasher_init_keyed(&h, key.data());
    blake3_hasher_update(&h, bytes.data(), bytes.size());
    std::uint8_t out[32];
    blake3_hasher_finalize(&h, out, 32);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_CommitMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blake3OneCall)->Unit(benchmark::kMillisecond);

}  // namespace
