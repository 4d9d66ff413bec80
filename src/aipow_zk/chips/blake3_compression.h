#pragma once
// The portable BLAKE3 compression function, split the way the BLAKE3 rows of the composite trace
// prove it.
//
// This is the one BLAKE3 core of the AI-PoW circuit: the keyed tree of the matrix openings, the
// trace writers and the chip's tests all compress through it, never through the BLAKE3 library,
// so the states the trace lays down are exactly the ones computed here. A compression starts from
// `blake3_initial_state` (chaining value, IV, counter, block length, flags) and runs seven rounds;
// each round is four quarter-layers, the unit a trace snapshot records:
//   layer 0: the first halves of the column applications G0..G3 (message words 0, 2, 4, 6),
//   layer 1: their second halves (words 1, 3, 5, 7),
//   layer 2: the first halves of the diagonal applications G4..G7 (words 8, 10, 12, 14),
//   layer 3: their second halves (words 9, 11, 13, 15).
// A first half is a += b + m; d = rotr(d ^ a, 16); c += d; b = rotr(b ^ c, 12); a second half the
// same with rotations 8 and 7. The four applications of one layer touch disjoint words, so running
// all first halves before all second halves gives the standard round. Between rounds the message
// is permuted by `blake3_msg_permutation`.
//
// Words are unsigned 32-bit values; byte strings are read as little-endian words.

#include <array>
#include <cstdint>
#include <span>

namespace gq::aipow_zk::chips {

using Blake3Cv = std::array<std::uint32_t, 8>;
// A 16-word compression state or a 16-word message block.
using Blake3Words = std::array<std::uint32_t, 16>;

inline constexpr Blake3Cv blake3_iv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                       0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
inline constexpr std::array<std::uint8_t, 16> blake3_msg_permutation = {2, 6,  3,  10, 7, 0,  4,  13,
                                                                        1, 11, 12, 5,  9, 14, 15, 8};
inline constexpr int blake3_rounds = 7;
inline constexpr int blake3_quarter_layers = 4;
// The state positions (a, b, c, d) of the eight G applications of a round: G0..G3 the columns,
// G4..G7 the diagonals. Half h of G g takes message word 2g + h.
inline constexpr std::array<std::array<std::uint8_t, 4>, 8> blake3_g_positions = {{
    {0, 4, 8, 12},
    {1, 5, 9, 13},
    {2, 6, 10, 14},
    {3, 7, 11, 15},
    {0, 5, 10, 15},
    {1, 6, 11, 12},
    {2, 7, 8, 13},
    {3, 4, 9, 14},
}};

// Domain flags.
inline constexpr std::uint32_t blake3_chunk_start = 1;
inline constexpr std::uint32_t blake3_chunk_end = 2;
inline constexpr std::uint32_t blake3_parent = 4;
inline constexpr std::uint32_t blake3_root = 8;
inline constexpr std::uint32_t blake3_keyed_hash = 16;

// The parameters of one compression: state words 12 (counter_lo), 13 (counter_hi, widened to 32
// bits), 14 (block_len) and 15 (flags). The counter is counter_lo + 2^32 counter_hi.
struct CompressionParams {
  std::uint32_t counter_lo = 0;
  std::uint32_t block_len = 0;
  std::uint32_t flags = 0;
  std::uint16_t counter_hi = 0;

  friend bool operator==(const CompressionParams&, const CompressionParams&) = default;
};

// The parameters packed into one field-sized cell, as the BLAKE3 chip reads them on a
// compression's first row: counter_lo + 2^32 counter_hi + 2^48 (flags mod 2^8) + 2^56 (block_len
// mod 2^7). Below 2^63, so a canonical Goldilocks value; injective for flags below 2^8 and block
// lengths below 2^7, the only ones the chip accepts.
std::uint64_t parameter_word(const CompressionParams& params);

// v[0..7] = cv, v[8..11] = IV[0..3], v[12..15] = counter_lo, counter_hi, block_len, flags.
Blake3Words blake3_initial_state(const Blake3Cv& cv, const CompressionParams& params);

// One quarter-layer (0..3, see above) of a round with the round's message order m. A layer
// outside 0..3 is an internal error.
void blake3_quarter_layer(Blake3Words& v, const Blake3Words& m, int layer);

// The next round's message order: out[i] = m[blake3_msg_permutation[i]].
Blake3Words blake3_permute(const Blake3Words& m);

// The 16 little-endian words of a 64-byte block.
Blake3Words blake3_block_from_bytes(std::span<const std::uint8_t, 64> bytes);
// Eight little-endian words of 32 bytes (a key or a chaining value), and back.
Blake3Cv blake3_cv_from_bytes(std::span<const std::uint8_t, 32> bytes);
std::array<std::uint8_t, 32> blake3_cv_to_bytes(const Blake3Cv& cv);

// The standard compression: seven rounds from the initial state; out[i] = v[i] ^ v[i + 8] and
// out[i + 8] = v[i + 8] ^ cv[i] for i < 8.
Blake3Words blake3_compress(const Blake3Cv& cv, const Blake3Words& block, std::uint32_t counter_lo,
                            std::uint32_t counter_hi, std::uint32_t block_len, std::uint32_t flags);

// The first eight output words of the compression: the new chaining value.
Blake3Cv blake3_compress_cv(const Blake3Cv& cv, const Blake3Words& block, const CompressionParams& params);

}  // namespace gq::aipow_zk::chips
