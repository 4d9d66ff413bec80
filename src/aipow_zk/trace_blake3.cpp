/*
 * Lays one BLAKE3 compression out over eight consecutive trace rows: seven rounds, then an output
 * row. Each round row records the state before the round and after its first three quarter layers;
 * the state after the round appears as the next row's first snapshot. The chaining value is
 * written on the output row and also returned, so a caller can feed it to a later compression.
 */
#include "aipow_zk/trace_blake3.h"

#include "aipow_zk/composite_layout.h"
#include "platform/check_format.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;

}  // namespace

// Chunk start, chunk end and root are set together because the whole message is one block, so a
// single keyed compression gives the hash.
chips::CompressionParams jackpot_block_params() {
  return chips::CompressionParams{
      0, 64,
      chips::blake3_chunk_start | chips::blake3_chunk_end | chips::blake3_root | chips::blake3_keyed_hash, 0};
}

void write_blake3_state_columns(std::span<Goldilocks> row, std::size_t first_col,
                                const chips::Blake3Words& v) {
  GQ_CHECK(first_col + col::blake3_snapshot_width <= row.size(), "BLAKE3 snapshot past the end of the row");
  // Words 0..3 and 8..11 whole, words 4..7 and 12..15 as bits: two halves of 132 cells.
  for (std::size_t half = 0; half < 2; ++half) {
    // Each half takes 4 whole words plus 4 * 32 bit cells, 132 in all, so words 8..15 start at
    // first_col + 132.
    const std::size_t base = first_col + 132 * half;
    for (std::size_t i = 0; i < 4; ++i) {
      row[base + i] = Goldilocks(std::uint64_t{v[8 * half + i]});
      write_bits(row, base + 4 + 32 * i, v[8 * half + 4 + i]);
    }
  }
}

chips::Blake3Cv write_blake3_compression_rows(Trace& trace, const CompressionRowsSpec& spec) {
  const std::uint64_t height = trace.height();
  // The first test keeps the unsigned subtraction from wrapping. At height 16, row_start 8 fits
  // and 9 stops.
  if (spec.row_start > height || height - spec.row_start < 8)
    platform::invariant_failed("BLAKE3 block needs 8 rows; row_start={}, height={}", spec.row_start, height);
  const std::uint64_t param_word = chips::parameter_word(spec.params);
  chips::Blake3Words v = chips::blake3_initial_state(spec.cv_in, spec.params);
  chips::Blake3Words m = spec.block;
  for (std::uint64_t r = 0; r < 8; ++r) {
    auto row = trace.row_mut(spec.row_start + r);
    // Round 0 uses the block as given and rounds 1..6 permute it once each; the output row repeats
    // the last round's words.
    if (r > 0 && r < 7) m = chips::blake3_permute(m);
    write_words(row, col::message, m);
    write_words(row, col::cv_in, spec.cv_in);
    write_words(row, col::cv_in_copy, spec.cv_in);
    row[col::blake3_param] = Goldilocks(param_word);
    write_blake3_state_columns(row, col::snapshot(0), v);
    ControlFlags flags;
    if (r < 7) {
      for (int layer = 0; layer < chips::blake3_quarter_layers; ++layer) {
        chips::blake3_quarter_layer(v, m, layer);
        if (layer < 3) write_blake3_state_columns(row, col::snapshot(layer + 1), v);
      }
      if (r == 0) {
        flags.set(Flag::CompressionStart);
        if (spec.keyed_input) flags.set(Flag::KeyedByJobKey);
      }
      if (r == 1 && spec.cv_source_row) {
        flags.set(Flag::CvRouted);
        // This replaces the parameter word written above, so a routed compression has the source
        // row number in that column on row 1.
        row[col::blake3_param] = Goldilocks(*spec.cv_source_row);
      }
    } else {
      chips::Blake3Words finals{};
      // Words 0..3 and 8..11 are repeated in the slots stored as bits. Snapshot 0 already has the
      // other eight words as bits, so this row holds all sixteen in bit form for the XOR below.
      for (std::size_t i = 0; i < 4; ++i) {
        finals[i] = finals[4 + i] = v[i];
        finals[8 + i] = finals[12 + i] = v[8 + i];
      }
      write_blake3_state_columns(row, col::snapshot(1), finals);
      for (std::size_t i = 0; i < 8; ++i) row[col::cv_out + i] = Goldilocks(std::uint64_t{v[i] ^ v[i + 8]});
      flags.set(Flag::CompressionEnd);
      if (spec.extra_flag) flags.set(*spec.extra_flag);
    }
    write_control_columns(flags, 0, row);
  }
  chips::Blake3Cv out{};
  for (std::size_t i = 0; i < 8; ++i) out[i] = v[i] ^ v[i + 8];
  return out;
}

}  // namespace gq::aipow_zk
