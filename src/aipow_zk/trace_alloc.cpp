/*
 * Creates the composite trace with its lookup-table columns and row index in place, and supplies
 * the small cell writers that later stages use to fill rows. Allocation validates the height, then
 * fills disjoint row ranges in parallel, so the tasks need no locking.
 */
#include "aipow_zk/trace_alloc.h"

#include <algorithm>

#include "aipow_zk/composite_layout.h"
#include "platform/check_format.h"
#include "platform/pool.h"

namespace gq::aipow_zk {

using field::Goldilocks;

Trace alloc_composite_trace(std::uint64_t height) {
  // Zero needs its own test because 0 & (0 - 1) is 0 as well; 96 fails since 96 & 95 is 64.
  if (height == 0 || (height & (height - 1)) != 0)
    platform::invariant_failed("trace length must be a power of 2");
  if (height < min_trace_height)
    platform::invariant_failed("trace length {} below MIN_STARK_LEN = {}", height, min_trace_height);
  // One parallel pass writes every cell once: the zeros and the table cells of each row. Tasks take
  // at least 256 rows (about 5 MB), so that two workers rarely fault the same huge page at once.
  field::FieldVector<Goldilocks> values(height * composite_width);
  Goldilocks* data = values.data();
  platform::parallel_for_ranges(0, height, 256, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      Goldilocks* row = data + i * composite_width;
      // The zero fill must precede the table cells, or it would erase them.
      std::fill(row, row + composite_width, Goldilocks::zero());
      const auto s = static_cast<std::int64_t>(std::min<std::size_t>(i, 255)) - 128;
      row[col::u8_table] = Goldilocks(std::min<std::uint64_t>(i, 255));
      row[col::u13_table] = Goldilocks(std::min<std::uint64_t>(i, 8191));
      row[col::i7_table] =
          Goldilocks::from_i64(static_cast<std::int64_t>(std::min<std::size_t>(i, 128)) - 64);
      row[col::i8_table] = Goldilocks::from_i64(s);
      // Row 0 has s = -128 and stores -32768 + 128 = -32640; row 127 has s = -1 and stores -256 +
      // 255 = -1. From row 255 on the value stays 32639.
      row[col::pair_value] = Goldilocks::from_i64(256 * s + (s & 0xFF));
      row[col::pair_sign] = Goldilocks(std::uint64_t{i >= 128});
      row[col::row_index] = Goldilocks(i);
    }
  });
  return Trace(std::move(values), composite_width);
}

// The row must hold at least col + words.size() cells; there is no bounds check here, nor in the
// two writers below.
void write_words(std::span<Goldilocks> row, std::size_t col, std::span<const std::uint32_t> words) {
  for (std::size_t i = 0; i < words.size(); ++i) row[col + i] = Goldilocks(std::uint64_t{words[i]});
}

void write_bits(std::span<Goldilocks> row, std::size_t col, std::uint32_t word) {
  for (std::size_t b = 0; b < 32; ++b) row[col + b] = Goldilocks(std::uint64_t{(word >> b) & 1});
}

void write_signed(std::span<Goldilocks> row, std::size_t col, std::span<const std::int32_t> values) {
  for (std::size_t i = 0; i < values.size(); ++i) row[col + i] = Goldilocks::from_i64(values[i]);
}

}  // namespace gq::aipow_zk
