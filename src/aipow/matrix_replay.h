#pragma once
// Regenerating the miner's int8 matrices from their three 64-bit seeds.
//
// Every element has its own position in one stream: A's element (r, c) is index r*k + c, B's
// element (i, j) is index m*k + i*n + j (B continues the stream as if stored row-major, although
// it is stored column by column: column j is k consecutive bytes). Eight consecutive indices share
// one 64-bit word:
//   w = mix(((index >> 3) ^ hi) + G);  w = mix((w ^ seed) + G);  value = (byte index%8 of w & 0x7f) - 64
// with mix the SplitMix64 output function and G = 0x9e3779b97f4a7c15; A uses seed a, B seed b.
// Values lie in -64..63. Each position depends on its index alone, so the bytes never depend on
// how the work is split.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "platform/error.h"

namespace gq::aipow {

struct MatrixSeedValues {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t hi = 0;
};

struct ReplayedMatrices {
  std::unique_ptr<std::int8_t[]> a_storage;
  std::unique_ptr<std::int8_t[]> b_storage;
  std::size_t a_len = 0;  // m * k, row-major
  std::size_t b_len = 0;  // n * k, column by column

  std::span<const std::int8_t> a() const { return {a_storage.get(), a_len}; }
  std::span<const std::int8_t> b() const { return {b_storage.get(), b_len}; }
};

// Allocates each matrix once (no zero-fill) and fills it in parallel on the shared pool; a
// failed allocation is an error naming the matrix and its size.
[[nodiscard]] std::expected<ReplayedMatrices, platform::Error> replay_matrices(std::uint32_t m, std::uint32_t n,
                                                                               std::uint32_t k,
                                                                               const MatrixSeedValues& seeds);

// The value of stream index `index` under `seed` and `hi`.
std::int8_t replay_element(std::uint64_t index, std::uint64_t seed, std::uint64_t hi);

// out[t] = replay_element(start + t, seed, hi) for t < out.size().
void replay_stream(std::uint64_t start, std::span<std::int8_t> out, std::uint64_t seed, std::uint64_t hi);

}  // namespace gq::aipow
