#pragma once
// BLAKE3 compressions as trace rows.
//
// One compression takes 8 consecutive rows. Row r (0..6) holds the state at the start of round r
// and after each of the round's first three quarter-layers (four snapshots of 264 cells at
// col::snapshot(0..3)); the fourth quarter-layer leads to the next row's first snapshot. Row 7
// holds the final state (before the output XOR) in its first snapshot and, in its second, the
// final words 0..3 twice and 8..11 twice, so that the bits of all sixteen final words stand on the
// row that binds the output. Every row carries the message in the order its round consumes it (row
// 7 repeats round 7's), the chaining value in (twice), and in column 434 the parameter word (on row
// 1 of a routed compression the row whose output chaining value is this one's input instead).
//
// A snapshot (`write_blake3_state_columns`) keeps the words that the G function updates by
// addition whole (v0..v3 at offsets 0..3, v8..v11 at 132..135) and the words it updates by XOR and
// rotation as 32 bit cells each (v4..v7 from offset 4, v12..v15 from offset 136).

#include <cstdint>
#include <optional>
#include <span>

#include "aipow_zk/chips/blake3_compression.h"
#include "aipow_zk/control_flags.h"
#include "aipow_zk/trace_alloc.h"
#include "field/goldilocks.h"

namespace gq::aipow_zk {

// The one-block keyed hash of the jackpot message: counter 0, block length 64, flags CHUNK_START |
// CHUNK_END | ROOT | KEYED_HASH (27).
chips::CompressionParams jackpot_block_params();

// Lays one 16-word state into the 264 cells of `row` from column `first_col`.
void write_blake3_state_columns(std::span<field::Goldilocks> row, std::size_t first_col,
                                const chips::Blake3Words& state);

struct CompressionRowsSpec {
  std::uint64_t row_start = 0;
  chips::Blake3Words block{};
  chips::Blake3Cv cv_in{};
  chips::CompressionParams params{};
  // A flag set on the last row besides compression_end (hash_a_out, hash_b_out, jackpot_out).
  std::optional<Flag> extra_flag;
  // The row whose output chaining value is cv_in: the compression consumes "cv_routing".
  std::optional<std::uint64_t> cv_source_row;
  // The chaining value in is the job key: flag keyed_by_job_key on the first row.
  bool keyed_input = false;
};

// Writes rows row_start .. row_start + 7 and returns the chaining value out. Stops with "BLAKE3
// block needs 8 rows; row_start={}, height={}" when the rows do not fit.
chips::Blake3Cv write_blake3_compression_rows(Trace& trace, const CompressionRowsSpec& spec);

}  // namespace gq::aipow_zk
