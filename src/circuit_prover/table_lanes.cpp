/*
 * Works out lane counts and row shapes for the circuit's tables and logs them. The lane reduction
 * depends on its arguments alone, while the shape listing joins each instance's trace and AIR
 * widths with the row count found in the run's traces. The logging function takes such shapes and
 * prints the three primitive tables ahead of the others.
 */
#include "circuit_prover/table_lanes.h"

#include "platform/check.h"
#include "platform/log.h"

namespace gq::circuit_prover {

std::uint64_t reduce_lanes_for_dummy_table(std::string_view table, bool only_dummy, std::uint64_t lanes) {
  // Lane counts 0 and 1 pass through even for a dummy table, so the warning appears only when the
  // count really drops, such as from 4 to 1.
  if (!only_dummy || lanes <= 1) return lanes;
  GQ_EVENT(Warn, "qn_circuit_prover::common",
           "{} table holds only dummy operations but lanes={} > 1. Reducing to lanes=1 to avoid recursive "
           "verification issues.",
           table, lanes);
  return 1;
}

std::vector<AirShape> npo_air_shapes(std::span<const BatchTableInstance> instances, const circuit::Traces& traces) {
  std::vector<AirShape> out;
  out.reserve(instances.size());
  for (const BatchTableInstance& inst : instances) {
    // Guards the integer division below, which has no defined result for zero lanes.
    GQ_CHECK(inst.lanes != 0, "attempt to divide by zero");
    const auto it = traces.non_primitive_traces.find(inst.op_type);
    // A missing or null trace falls back to the row count the instance carries.
    const std::uint64_t count =
        it != traces.non_primitive_traces.end() && it->second != nullptr ? it->second->row_count() : inst.rows;
    out.push_back(AirShape{inst.op_type, inst.trace.width(), inst.air->preprocessed_width(), count / inst.lanes,
                           inst.lanes});
  }
  return out;
}

void log_air_shapes(const AirShape& constant, const AirShape& pub, const AirShape& alu,
                    std::span<const AirShape> non_primitives) {
  constexpr const char* target = "qn_circuit_prover::batch_stark_prover::packing";
  const auto emit = [&](const AirShape& s, bool with_lanes) {
    if (with_lanes) {
      GQ_EVENT(Info, target, "AIR shape table={} main_cols={} prep_cols={} rows={} lanes={}", s.table, s.main_cols,
               s.prep_cols, s.rows, s.lanes);
    } else {
      GQ_EVENT(Info, target, "AIR shape table={} main_cols={} prep_cols={} rows={}", s.table, s.main_cols,
               s.prep_cols, s.rows);
    }
  };
  emit(constant, false);
  emit(pub, false);
  emit(alu, true);
  for (const AirShape& s : non_primitives) emit(s, true);
}

}  // namespace gq::circuit_prover
