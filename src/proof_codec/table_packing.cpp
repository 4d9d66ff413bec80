/*
 * Looks up, edits and prints the lane settings of a table packing, scanning the short list of
 * named entries in order.
 */
#include "proof_codec/table_packing.h"

#include <fmt/format.h>

#include "platform/debug_quote.h"

namespace gq::proof_codec {

std::optional<std::uint64_t> TablePacking::npo_lanes_for(std::string_view op_type) const {
  for (const NpoLanes& entry : npo_lanes)
    if (entry.op_type == op_type) return entry.lanes;
  return std::nullopt;
}

void push_npo_lanes_entry(TablePacking& packing, std::string_view op_type, std::uint64_t lanes) {
  // Raising 0 to 1 keeps entries written here acceptable to validate_metadata_fields, which
  // refuses zero lanes.
  const std::uint64_t stored = lanes == 0 ? 1 : lanes;
  for (NpoLanes& entry : packing.npo_lanes) {
    if (entry.op_type == op_type) {
      entry.lanes = stored;
      return;
    }
  }
  // Reached only when no entry has the name, so this function never adds a duplicate and the list
  // keeps insertion order.
  packing.npo_lanes.push_back({std::string(op_type), stored});
}

std::string debug_string(const TablePacking& p) {
  std::string lanes = "[";
  for (std::size_t i = 0; i < p.npo_lanes.size(); ++i) {
    lanes += fmt::format("{}({}, {})", i == 0 ? "" : ", ", platform::debug_quote(p.npo_lanes[i].op_type),
                         p.npo_lanes[i].lanes);
  }
  lanes += "]";
  return fmt::format(
      "TablePacking {{ public_lanes: {}, alu_lanes: {}, npo_lanes: {}, min_trace_height: {}, "
      "horner_packed_steps: {}, public_binding_lanes: {} }}",
      p.public_lanes, p.alu_lanes, lanes, p.min_trace_height, p.horner_packed_steps, p.public_binding_lanes);
}

}  // namespace gq::proof_codec
