// The first end-to-end figure of the proof system: a synthetic AIR of the AI-PoW proof's shape
// (2,478 main columns, 22 preprocessed columns, 8,192 rows, a few hundred constraints of degree
// up to 5, one byte-range lookup) proved and verified in configuration B (Tip5 Merkle trees,
// log blowup 4, 15 queries) on all cores. Reports prove and verify time, peak resident memory
// and the proof's payload size. Run with PROVER_LOG=debug to see where the prover's time goes
// (spans of the extension, Merkle, quotient and FRI steps).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "air/air.h"
#include "air/symbolic_air_builder.h"
#include "field/log2.h"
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

constexpr std::size_t kRows = 8192;
constexpr std::size_t kWidth = 2478;
constexpr std::size_t kPrepWidth = 22;
// Column layout.
constexpr std::size_t kBits = 0;          // 1200 bit columns
constexpr std::size_t kProducts4 = 1200;  // 100 products of 4 bits
constexpr std::size_t kProducts5 = 1300;  // 50 products of 5 bits
constexpr std::size_t kCounter = 1350;    // row counter
constexpr std::size_t kFib = 1351;        // 500 Fibonacci pairs, 50 of them constrained
constexpr std::size_t kProgram = 2351;    // prep0 * prep1
constexpr std::size_t kByte = 2352;       // a byte, range-checked
constexpr std::size_t kByteCount = 2353;  // uses of the table row's byte

struct L0ShapeAir : air::AirDefaults {
  std::size_t width() const { return kWidth; }
  std::size_t preprocessed_width() const { return kPrepWidth; }
  std::vector<std::size_t> main_next_row_columns() const {
    std::vector<std::size_t> all(kWidth);
    for (std::size_t i = 0; i < kWidth; ++i) all[i] = i;
    return all;
  }
  std::optional<Matrix> preprocessed_trace() const {
    std::vector<Goldilocks> v(kRows * kPrepWidth);
    for (std::size_t r = 0; r < kRows; ++r) {
      for (std::size_t c = 0; c < kPrepWidth; ++c)
        v[r * kPrepWidth + c] = Goldilocks((r * (c + 1)) % (c == 2 ? 256 : 65521));
      v[r * kPrepWidth + 2] = Goldilocks(r % 256);
    }
    return Matrix(std::move(v), kPrepWidth);
  }

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto m = b.main();
    const auto l = m.local();
    const auto n = m.next();
    const auto p = b.preprocessed().local();
    for (std::size_t k = 0; k < 200; ++k) b.assert_bool(Expr(l[kBits + k]));
    for (std::size_t k = 0; k < 100; ++k) {
      const std::size_t o = kBits + 4 * k;
      b.assert_eq(Expr(l[kProducts4 + k]), Expr(l[o]) * Expr(l[o + 1]) * Expr(l[o + 2]) * Expr(l[o + 3]));
    }
    for (std::size_t k = 0; k < 50; ++k) {
      const std::size_t o = kBits + 400 + 5 * k;
      b.assert_eq(Expr(l[kProducts5 + k]),
                  Expr(l[o]) * Expr(l[o + 1]) * Expr(l[o + 2]) * Expr(l[o + 3]) * Expr(l[o + 4]));
    }
    b.when_first_row().assert_zero(Expr(l[kCounter]));
    b.when_transition().assert_eq(Expr(n[kCounter]), Expr(l[kCounter]) + Expr(Goldilocks::one()));
    for (std::size_t k = 0; k < 50; ++k) {
      const std::size_t x = kFib + 2 * k;
      b.when_transition().assert_eq(Expr(n[x]), Expr(l[x + 1]));
      b.when_transition().assert_eq(Expr(n[x + 1]), Expr(l[x]) + Expr(l[x + 1]));
    }
    b.assert_eq(Expr(l[kProgram]), Expr(p[0]) * Expr(p[1]));
    if constexpr (std::is_same_v<AB, air::SymbolicAirBuilder>) {
      b.register_lookup("urange8", Expr(l[kByte]), Expr(Goldilocks::one()), 1);
      b.register_lookup("urange8", Expr(p[2]), -Expr(l[kByteCount]), 0);
    }
  }
};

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
