/*
 * Turns a StatementError into its fixed message text, picking the template by kind and filling it
 * from the strip name and the numbers by position. Whoever builds the error must therefore store
 * the numbers in the order the template prints them.
 */
#include "aipow_zk/statement_error.h"

#include <fmt/format.h>

#include <ostream>

namespace gq::aipow_zk {

std::string error_message(const StatementError& error) {
  using K = StatementErrorKind;
  const auto& v = error.values;
  // There is no default label, so a compiler's switch warning can point out a new kind that lacks
  // a case.
  switch (error.kind) {
    case K::Params:
      // Params is also the default kind, so a default-constructed error yields an empty message.
      return error.params;
    case K::NoiseRankNotMultipleOf16:
      return fmt::format(
          "canonical_program requires 16 | noise_rank (Glisk §4.8 always-16|r co-location path); got "
          "noise_rank={}",
          v[0]);
    case K::TraceLenNotPowerOfTwo:
      return fmt::format("canonical_program: trace_len {} must be a power of two ≥ 16", v[0]);
    case K::ChunkByteOffsetOverflow:
      return fmt::format("{} strip chunk byte offset overflow", error.strip);
    case K::ChunkBaseNotRowAligned:
      // The strip name comes from of_strip; an error built with of would leave it empty and the
      // message would start with a space.
      return fmt::format("{} strip chunk base is not matrix-row aligned (chunk_base={}, byte_base={}, k={})",
                         error.strip, v[0], v[1], v[2]);
    case K::RowOriginAboveLastIndex:
      return fmt::format("{} strip row origin exceeds its last index (last={}, lane_base={})", error.strip,
                         v[0], v[1]);
    case K::IdBudgetExceeded:
      return fmt::format(
          "noised_packed id span exceeds the {}-bit pack_ab_id budget (max_a_lane={}, max_b_lane={}, k={})",
          v[0], v[1], v[2], v[3]);
    case K::OddTileHeight:
      return "schedule_layout requires h_tile divisible by TILE_H";
    case K::OddTileWidth:
      return "schedule_layout requires w_tile divisible by TILE_H";
    case K::OddTileRb:
      return "schedule_layout_rb requires h_tile,w_tile divisible by TILE_H";
    case K::TooManySegments:
      return fmt::format("num_stripes={} ⇒ {} segments exceeds MAX_SEGMENTS={}", v[0], v[1], v[2]);
    case K::ScheduleOverflows:
      // Values {1024, 1100} print trace_len=1024 and fold_end=1100: the limit comes first, the end
      // that passed it second.
      return fmt::format("schedule overflows trace_len={} (fold_end={})", v[0], v[1]);
    case K::RbScheduleOverflows:
      return fmt::format("R-b schedule overflows trace_len={} (region_end={})", v[0], v[1]);
    case K::TraceTooShort:
      // Here the rows needed come first and the available height second, the reverse of the
      // overflow messages.
      return fmt::format("composite trace needs {} rows, height {}", v[0], v[1]);
  }
  // Reached only when kind holds a value outside the enumerators.
  return {};
}

std::ostream& operator<<(std::ostream& os, const StatementError& error) { return os << error_message(error); }

}  // namespace gq::aipow_zk
