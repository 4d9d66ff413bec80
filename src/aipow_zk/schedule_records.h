#pragma once
// The useful-work schedule: every 8-byte group of noised operand bytes the matrix-product rows
// use, in the order of the sub-block-major product, and the noised-packed rows that store them.
//
// Without co-location (a noise rank that is no multiple of 16) the opening rows carry no noised
// bytes, so each group is written once more on a noised-packed row of its own: the eight matrix
// bytes, their noise, the base-129 packed noise, the two noised words and the group's
// noised_packed id as the row's argument. The "noised_packed" lookup then finds the operands of
// every matrix-product row there. With co-location no such row is written.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "aipow_zk/trace_alloc.h"

namespace gq::aipow_zk {

// One lane of a group: the tile row (A) or tile column (B) and the common index of the byte.
struct ScheduleLane {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  friend bool operator==(const ScheduleLane&, const ScheduleLane&) = default;
};

struct ScheduleRecord {
  std::array<std::optional<ScheduleLane>, 8> lanes;  // absent beyond the chunk's valid length
  std::array<std::int8_t, 8> values{};               // the noised bytes (0 for absent lanes)
  bool is_a = false;
  friend bool operator==(const ScheduleRecord&, const ScheduleRecord&) = default;
};

// Appends `count` (at most 4) records of the two 16-byte rows in `bytes`: record q holds bytes
// 8q .. 8q + 7, of tile row first_row + q / 2 from common index first_column + 8 (q mod 2), its
// lanes present below `valid_len`.
void push_schedule_record(std::size_t count, std::span<const std::int8_t, 32> bytes, bool is_a,
                          std::uint32_t first_row, std::uint32_t first_column, std::uint32_t valid_len,
                          std::vector<ScheduleRecord>& out);

// The records of the work: per A pair a, B pair b, stripe s and chunk c (in this order), the 4 A
// records of tile rows 2a, 2a + 1 and the 4 B records of tile columns 2b, 2b + 1 over the chunk.
// Equality assertions "a_prime_rows must be h*k" and "b_prime_cols must be w*k".
std::vector<ScheduleRecord> build_schedule_records(std::span<const std::int8_t> a_prime,
                                                   std::span<const std::int8_t> b_prime, std::uint32_t h,
                                                   std::uint32_t w, std::uint32_t stripe_len,
                                                   std::uint32_t stripes);

// One noised-packed row: 8 matrix bytes x and 8 noise bytes e, control flag byte_lanes as asked
// and the group id as argument. Returns the two noised words. Stops with "row_idx {} out of bounds
// (height = {})".
std::array<std::int64_t, 2> write_noised_packed_row(Trace& trace, std::uint64_t row,
                                                    std::span<const std::int8_t, 8> x,
                                                    std::span<const std::int8_t, 8> e, std::uint32_t id,
                                                    bool byte_lanes);

}  // namespace gq::aipow_zk
