// The first end-to-end figure of the proof system: a synthetic AIR of the AI-PoW proof's shape
// (2,478 main columns, 22 preprocessed columns, 8,192 rows, a few hundred constraints of degree
// up to 5, one byte-range lookup) proved and verified in layer L0's configuration (Tip5 Merkle trees,
// log blowup 4, 15 queries) on all cores. Reports prove and verify time, peak resident memory
// and the proof's payload size. Run with PROVER_LOG=debug to see where the prover's time goes
// (spans of the extension, Merkle, quotient and FRI steps).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "field/log2.h"
#include "l0_shape_air.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "stark/batch_stark_configs.h"
#include "stark/proof_size.h"
#include "stark/prover.h"
#include "stark/verifier.h"

namespace gq::stark {
namespace {

using field::Goldilocks;
using Matrix = field::RowMajorMatrix<Goldilocks>;
using bench::kBits, bench::kByte, bench::kByteCount, bench::kCounter, bench::kFib, bench::kProducts4,
    bench::kProducts5, bench::kProgram, bench::kRows, bench::kWidth, bench::L0ShapeAir;

std::uint64_t splitmix(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

Matrix l0_shape_trace(const Matrix& prep) {
  std::vector<Goldilocks> v(kRows * kWidth);
  std::uint64_t seed = 42;
  std::vector<std::uint64_t> byte_counts(256, 0);
  std::vector<Goldilocks> fib_x(500), fib_y(500);
  for (std::size_t k = 0; k < 500; ++k) {
    fib_x[k] = Goldilocks(splitmix(seed) % 1000);
    fib_y[k] = Goldilocks(splitmix(seed) % 1000);
  }
  for (std::size_t r = 0; r < kRows; ++r) {
    Goldilocks* row = &v[r * kWidth];
    for (std::size_t k = 0; k < 1200; ++k) row[kBits + k] = Goldilocks(splitmix(seed) & 1);
    for (std::size_t k = 0; k < 100; ++k) {
      const std::size_t o = kBits + 4 * k;
      row[kProducts4 + k] = row[o] * row[o + 1] * row[o + 2] * row[o + 3];
    }
    for (std::size_t k = 0; k < 50; ++k) {
      const std::size_t o = kBits + 400 + 5 * k;
      row[kProducts5 + k] = row[o] * row[o + 1] * row[o + 2] * row[o + 3] * row[o + 4];
    }
    row[kCounter] = Goldilocks(r);
    for (std::size_t k = 0; k < 500; ++k) {
      row[kFib + 2 * k] = fib_x[k];
      row[kFib + 2 * k + 1] = fib_y[k];
      const Goldilocks next_y = fib_x[k] + fib_y[k];
      fib_x[k] = fib_y[k];
      fib_y[k] = next_y;
    }
    const auto p = prep.row_slice(r);
    row[kProgram] = p[0] * p[1];
    const std::uint64_t byte = splitmix(seed) & 0xFF;
    row[kByte] = Goldilocks(byte);
    ++byte_counts[byte];
    for (std::size_t c = kByteCount + 1; c < kWidth; ++c) row[c] = Goldilocks(splitmix(seed));
  }
  // Each byte's uses are provided on the first row whose table value is that byte.
  for (std::size_t b = 0; b < 256; ++b) v[b * kWidth + kByteCount] = Goldilocks(byte_counts[b]);
  return Matrix(std::move(v), kWidth);
}

struct Fixture {
  Tip5CompositeConfig config = tip5_composite_config(kRows);
  std::vector<L0ShapeAir> airs{L0ShapeAir{}};
  Matrix trace = l0_shape_trace(*L0ShapeAir{}.preprocessed_trace());
  std::vector<std::vector<Goldilocks>> public_values{{}};
  Tip5CompositeConfig::Common common = build_common_data(config, std::span<const L0ShapeAir>(airs),
                                                         std::vector<std::size_t>{field::log2_strict(kRows)});

  Tip5CompositeConfig::Proof prove() const {
    const std::vector<ProverInstance<L0ShapeAir>> instances{{&airs[0], &trace, {}}};
    return prove_batch(config, std::span(instances), common);
  }
};

Fixture& fixture() {
  static Fixture f = [] {
    (void)platform::configure_logging_from_env();
    return Fixture{};
  }();
  return f;
}

void BM_ProveL0Shape(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto proof = f.prove();
    bytes = proof_payload_bytes(proof);
    benchmark::DoNotOptimize(proof);
  }
  state.counters["proof_bytes"] = static_cast<double>(bytes);
  state.counters["peak_rss_MiB"] = static_cast<double>(platform::peak_rss_kib()) / 1024.0;
  state.counters["workers"] = static_cast<double>(platform::worker_count());
}
BENCHMARK(BM_ProveL0Shape)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_VerifyL0Shape(benchmark::State& state) {
  Fixture& f = fixture();
  const auto proof = f.prove();
  std::string rejection;
  for (auto _ : state) {
    const auto r = verify_batch(f.config, std::span<const L0ShapeAir>(f.airs), proof,
                                std::span<const std::vector<Goldilocks>>(f.public_values), f.common);
    if (!r) rejection = error_message(r.error());
  }
  if (!rejection.empty()) state.SkipWithError(("the L0-shaped proof was rejected: " + rejection).c_str());
}
BENCHMARK(BM_VerifyL0Shape)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace gq::stark
