/*
 * Lays down the trace rows that turn the stripe words into the jackpot hash.
 * write_input_absorption_rows folds one word per row through write_fold_cells, which updates the
 * caller's state in place, and then repeats the finished state on the rows below.
 * write_jackpot_hash_block takes that finished state as its message, so it has to run once folding
 * is done. The key-pin rows stand outside this chain and just place a key with its flag.
 */
#include "aipow_zk/trace_fold.h"

#include <bit>

#include "aipow_zk/composite_layout.h"
#include "aipow_zk/control_flags.h"
#include "aipow_zk/trace_blake3.h"
#include "platform/check_format.h"

namespace gq::aipow_zk {

using field::Goldilocks;

void write_fold_cells(std::span<Goldilocks> row, FoldState& state, unsigned slot, unsigned lane,
                      std::uint32_t word) {
  row[col::fold_row_flag] = Goldilocks::one();
  row[col::fold_slot_sel + slot] = Goldilocks::one();
  row[col::fold_lane_sel + lane] = Goldilocks::one();
  row[col::fold_word] = Goldilocks(std::uint64_t{word});
  write_bits(row, col::fold_word_bits, word);
  // The state and the slot's bits go into the row before the update two lines down, because the
  // row has to show the old values; the cell after the 32 bits then takes the new one. With word 5
  // and an old slot value of 1, rotl(1, 13) is 8192 and the new value is 5 XOR 8192 = 8197.
  write_words(row, col::fold_state, state);
  write_bits(row, col::fold_chip, state[slot]);
  state[slot] = word ^ std::rotl(state[slot], 13);
  row[col::fold_chip + 32] = Goldilocks(std::uint64_t{state[slot]});
}

void write_key_pin_row(Trace& trace, std::uint64_t row, KeyPin kind, const chips::Blake3Cv& key) {
  if (row >= trace.height())
    platform::invariant_failed("key-pin row_idx {} out of bounds (height {})", row, trace.height());
  auto cells = trace.row_mut(row);
  write_words(cells, col::cv_in, key);
  write_control_columns(ControlFlags{kind == KeyPin::JobKey ? Flag::JobKeyPin : Flag::CommitmentPin}, 0,
                        cells);
}

FoldState write_input_absorption_rows(Trace& trace, std::uint64_t row_start,
                                      std::span<const std::uint32_t> words) {
  const std::uint64_t n = words.size(), height = trace.height();
  // The chain must leave at least one row below it to hold the final state. At height 16 and
  // row_start 10, five words end on row 14 and pass, while six would reach row 15 and stop.
  if (n == 0 || row_start + n >= height)
    platform::invariant_failed("fold chain ({}) must fit before the last row: row_start={}, height={}", n,
                               row_start, height);
  // The lane is the word's own index and selects a cell of the lane one-hot, so the length may not
  // exceed the number of lanes.
  if (n > stripe_max)
    platform::invariant_failed(
        "fold chain length {} exceeds STRIPE_MAX={} (per-stripe lanes); needs segmentation", n, stripe_max);
  FoldState state{};
  for (std::uint64_t i = 0; i < n; ++i) {
    auto cells = trace.row_mut(row_start + i);
    // Slots wrap after 16 words but lanes do not: word 17 goes to slot 1, lane 17.
    const auto slot = static_cast<unsigned>(i % 16), lane = static_cast<unsigned>(i);
    write_control_columns({}, 0, cells);
    cells[col::control_word] = Goldilocks(pack_control_word({}, 0, true, slot, lane, 0, false));
    write_fold_cells(cells, state, slot, lane, words[i]);
  }
  // Runs to the very end of the trace, so the final 8 rows carry the finished state too, beside
  // the compression that consumes it.
  for (std::uint64_t row = row_start + n; row < height; ++row)
    write_words(trace.row_mut(row), col::fold_state, state);
  return state;
}

chips::Blake3Cv write_jackpot_hash_block(Trace& trace, std::uint64_t row_start, const FoldState& message,
                                         const chips::Blake3Cv& key) {
  if (row_start + 8 != trace.height())
    platform::sizes_differ(row_start + 8, trace.height(),
                           "jackpot-hash block must be the final 8 rows (row_start = height-8)");
  CompressionRowsSpec spec;
  spec.row_start = row_start;
  spec.block = message;
  spec.cv_in = key;
  spec.params = jackpot_block_params();
  spec.extra_flag = Flag::JackpotOut;
  const chips::Blake3Cv hash = write_blake3_compression_rows(trace, spec);
  // Comes after the compression writer so that this pair of flags is what stands on the first row.
  write_control_columns(ControlFlags{Flag::CompressionStart, Flag::MessageFromFold}, 0,
                        trace.row_mut(row_start));
  auto last = trace.row_mut(row_start + 7);
  write_words(last, col::jackpot_words, message);
  write_bits(last, col::jackpot_bits, message[0]);
  // The jackpot chip's selector picks word 0; its input bits (c1531..1562) stay zero.
  last[col::jackpot_chip + 32] = Goldilocks::one();
  return hash;
}

}  // namespace gq::aipow_zk
