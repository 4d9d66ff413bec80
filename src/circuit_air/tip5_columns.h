#pragma once
// The column layout of the Tip5 permutation table.
//
// Rows: 0 .. 255 the byte table (row i stands for byte i and T[i]); then five rows per
// permutation, one per round (round r of permutation k on row 256 + 5k + r; round 4 is the last
// row and carries the permutation's bus data); then zero rows up to a power of two, at least
// 5n + 256.
//
// Main trace, 118 columns (state_in enters the round, out leaves it):
//   0          mult        byte-table row i: the number of byte lookups of byte i; else 0
//   1 .. 16    in          the permutation's input, on all five rows
//   17 .. 32   state_in    round 0: in; round r > 0: the previous row's out
//   33+16l+j   byte        byte j (little-endian) of lane l's canonical value, l < 4, j < 8
//   41+16l+j   sbox_byte   T[byte]
//   97 + l     inv         1 / (upper half of lane l - (2^32 - 1)), or 0 when that half is 2^32 - 1
//   101 .. 116 out         the state after the round: S-boxes, MDS, round constants
//   117        bit         the Merkle-path bit on a permutation's last row; else 0
// Preprocessed trace, 75 columns:
//   0 is_table, 1 table_in, 2 table_out, 3 is_perm, 4 + r round_sel[r] (the companion matrix of
//   the trace generator), then on a permutation's last row only: 9 + e in_ctl, 25 + e in_index,
//   41 + e out_index, 57 + e out_ctl (the bus multiplicity of output e), 73 bit_ctl,
//   74 bit_index. Indices are bus indices (witness index times D).

#include <cstddef>

#include "hash/tip5_constants.h"

namespace gq::circuit_air::tip5 {

inline constexpr std::size_t state_width = hash::tip5_state_width;
inline constexpr std::size_t rounds = hash::tip5_rounds;
inline constexpr std::size_t split_lanes = hash::tip5_lookup_lanes;
inline constexpr std::size_t byte_table_rows = 256;
inline constexpr std::size_t rows_per_permutation = rounds;

inline constexpr std::size_t main_width = 118;
inline constexpr std::size_t generated_main_width = 117;
inline constexpr std::size_t companion_width = 9;
inline constexpr std::size_t preprocessed_width = 75;

namespace col {
inline constexpr std::size_t mult = 0;
inline constexpr std::size_t in = 1;
inline constexpr std::size_t state_in = 17;
constexpr std::size_t byte(std::size_t lane, std::size_t j) { return 33 + 16 * lane + j; }
constexpr std::size_t sbox_byte(std::size_t lane, std::size_t j) { return 41 + 16 * lane + j; }
inline constexpr std::size_t inv = 97;
inline constexpr std::size_t out = 101;
inline constexpr std::size_t bit = 117;
}  // namespace col

namespace pcol {
inline constexpr std::size_t is_table = 0;
inline constexpr std::size_t table_in = 1;
inline constexpr std::size_t table_out = 2;
inline constexpr std::size_t is_perm = 3;
inline constexpr std::size_t round_sel = 4;
inline constexpr std::size_t in_ctl = 9;
inline constexpr std::size_t in_index = 25;
inline constexpr std::size_t out_index = 41;
inline constexpr std::size_t out_ctl = 57;
inline constexpr std::size_t bit_ctl = 73;
inline constexpr std::size_t bit_index = 74;
}  // namespace pcol

// The smallest power of two at least 5n + 256.
std::size_t trace_height(std::size_t permutations);
// The row of round r of permutation k.
constexpr std::size_t round_row(std::size_t k, std::size_t r) { return byte_table_rows + rows_per_permutation * k + r; }
constexpr std::size_t last_row(std::size_t k) { return round_row(k, rounds - 1); }

}  // namespace gq::circuit_air::tip5
