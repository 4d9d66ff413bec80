#pragma once
// CircuitRunner: runs a built circuit once and returns the per-table traces.
//
// Calling order: construct, set the inputs (public, private, per-op private data) in any order,
// then `run` once, which consumes the runner. `run` executes the ops strictly in list order on
// the calling thread (each may read slots earlier ones wrote), gives aliased slots their root's
// value, checks that every slot is set, and builds the witness, CONST, PUBLIC and ALU traces;
// only the non-primitive trace generators run in parallel, each reading the op states.
//
// Every read and write of a slot is checked; the first failure ends the call with its
// `CircuitError` (writes made before it stay, and a failed `run` returns nothing else).

#include <any>
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "circuit/circuit.h"
#include "circuit/errors.h"
#include "circuit/ids.h"
#include "circuit/non_primitive_trace.h"
#include "circuit/op.h"
#include "circuit/ops/context.h"
#include "circuit/witness_table.h"

namespace gq::circuit {

// Two columns of equal length: a witness index and its value per row.
struct IndexedValues {
  std::vector<WitnessId> index;
  std::vector<ExtField> values;
};
// One row per witness slot, in slot order.
using WitnessTrace = IndexedValues;
// One row per Const op, in op order.
using ConstTrace = IndexedValues;
// One row per Public op, in public-input order.
using PublicTrace = IndexedValues;

// One row per executed ALU op, in execution order; values and indices in the order a, b, c, out
// (c zero when the op has none; intermediate_out appears in neither).
struct AluTrace {
  std::vector<AluOpKind> op_kind;
  std::vector<std::array<ExtField, 4>> values;
  std::vector<std::array<WitnessId, 4>> index;
};

struct Traces {
  WitnessTrace witness_trace;
  ConstTrace const_trace;
  PublicTrace public_trace;
  AluTrace alu_trace;
  std::map<NpoTypeId, std::unique_ptr<NonPrimitiveTrace>> non_primitive_traces;
  std::map<std::string, WitnessId> tags;
};

class CircuitRunner {
 public:
  // The circuit must outlive the runner.
  explicit CircuitRunner(const Circuit& circuit);

  [[nodiscard]] std::expected<void, CircuitError> set_public_inputs(std::span<const ExtField> values);
  [[nodiscard]] std::expected<void, CircuitError> set_private_inputs(std::span<const ExtField> values);
  // Attaches private data (a Merkle step's sibling digest: a std::vector<ExtField>) to one op.
  [[nodiscard]] std::expected<void, CircuitError> set_non_primitive_op_private_data(NonPrimitiveOpId op_id,
                                                                                    std::any data);

  [[nodiscard]] std::expected<Traces, CircuitError> run() &&;

  const WitnessTable& witness() const { return witness_; }

 private:
  [[nodiscard]] std::expected<void, CircuitError> set_inputs(std::span<const ExtField> values,
                                                             std::uint64_t expected_count,
                                                             const std::vector<WitnessId>& rows,
                                                             bool is_public);
  [[nodiscard]] std::expected<void, CircuitError> execute_alu(const AluOp& op, AluTrace& trace);
  [[nodiscard]] std::expected<void, CircuitError> apply_aliases();

  const Circuit& circuit_;
  WitnessTable witness_;
  std::vector<std::any> private_data_;
  std::vector<std::optional<std::size_t>> op_positions_;
  std::optional<WitnessAliases> witness_aliases_;
  OpStates op_states_;
};

}  // namespace gq::circuit
