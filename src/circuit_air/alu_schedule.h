#pragma once
// The row schedule of the ALU table: which operation each lane of each row holds.
//
// Entry i occupies row i / L, lane i mod L. A `HornerRun` packs 2 .. s consecutive HornerAcc
// steps that share b (alpha) into lane 0 of one row; it appears only in lane 0. The schedule
// guarantees: row 0's lane 0 is `Padding`; every chain entry opens a row in lane 0; each chain is
// preceded by a row whose lane 0 is `Padding` (so a chain starts from accumulator zero and the
// wrap-around from the last row to row 0 is harmless). Operations that are not HornerAcc fill
// the remaining lanes in op order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <span>
#include <vector>

#include "field/goldilocks.h"

namespace gq::circuit_air {

struct AluScheduleEntry {
  enum class Kind : std::uint8_t { SingleOp, HornerRun, Padding };

  Kind kind = Kind::Padding;
  // The operation (SingleOp) or the run's first operation (HornerRun).
  std::uint32_t op = 0;
  // The run's step count (2 .. s); 1 for SingleOp, 0 for Padding.
  std::uint32_t steps = 0;

  static AluScheduleEntry single(std::uint32_t op) { return {Kind::SingleOp, op, 1}; }
  static AluScheduleEntry run(std::uint32_t op, std::uint32_t steps) { return {Kind::HornerRun, op, steps}; }
  static AluScheduleEntry padding() { return {}; }

  friend bool operator==(const AluScheduleEntry&, const AluScheduleEntry&) = default;
};

// "Padding", "SingleOp(3)", "HornerRun(5, 2)".
std::string to_string(const AluScheduleEntry& entry);
inline void PrintTo(const AluScheduleEntry& entry, std::ostream* os) { *os << to_string(entry); }

using AluSchedule = std::vector<AluScheduleEntry>;

}  // namespace gq::circuit_air
