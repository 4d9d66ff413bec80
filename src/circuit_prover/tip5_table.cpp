/*
 * Lays the control data of Tip5 permutations onto the preprocessed columns of their table and
 * builds AIRs and proof instances around it. Two paths share one layout function: the preprocessor
 * starts from the circuit's 66-value groups and ends with real output multiplicities, while the
 * table prover starts from the rows a run recorded and leaves the output controls as 0/1 flags.
 * Indices are scaled by the extension degree only on the second path, since those of the first are
 * bus indices already. The remaining prover methods wrap given or empty values in an AIR for the
 * degrees they accept.
 */
#include "circuit_prover/tip5_table.h"

#include "circuit_air/table_height.h"
#include "circuit_air/tip5_circuit_air.h"
#include "circuit_air/tip5_columns.h"
#include "circuit_air/tip5_trace.h"
#include "field/log2.h"
#include "platform/check.h"
#include "platform/pool.h"

namespace gq::circuit_prover {

using proof_codec::NonPrimitiveTableEntry;
using proof_codec::TablePacking;

using circuit::CircuitError;
using field::Goldilocks;
namespace tip5 = circuit_air::tip5;
namespace pcol = circuit_air::tip5::pcol;

namespace {

// The positions of one 66-value group.
constexpr std::size_t group_in_ctl = 0;
constexpr std::size_t group_in_index = 16;
constexpr std::size_t group_out_index = 32;
constexpr std::size_t group_out_ctl = 48;
constexpr std::size_t group_bit_ctl = 64;
constexpr std::size_t group_bit_index = 65;

constexpr std::string_view tip5_prefix = "tip5_perm/";
// A bus index as the 32-bit index the table rows hold; the preprocessor refuses larger ones, so
// nothing is ever truncated.
circuit::WitnessId index_32(Goldilocks v) {
  const std::uint64_t w = v.as_canonical_u64();
  GQ_CHECK(w <= UINT32_MAX, "Tip5 bus index beyond 32 bits");
  return circuit::WitnessId(static_cast<std::uint32_t>(w));
}

// Whether every input, output and Merkle-bit index of the groups fits 32 bits.
bool indices_fit_32_bits(std::span<const Goldilocks> values) {
  // The bound skips an incomplete last group, so the caller has to check the length separately.
  for (std::size_t g = 0; g + tip5_npo_group_size <= values.size(); g += tip5_npo_group_size) {
    // The input and output index blocks are adjacent, so this one range, positions 16 to 47,
    // covers both.
    for (std::size_t i = group_in_index; i < group_out_ctl; ++i)
      if (values[g + i].as_canonical_u64() > UINT32_MAX) return false;
    if (values[g + group_bit_index].as_canonical_u64() > UINT32_MAX) return false;
  }
  return true;
}

Goldilocks bit(bool b) { return Goldilocks(b ? 1 : 0); }

}  // namespace

std::vector<circuit::Tip5CircuitRow> tip5_rows_from_values(std::span<const Goldilocks> values, std::size_t n) {
  // Allows more values than n groups need; whatever follows the first n groups is ignored.
  GQ_CHECK(values.size() >= n * tip5_npo_group_size, "index out of bounds: Tip5 preprocessed groups");
  std::vector<circuit::Tip5CircuitRow> rows(n);
  for (std::size_t k = 0; k < n; ++k) {
    const auto g = values.subspan(k * tip5_npo_group_size, tip5_npo_group_size);
    circuit::Tip5CircuitRow& row = rows[k];
    for (std::size_t i = 0; i < 16; ++i) {
      // Any non-zero control counts as set. The output control is not copied, because a bool could
      // not hold the multiplicity that the preprocessor has put there.
      row.in_ctl[i] = !g[group_in_ctl + i].is_zero();
      row.input_indices[i] = index_32(g[group_in_index + i]);
      row.output_indices[i] = index_32(g[group_out_index + i]);
    }
    row.mmcs_bit_ctl = !g[group_bit_ctl].is_zero();
    row.mmcs_bit_index = index_32(g[group_bit_index]);
  }
  return rows;
}

std::vector<Goldilocks> build_tip5_preprocessed_values(std::span<const Goldilocks> companion,
                                                       std::span<const circuit::Tip5CircuitRow> rows,
                                                       std::size_t height, std::uint64_t index_multiplier) {
  GQ_CHECK(companion.size() >= height * tip5::companion_width, "index out of bounds: Tip5 selector matrix");
  constexpr std::size_t w = tip5::preprocessed_width;
  // Starting from zero leaves the control and index columns empty on all rows except each
  // permutation's last one, which is filled below.
  std::vector<Goldilocks> out(height * w, Goldilocks::zero());
  // Source and target have different row widths, 9 and 75, so the value at row 2, column 4 moves
  // from position 22 to position 154.
  for (std::size_t h = 0; h < height; ++h)
    for (std::size_t c = 0; c < tip5::companion_width; ++c) out[h * w + c] = companion[h * tip5::companion_width + c];
  // The multiplier turns a witness index into a bus index: with 2, witness 7 becomes 14. Rows that
  // already hold bus indices need a multiplier of 1, or they would be scaled twice.
  const auto index = [&](circuit::WitnessId id) { return Goldilocks(index_multiplier * id.value); };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::size_t r = tip5::last_row(k);
    // Stops a height too small for the rows from causing a write past the end of the matrix.
    GQ_CHECK(r < height, "index out of bounds: Tip5 row beyond the trace");
    Goldilocks* row = out.data() + r * w;
    const circuit::Tip5CircuitRow& t = rows[k];
    for (std::size_t e = 0; e < 16; ++e) {
      row[pcol::in_ctl + e] = bit(t.in_ctl[e]);
      row[pcol::in_index + e] = index(t.input_indices[e]);
    }
    for (std::size_t e = 0; e < 16; ++e) {
      row[pcol::out_index + e] = index(t.output_indices[e]);
      row[pcol::out_ctl + e] = bit(t.out_ctl[e]);
    }
    row[pcol::bit_ctl] = bit(t.mmcs_bit_ctl);
    row[pcol::bit_index] = index(t.mmcs_bit_index);
  }
  return out;
}

