#pragma once
// The layout of the composite AI-PoW trace: 2478 main columns, 22 program (preprocessed) columns
// and 60 public values.
//
// Every row of the trace is, by turns, a range-table row, a BLAKE3 compression row, a key-pin row,
// a matrix-product row, a fold row, a tile row or a row of the jackpot-hash block; each chip owns
// a fixed segment of columns, and which chips are live on a row is decided by the control word
// (column 11) and the other program columns, which the AIR pins to the program row by row.
//
// Constants below are absolute main-column indices (`col::`) and public-value indices (`pv::`).
// A segment is named by its first column; its length is in the comment or a `_count` constant.
// Signed values are stored as their field images (x, or p + x when x < 0); 32-bit words as their
// unsigned value; bit cells least significant first.

#include <array>
#include <cstddef>

namespace gq::aipow_zk {

inline constexpr std::size_t composite_width = 2478;
inline constexpr std::size_t program_width = 22;
inline constexpr std::size_t public_values_count = 60;
// The smallest trace height: the 13-bit range table needs every value 0..8191 on its own row.
inline constexpr std::size_t min_trace_height = 8192;
// At most this many stripes take the sub-block-major layout (`fold_mode`).
inline constexpr std::size_t stripe_max = 64;
// Ids are two 13-bit limbs, so an id has 26 bits.
inline constexpr std::size_t bits_per_limb = 13;
// A matrix-product row holds a tile_h x tile_h output tile.
inline constexpr std::size_t tile_h = 2;
inline constexpr std::size_t flag_count = 21;

namespace col {

// Range tables and their multiplicities (the providing sides of the byte and range lookups).
inline constexpr std::size_t u8_table = 0;    // 0..255, "urange8"
inline constexpr std::size_t u8_mult = 1;
inline constexpr std::size_t u13_table = 2;   // 0..8191, "urange13"
inline constexpr std::size_t u13_mult = 3;
inline constexpr std::size_t i7_table = 4;    // -64..64, "irange7p1"
inline constexpr std::size_t i7_mult = 5;
inline constexpr std::size_t i8_table = 6;    // -128..127, "irange8"
inline constexpr std::size_t i8_mult = 7;
inline constexpr std::size_t pair_value = 8;  // 256 s + (s mod 256), s = -128..127, "i8u8"
inline constexpr std::size_t pair_sign = 9;   // 0 while s < 0, 1 from s = 0
inline constexpr std::size_t pair_mult = 10;

// Control word (program column 0) and the 21 flags; flag i sits in column `flags + i`.
inline constexpr std::size_t control_word = 11;
inline constexpr std::size_t flags = 12;
constexpr std::size_t flag(std::size_t i) { return flags + i; }

// Input bytes of a BLAKE3 block row and their noise.
inline constexpr std::size_t input_lanes = 33;     // 64 signed lanes, -64..64
inline constexpr std::size_t u8_lanes = 97;        // 64 unsigned twins, x mod 256
inline constexpr std::size_t program_noise = 161;  // 8 packed noise words (program columns 1..8)
inline constexpr std::size_t noise_lanes = 169;    // 64 signed noise lanes, -64..64
inline constexpr std::size_t noised_words = 233;   // 16 words: sum 256^t (x + e)
inline constexpr std::size_t noised_packed_mult = 249;  // 8 provider multiplicities

// Ids.
inline constexpr std::size_t control_arg = 257;  // the row id, 26 bits
inline constexpr std::size_t arg_lo = 258;
inline constexpr std::size_t arg_hi = 259;
inline constexpr std::size_t pack_ab_id = 260;  // a_id + 2^26 b_id (program column 10)
inline constexpr std::size_t a_id_lo = 261;
inline constexpr std::size_t a_id_hi = 262;
inline constexpr std::size_t b_id_lo = 263;
inline constexpr std::size_t b_id_hi = 264;
inline constexpr std::size_t a_ids = 265;  // 4 "noised_packed" ids of the A words (program 11..14)
inline constexpr std::size_t b_ids = 269;  // 4 ids of the B words (program 15..18)
inline constexpr std::size_t row_index = 273;  // program column 19

// Matrix-product operands and running sums.
inline constexpr std::size_t a_packed = 274;  // 8 words
inline constexpr std::size_t a_lanes = 282;   // 2 x 16 signed bytes (sub-row 0, then 1)
inline constexpr std::size_t b_packed = 314;  // 8 words
inline constexpr std::size_t b_lanes = 322;   // 2 x 16 signed bytes (sub-column 0, then 1)
inline constexpr std::size_t cumsum = 354;    // 4 running 2 x 2 dot sums
inline constexpr std::size_t reserved_a = 358;  // 4 columns, always zero

// Jackpot words and the jackpot chip's bit cells.
inline constexpr std::size_t jackpot_words = 362;  // 16 words
inline constexpr std::size_t jackpot_bits = 378;   // 32 cells
inline constexpr std::size_t reserved_b = 410;     // 24 columns, always zero

// BLAKE3 compression rows.
inline constexpr std::size_t blake3_param = 434;  // parameter word or CV source row (program 9)
inline constexpr std::size_t cv_in = 435;         // 8 words
inline constexpr std::size_t message = 443;       // 16 words
inline constexpr std::size_t cv_in_copy = 459;    // 8 words, written and never constrained
inline constexpr std::size_t snapshots = 467;     // 4 snapshots of blake3_snapshot_width cells
inline constexpr std::size_t blake3_snapshot_width = 264;
constexpr std::size_t snapshot(std::size_t i) { return snapshots + blake3_snapshot_width * i; }
inline constexpr std::size_t cv_out = 1523;  // 8 words

inline constexpr std::size_t jackpot_chip = 1531;     // 48 columns
inline constexpr std::size_t cv_routing_mult = 1579;  // "cv_routing" provider multiplicity

// Fold chip.
inline constexpr std::size_t fold_row_flag = 1580;   // control bit 47
inline constexpr std::size_t fold_slot_sel = 1581;   // 16, one-hot (control bits 48..51)
inline constexpr std::size_t fold_word = 1597;
inline constexpr std::size_t fold_word_bits = 1598;  // 32
inline constexpr std::size_t fold_state = 1630;      // 16 words
inline constexpr std::size_t fold_chip = 1646;       // 33 columns: bits of the updated slot, new value

// Stripe XOR chip.
inline constexpr std::size_t stripe_active = 1679;  // bit 0 of program column 20
inline constexpr std::size_t stripe_sel = 1680;     // 64, one-hot (bits 1..6 of program column 20)
inline constexpr std::size_t stripe_xor_a = 1744;   // 4 columns
inline constexpr std::size_t stripe_acc = 1748;     // 64 stripe values
inline constexpr std::size_t stripe_xor_b = 1812;   // 33 columns
inline constexpr std::size_t fold_lane_sel = 1845;  // 64, one-hot fold index (control bits 52..57)
inline constexpr std::size_t msg_slot = 1909;       // 8, one-hot group index (control bits 58..60)
inline constexpr std::size_t stripe_clear = 1917;   // control bit 61

// Tile accumulation and reduction chips.
inline constexpr std::size_t accum_active = 1918;   // bit 0 of program column 21
inline constexpr std::size_t accum_first = 1919;    // bit 1
inline constexpr std::size_t group_sel = 1920;      // 64, one-hot tile slot (bits 2..7)
inline constexpr std::size_t accum_prod = 1984;     // 4 tile dot products
inline constexpr std::size_t tile_acc = 1988;       // 64 groups of 4 accumulators
inline constexpr std::size_t reduce_active = 2244;  // bit 8
inline constexpr std::size_t reduce_start = 2245;   // bit 9
inline constexpr std::size_t reduce_word = 2246;    // 4: the selected group of the next row
inline constexpr std::size_t tile_reduce = 2250;    // 226 columns of the tile-reduce chip
inline constexpr std::size_t xor_out = 2411;        // the tile-reduce output word

// Packed chip selectors (program columns 20 and 21).
inline constexpr std::size_t stripe_selector = 2476;
inline constexpr std::size_t tile_selector = 2477;

}  // namespace col

// Public values: the statement of the proof.
namespace pv {
inline constexpr std::size_t cumsum = 0;            // 4 signed sums
inline constexpr std::size_t jackpot = 4;           // 16 words
inline constexpr std::size_t hash_a = 20;           // 8 words
inline constexpr std::size_t hash_b = 28;           // 8 words
inline constexpr std::size_t job_key = 36;          // 8 words
inline constexpr std::size_t commitment_hash = 44;  // 8 words
inline constexpr std::size_t hash_jackpot = 52;     // 8 words
}  // namespace pv

// Program column l pins main column program_columns[l] on every row.
inline constexpr std::array<std::size_t, program_width> program_columns = {
    col::control_word, 161, 162, 163, 164, 165, 166, 167, 168, col::blake3_param, col::pack_ab_id,
    265, 266, 267, 268, 269, 270, 271, 272, col::row_index, col::stripe_selector, col::tile_selector};

// Program columns by content.
namespace prog {
inline constexpr std::size_t control_word = 0;
inline constexpr std::size_t noise = 1;  // 8 columns
inline constexpr std::size_t blake3_param = 9;
inline constexpr std::size_t pack_ab_id = 10;
inline constexpr std::size_t a_ids = 11;  // 4 columns
inline constexpr std::size_t b_ids = 15;  // 4 columns
inline constexpr std::size_t row_index = 19;
inline constexpr std::size_t stripe_selector = 20;
inline constexpr std::size_t tile_selector = 21;
}  // namespace prog

}  // namespace gq::aipow_zk
