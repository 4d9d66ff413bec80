/*
 * Cuts the noised operands of the matrix product into 8-byte groups and writes such groups into
 * trace rows. For each pair of tile rows, pair of tile columns, stripe and chunk, up to 16 bytes
 * from each of the four lines are gathered in a 64-byte buffer, whose A half and B half then
 * become four records each. The row writer is independent of that walk: it takes matrix bytes and
 * noise separately and returns their noised words.
 */
#include "aipow_zk/schedule_records.h"

#include <algorithm>

#include "aipow_zk/composite_layout.h"
#include "aipow_zk/control_flags.h"
#include "aipow_zk/trace_input.h"
#include "aipow_zk/trace_work.h"
#include "platform/check_format.h"

namespace gq::aipow_zk {

void push_schedule_record(std::size_t count, std::span<const std::int8_t, 32> bytes, bool is_a,
                          std::uint32_t first_row, std::uint32_t first_column, std::uint32_t valid_len,
                          std::vector<ScheduleRecord>& out) {
  GQ_CHECK(count <= 4, "a pair of 16-byte rows holds four records");
  for (std::size_t q = 0; q < count; ++q) {
    ScheduleRecord rec;
    const auto half = static_cast<std::uint32_t>(8 * (q % 2));
    for (std::uint32_t t = 0; t < 8; ++t) {
      // Record 3 covers bytes 24..31 of the second row, so half is 8. With valid_len 12 its lanes
      // 0..3 are present and 4..7 stay empty, yet all eight values are copied, so the caller must
      // have zeroed the bytes past valid_len.
      if (half + t < valid_len)
        rec.lanes[t] = ScheduleLane{first_row + static_cast<std::uint32_t>(q / 2), first_column + half + t};
      rec.values[t] = bytes[8 * q + t];
    }
    rec.is_a = is_a;
    out.push_back(rec);
  }
}

std::vector<ScheduleRecord> build_schedule_records(std::span<const std::int8_t> a_prime,
                                                   std::span<const std::int8_t> b_prime, std::uint32_t h,
                                                   std::uint32_t w, std::uint32_t stripe_len,
                                                   std::uint32_t stripes) {
  // The division truncates, so the check below catches a remainder: 10 bytes with h = 4 give k =
  // 2, and 8 differs from 10. With h = 0 both inputs must be empty.
  const std::uint64_t k = h == 0 ? 0 : a_prime.size() / h;
  if (a_prime.size() != std::uint64_t{h} * k)
    platform::sizes_differ(a_prime.size(), std::uint64_t{h} * k, "a_prime_rows must be h*k");
  if (b_prime.size() != k * w) platform::sizes_differ(b_prime.size(), k * w, "b_prime_cols must be w*k");
  std::vector<ScheduleRecord> out;
  if (h / 2 == 0 || w / 2 == 0 || stripes == 0) return out;
  const auto chunks = static_cast<std::uint32_t>(chunks_per_stripe(stripe_len));
  for (std::uint32_t a = 0; a < h / 2; ++a)
    for (std::uint32_t b = 0; b < w / 2; ++b)
      for (std::uint32_t s = 0; s < stripes; ++s)
        for (std::uint32_t c = 0; c < chunks; ++c) {
          // Only the last chunk of a stripe can be short: stripe_len 40 leaves 8 bytes for chunk
          // 2. The subtraction is unsigned and relies on 16 * c not exceeding stripe_len.
          const std::uint32_t len = std::min<std::uint32_t>(16, stripe_len - 16 * c);
          const std::uint32_t o = s * stripe_len + 16 * c;
          // A fresh zeroed buffer per chunk keeps the bytes past len at 0, which the records copy
          // as the values of their absent lanes.
          std::array<std::int8_t, 64> buffer{};
          const auto line = [&](std::span<const std::int8_t> m, std::uint32_t index, std::size_t at) {
            std::copy_n(m.begin() + std::uint64_t{index} * k + o, len, buffer.begin() + at);
          };
          line(a_prime, 2 * a, 0);
          line(a_prime, 2 * a + 1, 16);
          // B is stored column by column, so the same index * k + o addressing reads a tile column
          // here.
          line(b_prime, 2 * b, 32);
          line(b_prime, 2 * b + 1, 48);
          push_schedule_record(4, std::span<const std::int8_t, 32>(buffer.data(), 32), true, 2 * a, o, len,
                               out);
          push_schedule_record(4, std::span<const std::int8_t, 32>(buffer.data() + 32, 32), false, 2 * b, o,
                               len, out);
        }
  return out;
}

std::array<std::int64_t, 2> write_noised_packed_row(Trace& trace, std::uint64_t row,
                                                    std::span<const std::int8_t, 8> x,
                                                    std::span<const std::int8_t, 8> e, std::uint32_t id,
                                                    bool byte_lanes) {
  if (row >= trace.height())
    platform::invariant_failed("row_idx {} out of bounds (height = {})", row, trace.height());
  auto cells = trace.row_mut(row);
  write_input_lanes(cells, x, e);
  write_control_columns(byte_lanes ? ControlFlags{Flag::ByteLanes} : ControlFlags{}, id, cells);
  // Adding after packing means that no single byte sum, such as 100 + 60, has to fit an int8.
  return {signed_word_le(x.subspan<0, 4>()) + signed_word_le(e.subspan<0, 4>()),
          signed_word_le(x.subspan<4, 4>()) + signed_word_le(e.subspan<4, 4>())};
}

}  // namespace gq::aipow_zk