std::array<std::optional<circuit::ExprId>, 16> wrap_outputs_as_inputs(const std::array<circuit::ExprId, 16>& outputs) {
  std::array<std::optional<circuit::ExprId>, 16> inputs;
  for (std::size_t i = 0; i < 16; ++i) inputs[i] = outputs[i];
  return inputs;
}

std::expected<NpoValueMap, CircuitError> Tip5Preprocessor::preprocess(const circuit::Circuit&,
                                                                      circuit::TablePreprocessing& pre) const {
  NpoValueMap result;
  for (const auto& [name, ext_values] : pre.npo_values) {
    // The map can hold other op types as well; they are skipped here and get no entry in this
    // result.
    if (!name.starts_with(tip5_prefix)) continue;
    auto projected = tip5_base_projection(ext_values);
    if (!projected) return std::unexpected(projected.error());
    std::vector<Goldilocks> values = std::move(*projected);
    // The length is tested first because the range check looks at whole groups only. Refusing wide
    // indices here returns an error to the caller, where the row conversion below would abort on
    // them.
    if (values.size() % tip5_npo_group_size != 0 || !indices_fit_32_bits(values))
      return std::unexpected(CircuitError::unit(CircuitError::Kind::InvalidPreprocessedValues));
    const std::size_t n = values.size() / tip5_npo_group_size;
    const auto flags_it = pre.npo_reused_outputs.find(name);
    // A null pointer means that no reused outputs were recorded for this op type, so each exposed
    // output is treated as created here.
    const std::vector<bool>* flags = flags_it == pre.npo_reused_outputs.end() ? nullptr : &flags_it->second;

    // The bus multiplicity of every exposed output.
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t i = 0; i < 16; ++i) {
        Goldilocks& ctl = values[k * tip5_npo_group_size + group_out_ctl + i];
        // A clear control marks an output that is not exposed, and it must stay zero to keep that
        // output off the bus.
        if (ctl.is_zero()) continue;
        // Flags and read counts are indexed by witness, not by bus index, so bus index 14 with a
        // bus dimension of 2 refers to witness 7.
        const std::uint64_t w =
            values[k * tip5_npo_group_size + group_out_index + i].as_canonical_u64() / witness_bus_dimension;
        // The witness already has a creator, so this output acts as a reader; a second creation
        // would count the reads twice.
        if (flags != nullptr && w < flags->size() && (*flags)[w]) {
          ctl = Goldilocks::neg_one();
        } else {
          ctl = Goldilocks(w < pre.read_counts.size() ? pre.read_counts[w] : 0);
        }
      }
    }
    const std::vector<circuit::Tip5CircuitRow> rows = tip5_rows_from_values(values, n);
    const std::size_t height = tip5::trace_height(n);
    // The multiplier is 1 because the groups already hold bus indices.
    std::vector<Goldilocks> matrix =
        build_tip5_preprocessed_values(circuit_air::tip5_companion_values(n), rows, height, 1);
    // The layout function wrote the output controls from rows that leave them clear, so this pass
    // puts in the multiplicities computed above. It must come after the matrix is built, or they
    // would be overwritten with zeros.
    for (std::size_t k = 0; k < n; ++k) {
      Goldilocks* row = matrix.data() + tip5::last_row(k) * tip5::preprocessed_width;
      for (std::size_t i = 0; i < 16; ++i) row[pcol::out_ctl + i] = values[k * tip5_npo_group_size + group_out_ctl + i];
    }
    result.emplace(name, std::move(matrix));
  }
  return result;
}

