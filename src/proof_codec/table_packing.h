#pragma once
// TablePacking: how the circuit tables of one proof are laid out in lanes. A lane is one slot of
// a trace row holding an independent operation; more lanes mean fewer, wider rows. The batch
// prover proves with a packing and records it in the proof metadata; verifiers rebuild the
// table AIRs from it.
//
// Fields in declaration order (the order of both metadata encodings and of the debug form):
//   public_lanes          lanes of the public table
//   alu_lanes             lanes of the ALU table
//   npo_lanes             lanes per non-primitive table, looked up by exact op type name
//   min_trace_height      minimum height of every table trace, a power of two
//   horner_packed_steps   consecutive Horner steps the ALU table packs together, at least 2
//   public_binding_lanes  public-table values bound to the proof's public inputs, at most
//                         public_lanes
// A default-constructed packing is the default a prover configuration holds until its real
// packing is set: 1, 1, none, 1, 2, 0. The constant table always has one lane.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gq::proof_codec {

struct NpoLanes {
  std::string op_type;
  std::uint64_t lanes = 0;
  friend bool operator==(const NpoLanes&, const NpoLanes&) = default;
};

struct TablePacking {
  std::uint64_t public_lanes = 1;
  std::uint64_t alu_lanes = 1;
  std::vector<NpoLanes> npo_lanes;
  std::uint64_t min_trace_height = 1;
  std::uint64_t horner_packed_steps = 2;
  std::uint64_t public_binding_lanes = 0;

  // The lanes of the first entry named exactly `op_type`, if any.
  std::optional<std::uint64_t> npo_lanes_for(std::string_view op_type) const;

  // Entries compare in order, names byte for byte.
  friend bool operator==(const TablePacking&, const TablePacking&) = default;
};

// Overwrites the lanes of the entry named `op_type`, or appends a new entry; 0 lanes are stored
// as 1.
void push_npo_lanes_entry(TablePacking& packing, std::string_view op_type, std::uint64_t lanes);

// "TablePacking { public_lanes: 5, alu_lanes: 4, npo_lanes: [(\"recompose\", 2)], ... }".
std::string debug_string(const TablePacking& packing);

}  // namespace gq::proof_codec
