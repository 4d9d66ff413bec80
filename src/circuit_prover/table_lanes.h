#pragma once
// Lanes and shapes of the circuit tables of one proof (the behaviour of `TablePacking`).
//
// A table of L lanes holds L independent operations per row. Rows and widths per table:
//   constant        2 main, 4 preprocessed columns, one row per constant, always 1 lane
//   public          2L, 2L, ceil(public values / L)
//   ALU             8L + 4s + e - 2 (e = s - 1 rounded down to even), 13L + 7(s - 1),
//                   ceil(row slots / L) (the schedule's length, else the operation count)
//   non-primitive   the table prover's trace width, its AIR's preprocessed width, its rows
// Every height is then max(next power of two of the rows, next power of two of the minimum
// height). A table that holds only dummy operations is proved with one lane
// (`reduce_lanes_for_dummy_table`), which keeps the recursive verifier's shapes simple.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "circuit/runner.h"
#include "circuit_prover/npo_table_prover.h"
#include "proof_codec/table_packing.h"

namespace gq::circuit_prover {

// One line of the "AIR shape" log.
struct AirShape {
  std::string table;
  std::uint64_t main_cols = 0;
  std::uint64_t prep_cols = 0;
  std::uint64_t rows = 0;
  std::uint64_t lanes = 0;

  friend bool operator==(const AirShape&, const AirShape&) = default;
};

// The lanes to use: 1 when `only_dummy` is set and more than one lane was asked for (with a
// warning naming the table and the lanes asked for), else `lanes` unchanged.
std::uint64_t reduce_lanes_for_dummy_table(std::string_view table, bool only_dummy, std::uint64_t lanes);

// One shape per non-primitive instance, in order: the trace's width, the AIR's preprocessed
// width, the op type's row count in the traces (else the instance's rows) divided by its lanes.
std::vector<AirShape> npo_air_shapes(std::span<const BatchTableInstance> instances, const circuit::Traces& traces);

// The "AIR shape" info events: CONST and PUBLIC without lanes, then ALU, then each non-primitive
// table.
void log_air_shapes(const AirShape& constant, const AirShape& pub, const AirShape& alu,
                    std::span<const AirShape> non_primitives);

}  // namespace gq::circuit_prover
