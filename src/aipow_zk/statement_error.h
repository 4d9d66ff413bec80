#pragma once
// StatementError: why a job's canonical program or composite trace cannot be laid out. The
// bridge reports every one as ZkParamsInvalid with its message, so the messages are fixed texts;
// error_message (statement_error.cpp) builds each from the error's fields:
//
//   Params                   the parameter or strip-schedule check's own text (`params`)
//   NoiseRankNotMultipleOf16 "canonical_program requires 16 | noise_rank (...); got noise_rank={r}"
//   TraceLenNotPowerOfTwo    "canonical_program: trace_len {len} must be a power of two ≥ 16"
//   ChunkByteOffsetOverflow  "{strip} strip chunk byte offset overflow"
//   ChunkBaseNotRowAligned   "{strip} strip chunk base is not matrix-row aligned (chunk_base={},
//                            byte_base={}, k={})"
//   RowOriginAboveLastIndex  "{strip} strip row origin exceeds its last index (last={}, lane_base={})"
//   IdBudgetExceeded         "noised_packed id span exceeds the {bits}-bit pack_ab_id budget
//                            (max_a_lane={}, max_b_lane={}, k={})"
//   OddTileHeight, OddTileWidth, OddTileRb
//                            "schedule_layout requires h_tile / w_tile divisible by TILE_H",
//                            "schedule_layout_rb requires h_tile,w_tile divisible by TILE_H"
//   TooManySegments          "num_stripes={} ⇒ {} segments exceeds MAX_SEGMENTS={}"
//   ScheduleOverflows        "schedule overflows trace_len={} (fold_end={})"
//   RbScheduleOverflows      "R-b schedule overflows trace_len={} (region_end={})"
//   TraceTooShort            "composite trace needs {} rows, height {}"
//
// The numbers are `values`, in the message's order.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace gq::aipow_zk {

enum class StatementErrorKind : std::uint8_t {
  Params,
  NoiseRankNotMultipleOf16,
  TraceLenNotPowerOfTwo,
  ChunkByteOffsetOverflow,
  ChunkBaseNotRowAligned,
  RowOriginAboveLastIndex,
  IdBudgetExceeded,
  OddTileHeight,
  OddTileWidth,
  OddTileRb,
  TooManySegments,
  ScheduleOverflows,
  RbScheduleOverflows,
  TraceTooShort,
};

struct StatementError {
  StatementErrorKind kind = StatementErrorKind::Params;
  std::string_view strip;  // "A" or "B" for the strip kinds; a static text
  std::array<std::uint64_t, 4> values{};
  std::string params;  // Params: the check's text

  static StatementError of(StatementErrorKind kind, std::array<std::uint64_t, 4> values = {}) {
    return {kind, {}, values, {}};
  }
  static StatementError of_strip(StatementErrorKind kind, std::string_view strip,
                                 std::array<std::uint64_t, 4> values = {}) {
    return {kind, strip, values, {}};
  }
  static StatementError from_params(std::string text) {
    return {StatementErrorKind::Params, {}, {}, std::move(text)};
  }

  friend bool operator==(const StatementError&, const StatementError&) = default;
};

std::string error_message(const StatementError& error);

// The message, for test diagnostics.
std::ostream& operator<<(std::ostream& os, const StatementError& error);

}  // namespace gq::aipow_zk
