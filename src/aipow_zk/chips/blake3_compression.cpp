/*
 * Computes BLAKE3 compressions on plain 32-bit words, in steps small enough that the state can be
 * recorded after each quarter-layer. A compression fills the initial state, applies four layers
 * per round while the message order is permuted between rounds, and folds the state into its
 * output. The byte conversions work by shifts, so results do not depend on the host's byte order.
 */
#include "aipow_zk/chips/blake3_compression.h"

#include <bit>
#include <cstddef>

#include "platform/check.h"

namespace gq::aipow_zk::chips {
namespace {

// The order matters, as each step reads the word the previous one just wrote. The four positions
// must be distinct because a, b, c and d are references into v; additions wrap mod 2^32.
void g_half(Blake3Words& v, const std::array<std::uint8_t, 4>& at, std::uint32_t m, int rot_d, int rot_b) {
  std::uint32_t& a = v[at[0]];
  std::uint32_t& b = v[at[1]];
  std::uint32_t& c = v[at[2]];
  std::uint32_t& d = v[at[3]];
  a = a + b + m;
  d = std::rotr(d ^ a, rot_d);
  c = c + d;
  b = std::rotr(b ^ c, rot_b);
}

std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// The masks keep the fields from overlapping: an oversized flag would otherwise spill into the
// block length. For counter 5, flags 17 and length 64 the result is 5 + 17 * 2^48 + 64 * 2^56.
std::uint64_t parameter_word(const CompressionParams& params) {
  return static_cast<std::uint64_t>(params.counter_lo) | static_cast<std::uint64_t>(params.counter_hi) << 32 |
         static_cast<std::uint64_t>(params.flags & 0xFF) << 48 |
         static_cast<std::uint64_t>(params.block_len & 0x7F) << 56;
}

Blake3Words blake3_initial_state(const Blake3Cv& cv, const CompressionParams& params) {
  Blake3Words v{};
  for (std::size_t i = 0; i < 8; ++i) v[i] = cv[i];
  for (std::size_t i = 0; i < 4; ++i) v[8 + i] = blake3_iv[i];
  v[12] = params.counter_lo;
  v[13] = params.counter_hi;
  v[14] = params.block_len;
  v[15] = params.flags;
  return v;
}

void blake3_quarter_layer(Blake3Words& v, const Blake3Words& m, int layer) {
  GQ_CHECK(layer >= 0 && layer < blake3_quarter_layers, "BLAKE3 quarter-layer out of 0..3");
  const std::size_t first_g = layer < 2 ? 0 : 4;
  const bool second_half = (layer & 1) != 0;
  for (std::size_t g = first_g; g < first_g + 4; ++g) {
    // For example, layer 3 at g = 5 takes word 11, the second of the two words that belong to G5.
    const std::uint32_t word = m[2 * g + (second_half ? 1 : 0)];
    if (second_half) {
      g_half(v, blake3_g_positions[g], word, 8, 7);
    } else {
      g_half(v, blake3_g_positions[g], word, 16, 12);
    }
  }
}

Blake3Words blake3_permute(const Blake3Words& m) {
  Blake3Words out{};
  for (std::size_t i = 0; i < 16; ++i) out[i] = m[blake3_msg_permutation[i]];
  return out;
}

Blake3Words blake3_block_from_bytes(std::span<const std::uint8_t, 64> bytes) {
  Blake3Words out{};
  for (std::size_t i = 0; i < 16; ++i) out[i] = load_le32(bytes.data() + 4 * i);
  return out;
}

Blake3Cv blake3_cv_from_bytes(std::span<const std::uint8_t, 32> bytes) {
  Blake3Cv out{};
  for (std::size_t i = 0; i < 8; ++i) out[i] = load_le32(bytes.data() + 4 * i);
  return out;
}

std::array<std::uint8_t, 32> blake3_cv_to_bytes(const Blake3Cv& cv) {
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(cv[i] >> (8 * j));
  }
  return out;
}

Blake3Words blake3_compress(const Blake3Cv& cv, const Blake3Words& block, std::uint32_t counter_lo,
                            std::uint32_t counter_hi, std::uint32_t block_len, std::uint32_t flags) {
  // CompressionParams holds just 16 bits of counter_hi, so the state is built with 0 there and
  // v[13] is then set from the full 32-bit argument. The initializer follows the field order:
  // counter_lo, block_len, flags, counter_hi.
  Blake3Words v = blake3_initial_state(cv, CompressionParams{counter_lo, block_len, flags, 0});
  v[13] = counter_hi;
  Blake3Words m = block;
  for (int round = 0; round < blake3_rounds; ++round) {
    // Permuting before rounds 1 to 6, not after each round, leaves round 0 with the block's own
    // order and makes six permutations in all.
    if (round != 0) m = blake3_permute(m);
    for (int layer = 0; layer < blake3_quarter_layers; ++layer) blake3_quarter_layer(v, m, layer);
  }
  Blake3Words out{};
  for (std::size_t i = 0; i < 8; ++i) {
    out[i] = v[i] ^ v[i + 8];
    // The chaining value is mixed into the upper half alone, so the first eight words, which
    // blake3_compress_cv keeps, depend on the final state only.
    out[i + 8] = v[i + 8] ^ cv[i];
  }
  return out;
}

Blake3Cv blake3_compress_cv(const Blake3Cv& cv, const Blake3Words& block, const CompressionParams& params) {
  const Blake3Words out =
      blake3_compress(cv, block, params.counter_lo, params.counter_hi, params.block_len, params.flags);
  Blake3Cv next{};
  for (std::size_t i = 0; i < 8; ++i) next[i] = out[i];
  return next;
}

}  // namespace gq::aipow_zk::chips
