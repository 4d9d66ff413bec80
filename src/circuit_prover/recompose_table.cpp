/*
 * Joins the recompose tables to a circuit proof; each row ties one output witness to two limb
 * witnesses on the bus. In set-up, the preprocessor projects the rows of both op types, counts
 * repeated limb reads and then sets the multiplicities, and the table prover builds an AIR over
 * the result. For a run, the table prover derives the trace and the bus indices from the recorded
 * rows. A preprocessed row is six values: bus index and multiplicity of the output, then the same
 * pair for each limb.
 */
#include "circuit_prover/recompose_table.h"

#include <algorithm>
#include <set>

#include "circuit_air/recompose_air.h"
#include "circuit_air/table_height.h"
#include "field/log2.h"
#include "platform/check.h"

namespace gq::circuit_prover {

using proof_codec::NonPrimitiveTableEntry;
using proof_codec::TablePacking;

using circuit::CircuitError;
using field::Goldilocks;

namespace {

// The bus index of a witness: 2w, computed in 64 bits.
Goldilocks bus_index(circuit::WitnessId w) {
  return Goldilocks(witness_bus_dimension * std::uint64_t{w.value});
}

std::unique_ptr<circuit_air::NonPrimitiveTableAir> boxed(std::vector<Goldilocks> values, std::size_t lanes,
                                                        std::uint64_t min_height, bool coeff_variant) {
  return air::make_boxed_air(circuit_air::RecomposeAir(std::move(values), lanes, min_height, coeff_variant));
}

// The base projection of one op type's preprocessed rows; empty when the op type has none.
std::expected<std::vector<Goldilocks>, CircuitError> project_rows(const NpoTypeId& key,
                                                                 const circuit::TablePreprocessing& pre) {
  const auto it = pre.npo_values.find(key);
  // An op type without rows gives an empty list, not an error, and preprocess then leaves its
  // table out of the result.
  if (it == pre.npo_values.end() || it->second.empty()) return std::vector<Goldilocks>{};
  auto projected = tip5_base_projection(it->second);
  if (!projected) return std::unexpected(projected.error());
  // Later steps index by whole rows, so a list such as 13 values, two rows of six and one left
  // over, is refused here.
  if (projected->size() % recompose_row_size != 0)
    return std::unexpected(CircuitError::unit(CircuitError::Kind::InvalidPreprocessedValues));
  return std::move(*projected);
}

// The witness index of the bus index at `pos` of row `r`.
std::uint64_t witness_at(std::span<const Goldilocks> values, std::size_t r, std::size_t pos) {
  // Undoes bus_index: index 14 is witness 7.
  return values[r * recompose_row_size + pos].as_canonical_u64() / witness_bus_dimension;
}

// A hint limb the recompose table creates: one that no other op put on the bus before a recompose
// row read it (those are read by every recompose row, counted by the walk).
bool created_here(const circuit::TablePreprocessing& pre, std::uint64_t w) {
  // The range test must come before the cast, which would otherwise turn 2^32 + 7 into witness 7.
  return w <= UINT32_MAX && pre.npo_introduced.contains(circuit::WitnessId(static_cast<std::uint32_t>(w)));
}

// A hint limb's first recompose row creates it; every later recompose row reading it adds a read.
void count_repeated_hint_reads(std::span<const Goldilocks> values, circuit::TablePreprocessing& pre,
                               std::set<std::uint64_t>& seen) {
  for (std::size_t r = 0; r < values.size() / recompose_row_size; ++r) {
    for (const std::size_t pos : {2, 4}) {
      const std::uint64_t w = witness_at(values, r, pos);
      // The insertion succeeds only at the first sighting of a limb, and seen spans both tables. A
      // limb read by three recompose rows therefore adds 2 to its count, wherever those rows lie.
      if (!created_here(pre, w) || seen.insert(w).second) continue;
      // The counts may end before w; the gap is filled with zeros.
      if (pre.read_counts.size() <= w) pre.read_counts.resize(w + 1, 0);
      ++pre.read_counts[w];
    }
  }
}

// Writes the multiplicities: the output created with its reads (read when an earlier operation of
// this op type's kind already created it); a hint limb created by its first row, every other
// limb read.
void set_multiplicities(const NpoTypeId& key, std::vector<Goldilocks>& values, const circuit::TablePreprocessing& pre,
                        std::set<std::uint64_t>& created) {
  const auto reads = [&](std::uint64_t w) -> std::uint64_t {
    // A witness past the end of the counts has no reads, so its creator gets multiplicity 0.
    return w < pre.read_counts.size() ? pre.read_counts[w] : 0;
  };
  const auto flags_it = pre.npo_reused_outputs.find(key);
  const std::vector<bool>* flags = flags_it == pre.npo_reused_outputs.end() ? nullptr : &flags_it->second;
  for (std::size_t r = 0; r < values.size() / recompose_row_size; ++r) {
    Goldilocks* row = values.data() + r * recompose_row_size;
    const std::uint64_t out = witness_at(values, r, 0);
    // The flags are indexed by witness. A missing list, or one that ends before this output, means
    // that no earlier operation created it.
    const bool already_defined = flags != nullptr && out < flags->size() && (*flags)[out];
    // A creation carries its number of reads and a read carries -1, so the two cancel on the bus:
    // an output read three times gets 3 here against three entries of -1.
    row[1] = already_defined ? Goldilocks::neg_one() : Goldilocks(reads(out));
    for (const std::size_t pos : {2, 4}) {
      const std::uint64_t w = witness_at(values, r, pos);
      // The test order matters: only limbs that this kind of table creates enter the set, and the
      // first row to insert one becomes its creator. Take a limb read by three recompose rows and
      // once elsewhere: its count is 1 + 2 = 3, so the first row gets 3 and the other two rows get
      // -1, which with the outside read sums to zero.
      const bool creates = created_here(pre, w) && created.insert(w).second;
      row[pos + 1] = creates ? Goldilocks(reads(w)) : Goldilocks::neg_one();
    }
  }
}

}  // namespace

NpoTypeId recompose_op_type(bool coeff_variant) { return coeff_variant ? "recompose/coeff" : "recompose"; }

std::unique_ptr<circuit::NonPrimitiveTrace> recompose_trace_from_state(const circuit::OpStates& states,
                                                                       bool coeff_variant) {
  const auto* state = circuit::op_state_get<circuit::RecomposeExecutionState>(states, recompose_op_type(coeff_variant));
  // No state and a state without rows both give a null trace, which batch_instance treats like a
  // missing table.
  if (state == nullptr || state->rows.empty()) return nullptr;
  return std::make_unique<RecomposeTrace>(coeff_variant, state->rows);
}

void register_recompose_ops(circuit::CircuitBuilder& builder) {
  const auto combine = std::make_shared<const circuit::RecomposeFn>(circuit::recompose_config_combine);
  for (const bool coeff : {false, true}) {
    // The variant is captured by value because the generator outlives this pass of the loop.
    circuit::NpoTraceGenerator generator =
        [coeff](const circuit::OpStates& states)
        -> std::expected<std::unique_ptr<circuit::NonPrimitiveTrace>, CircuitError> {
      return recompose_trace_from_state(states, coeff);
    };
    builder.register_non_primitive(std::make_shared<const circuit::RecomposeLowering>(
        std::move(generator), combine, witness_bus_dimension, coeff));
  }
  builder.set_recompose_op_enabled(true);
}

std::optional<BatchTableInstance> RecomposeTableProver::batch_instance(std::size_t, const TablePacking& packing,
                                                                       const circuit::Traces& traces) const {
  const NpoTypeId name = op_type();
  const auto it = traces.non_primitive_traces.find(name);
  // An absent, null or empty trace contributes no instance to the batch.
  if (it == traces.non_primitive_traces.end() || it->second == nullptr || it->second->row_count() == 0)
    return std::nullopt;
  const auto* trace = dynamic_cast<const RecomposeTrace*>(it->second.get());
  if (trace == nullptr) return std::nullopt;

  std::optional<std::uint64_t> lanes = packing.npo_lanes_for(name);
  // The coefficient table falls back to the lanes packed for the plain op type before using its
  // own default: if the packing gives only "recompose" 4 lanes, both tables get 4.
  if (!lanes && coeff_variant_) lanes = packing.npo_lanes_for(recompose_op_type(false));
  const std::uint64_t used_lanes = lanes.value_or(lanes_);

  std::vector<Goldilocks> values;
  std::vector<std::array<Goldilocks, 2>> limbs;
  values.reserve(recompose_row_size * trace->rows().size());
  limbs.reserve(trace->rows().size());
  for (const circuit::RecomposeCircuitRow& row : trace->rows()) {
    const auto input = [&](std::size_t j) {
      return j < row.input_wids.size() ? bus_index(row.input_wids[j]) : Goldilocks::zero();
    };
    // The multiplicities stay zero because a run does not hold the read counts; preprocess sets
    // them during set-up. The indices follow the same six-value layout.
    values.insert(values.end(), {bus_index(row.output_wid), Goldilocks::zero(), input(0), Goldilocks::zero(), input(1),
                                 Goldilocks::zero()});
    const auto limb = [&](std::size_t j) { return j < row.values.size() ? row.values[j].c0 : Goldilocks::zero(); };
    limbs.push_back({limb(0), limb(1)});
  }
  // The trace and the AIR must share one lane count of at least 1, while the instance reports the
  // count as it was chosen.
  const std::size_t air_lanes = std::max<std::uint64_t>(used_lanes, 1);
  BatchTableInstance instance;
  instance.op_type = name;
  instance.trace = circuit_air::RecomposeAir::build_trace(limbs, air_lanes);
  instance.air = boxed(std::move(values), air_lanes, packing.min_trace_height, coeff_variant_);
  instance.rows = trace->rows().size();
  instance.lanes = used_lanes;
  return instance;
}

std::expected<std::unique_ptr<circuit_air::NonPrimitiveTableAir>, NpoTableError>
RecomposeTableProver::air_from_table_entry(const NonPrimitiveTableEntry& entry, std::size_t) const {
  // The AIR holds no preprocessed values and has minimum height 1; only the lane count is taken
  // from the entry. It is raised to at least 1 exactly as in batch_instance, so both sides arrive
  // at the same width.
  return boxed({}, std::max<std::uint64_t>(entry.lanes, 1), 1, coeff_variant_);
}

std::unique_ptr<circuit_air::NonPrimitiveTableAir> RecomposeTableProver::air_with_preprocessed(
    std::vector<Goldilocks> values, std::uint64_t min_trace_height, std::size_t lanes, std::size_t) const {
  return boxed(std::move(values), std::max<std::size_t>(lanes, 1), min_trace_height, coeff_variant_);
}

std::optional<TableAirWithHeight> RecomposeTableProver::air_for_preprocessed(const NpoTypeId& name,
                                                                             std::vector<Goldilocks> values,
                                                                             std::uint64_t min_trace_height,
                                                                             std::size_t lanes) const {
  if (name != op_type()) return std::nullopt;
  // Guards the division below, which needs a non-zero lane count.
  GQ_CHECK(lanes >= 1, "lane count must be non-zero");
  const std::uint64_t rows = values.size() / recompose_row_size;
  // Rounds up so that a partly filled last row is counted: 10 operations in 4 lanes need (10 + 3)
  // / 4 = 3 rows, before table_height applies the minimum.
  const std::uint64_t height = circuit_air::table_height((rows + lanes - 1) / lanes, min_trace_height);
  return TableAirWithHeight{circuit_air::CircuitTableAir(boxed(std::move(values), lanes, min_trace_height, coeff_variant_)),
                            field::log2_strict(height)};
}

std::vector<std::shared_ptr<const RecomposeTableProver>> recompose_table_provers(std::size_t lanes, bool with_coeff) {
  std::vector<std::shared_ptr<const RecomposeTableProver>> out;
  out.push_back(std::make_shared<const RecomposeTableProver>(lanes, false));
  if (with_coeff) out.push_back(std::make_shared<const RecomposeTableProver>(lanes, true));
  return out;
}

std::expected<NpoValueMap, CircuitError> RecomposePreprocessor::preprocess(const circuit::Circuit&,
                                                                           circuit::TablePreprocessing& pre) const {
  // Both op types share one creator per hint limb: the first recompose row reading it, in either
  // table; so every read is counted before any creator's multiplicity is set.
  std::vector<std::pair<NpoTypeId, std::vector<Goldilocks>>> tables;
  for (const bool coeff : {false, true}) {
    // The plain op type comes first, so leaving the loop here skips only the coefficient table.
    if (coeff && !include_coeff_) break;
    const NpoTypeId key = recompose_op_type(coeff);
    auto values = project_rows(key, pre);
    // Both tables are projected before any count changes, so a failure leaves the preprocessing as
    // it was.
    if (!values) return std::unexpected(values.error());
    if (!values->empty()) tables.emplace_back(key, std::move(*values));
  }
  // Two sets, because each pass has to meet every limb afresh: with a shared one, the second pass
  // would find the limbs already inserted and choose no creator.
  std::set<std::uint64_t> seen, created;
  // Adds to the caller's read counts, so running this twice on the same preprocessing would count
  // the repeated reads twice.
  for (const auto& [key, values] : tables) count_repeated_hint_reads(values, pre, seen);
  NpoValueMap result;
  for (auto& [key, values] : tables) {
    set_multiplicities(key, values, pre, created);
    result.emplace(key, std::move(values));
  }
  return result;
}

}  // namespace gq::circuit_prover