Tip5TableProver::Tip5TableProver(circuit::Tip5Config config) : config_(config), op_type_(circuit::tip5_op_type(config)) {}

std::optional<BatchTableInstance> Tip5TableProver::batch_instance(std::size_t ext_degree, const TablePacking& packing,
                                                                  const circuit::Traces& traces) const {
  // Narrower than the two AIR methods below, which also accept degree 5.
  if (ext_degree != 1 && ext_degree != 2) return std::nullopt;
  const circuit::Tip5Trace* trace = circuit::find_tip5_trace(traces, config_);
  if (trace == nullptr) return std::nullopt;
  const std::vector<hash::Tip5State> inputs = circuit::tip5_permutation_inputs(*trace);
  const circuit_air::Tip5TableTrace generated = circuit_air::generate_tip5_trace(inputs);
  // The Merkle bits are gathered in row order, one per permutation, and are appended to the main
  // trace as an extra column.
  std::vector<bool> bits;
  bits.reserve(trace->rows().size());
  for (const circuit::Tip5CircuitRow& row : trace->rows()) bits.push_back(row.mmcs_bit);
  std::vector<Goldilocks> values;
  BatchTableInstance instance;
  // The two tasks can run side by side because they write to different objects, the preprocessed
  // values and the instance's trace, and only read the shared inputs. Both must be finished before
  // the values are moved into the AIR below.
  platform::join(
      [&] {
        // Recorded rows hold witness indices, so the extension degree serves as the multiplier
        // that makes them bus indices.
        values =
            build_tip5_preprocessed_values(generated.companion, trace->rows(), generated.height, ext_degree);
      },
      [&] { instance.trace = circuit_air::append_column_to_rows(generated.main, bits); });
  instance.op_type = op_type_;
  instance.air = air::make_boxed_air(
      circuit_air::Tip5CircuitAir::from_preprocessed(std::move(values), packing.min_trace_height, ext_degree));
  // Counts permutations, not the rows of the generated main trace.
  instance.rows = trace->rows().size();
  instance.lanes = 1;
  return instance;
}

std::expected<std::unique_ptr<circuit_air::NonPrimitiveTableAir>, NpoTableError>
Tip5TableProver::air_from_table_entry(const NonPrimitiveTableEntry&, std::size_t ext_degree) const {
  if (ext_degree != 1 && ext_degree != 2 && ext_degree != 5)
    return std::unexpected(
        NpoTableError{NpoTableErrorKind::UnsupportedWitnessBusDimension, ext_degree, config_});
  // The AIR is built without preprocessed values and with a minimum height of 1; the table entry's
  // contents are not consulted, only the degree matters.
  return air::make_boxed_air(circuit_air::Tip5CircuitAir::from_preprocessed({}, 1, ext_degree));
}

std::unique_ptr<circuit_air::NonPrimitiveTableAir> Tip5TableProver::air_with_preprocessed(
    std::vector<Goldilocks> values, std::uint64_t min_trace_height, std::size_t, std::size_t ext_degree) const {
  // An unsupported degree is reported as a null pointer here, not as an error value, so callers
  // have to test the result.
  if (ext_degree != 1 && ext_degree != 2 && ext_degree != 5) return nullptr;
  return air::make_boxed_air(
      circuit_air::Tip5CircuitAir::from_preprocessed(std::move(values), min_trace_height, ext_degree));
}

std::optional<TableAirWithHeight> Tip5TableProver::air_for_preprocessed(const NpoTypeId& op_type,
                                                                        std::vector<Goldilocks> values,
                                                                        std::uint64_t min_trace_height,
                                                                        std::size_t) const {
  // An empty result tells the table set-up to try this builder on the next name.
  if (op_type != op_type_) return std::nullopt;
  circuit_air::Tip5CircuitAir air = circuit_air::Tip5CircuitAir::from_preprocessed(
      std::move(values), min_trace_height, witness_bus_dimension);
  // The height has to be read before the AIR is moved into the returned table.
  const std::size_t log_height = field::log2_strict(air.height());
  return TableAirWithHeight{circuit_air::CircuitTableAir(air::make_boxed_air(std::move(air))), log_height};
}

}  // namespace gq::circuit_prover
