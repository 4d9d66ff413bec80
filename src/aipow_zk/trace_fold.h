#pragma once
// The short sections that tie the work to the public values: the key-pin rows, the input
// absorption (fold chain) and the jackpot-hash block.
//
// The fold state is 16 words, zero at the start; folding word i updates one slot:
// state[i mod 16] = word XOR rotl(state[i mod 16], 13). After the last stripe's word the state is
// the jackpot message, which the jackpot-hash block hashes under the commitment hash in the
// trace's last 8 rows.

#include <array>
#include <cstdint>
#include <span>

#include "aipow_zk/chips/blake3_compression.h"
#include "aipow_zk/trace_alloc.h"

namespace gq::aipow_zk {

using FoldState = std::array<std::uint32_t, 16>;

// The fold-chip cells of one absorption step on `row`: the fold-active bit, the slot and lane
// one-hots, the word and its bits, the state before, the bits of the slot's old word and its new
// value. Updates `state`. The control word is the caller's.
void write_fold_cells(std::span<field::Goldilocks> row, FoldState& state, unsigned slot, unsigned lane,
                      std::uint32_t word);

// Key-pin row: the 8 key words in the chaining value in (c435..442) and flag job_key_pin (kind 0)
// or commitment_pin (kind 1). Stops with "key-pin row_idx {} out of bounds (height {})".
enum class KeyPin : std::uint8_t { JobKey = 0, CommitmentHash = 1 };
void write_key_pin_row(Trace& trace, std::uint64_t row, KeyPin kind, const chips::Blake3Cv& key);

// The fold chain of 1..64 words from `row_start` (word i on row row_start + i, lane i, slot
// i mod 16), then the final state on every later row; returns the final state. Stops with "fold
// chain ({}) must fit before the last row: row_start={}, height={}" or "fold chain length {} exceeds
// STRIPE_MAX={} (per-stripe lanes); needs segmentation".
FoldState write_input_absorption_rows(Trace& trace, std::uint64_t row_start,
                                      std::span<const std::uint32_t> words);

// The jackpot-hash block in the last 8 rows: one keyed compression (flags 27) of the message under
// the key, flags compression_start + message_from_fold on its first row and compression_end +
// jackpot_out on the last, where the message words and the jackpot chip's cells also stand.
// Returns the jackpot hash. `row_start` must be height - 8 (an equality assertion).
chips::Blake3Cv write_jackpot_hash_block(Trace& trace, std::uint64_t row_start, const FoldState& message,
                                         const chips::Blake3Cv& key);

}  // namespace gq::aipow_zk
