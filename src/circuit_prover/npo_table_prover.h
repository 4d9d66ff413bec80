#pragma once
// The plug-ins through which non-primitive tables (the Tip5 permutation table, the recompose
// tables) join a circuit proof. The circuit-proving code knows no op type by itself: each op type
// brings
//   - an `NpoPreprocessor`, which turns the circuit's preprocessing output into the table's
//     preprocessed values (run by the set-up, Tip5 first, then recompose: the recompose one
//     changes read counts);
//   - an `NpoAirBuilder`, which builds the table's AIR and height from those values (set-up);
//   - an `NpoTableProver`, which builds the table's trace and AIR from a run (prover) and its AIR
//     from proof metadata (verifier).
// A plug-in asked about an op type that is not its own answers with an empty result, never an
// error; the caller tries the next one. Lookups are by exact op type name.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "air/air.h"
#include "circuit/circuit.h"
#include "circuit/errors.h"
#include "circuit/ids.h"
#include "circuit/preprocessing.h"
#include "circuit/runner.h"
#include "circuit_air/circuit_table_air.h"
#include "circuit_prover/errors.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "proof_codec/proof_metadata.h"
#include "proof_codec/table_packing.h"

namespace gq::circuit_prover {

using circuit::NpoTypeId;
using NpoValueMap = std::map<NpoTypeId, std::vector<field::Goldilocks>>;

// The tables' bus index of witness w is witness_bus_dimension * w: each witness takes two lanes of
// the bus.
inline constexpr std::uint64_t witness_bus_dimension = 2;

// What a table prover contributes to one batch: its table's trace, public values and AIR.
struct BatchTableInstance {
  NpoTypeId op_type;
  field::RowMajorMatrix<field::Goldilocks> trace;
  std::vector<field::Goldilocks> public_values;
  std::unique_ptr<circuit_air::NonPrimitiveTableAir> air;
  // The table's operation count and its lanes.
  std::uint64_t rows = 0;
  std::uint64_t lanes = 1;
};

class NpoTableProver {
 public:
  virtual ~NpoTableProver() = default;

  virtual NpoTypeId op_type() const = 0;
  virtual std::size_t lanes() const = 0;
  // The table of this op type in a run's traces, for circuits over the extension of degree
  // `ext_degree` (1, 2, 4, 5, 6 or 8); nothing when the traces hold no such table or the degree
  // is not supported.
  virtual std::optional<BatchTableInstance> batch_instance(std::size_t ext_degree,
                                                           const proof_codec::TablePacking& packing,
                                                           const circuit::Traces& traces) const = 0;
  // The AIR a verifier rebuilds from a proof's metadata entry, or why this prover cannot.
  virtual std::expected<std::unique_ptr<circuit_air::NonPrimitiveTableAir>, NpoTableError>
  air_from_table_entry(const proof_codec::NonPrimitiveTableEntry& entry, std::size_t ext_degree) const = 0;
  // The AIR over given preprocessed values, or nullptr.
  virtual std::unique_ptr<circuit_air::NonPrimitiveTableAir> air_with_preprocessed(
      std::vector<field::Goldilocks> values, std::uint64_t min_trace_height, std::size_t lanes,
      std::size_t ext_degree) const = 0;

 protected:
  NpoTableProver() = default;
  NpoTableProver(const NpoTableProver&) = default;
  NpoTableProver& operator=(const NpoTableProver&) = default;
};

// A table AIR with the log2 of its height.
struct TableAirWithHeight {
  circuit_air::CircuitTableAir air;
  std::size_t log_height = 0;
};

class NpoAirBuilder {
 public:
  virtual ~NpoAirBuilder() = default;

  virtual std::size_t lanes() const = 0;
  // The table AIR over the preprocessed values of `op_type`, or nothing when the op type is not
  // this builder's.
  virtual std::optional<TableAirWithHeight> air_for_preprocessed(const NpoTypeId& op_type,
                                                                 std::vector<field::Goldilocks> values,
                                                                 std::uint64_t min_trace_height,
                                                                 std::size_t lanes) const = 0;

 protected:
  NpoAirBuilder() = default;
  NpoAirBuilder(const NpoAirBuilder&) = default;
  NpoAirBuilder& operator=(const NpoAirBuilder&) = default;
};

class NpoPreprocessor {
 public:
  virtual ~NpoPreprocessor() = default;

  // The preprocessed values of this plug-in's tables, by op type name (row-major, canonical),
  // from the circuit and its preprocessing; may update the preprocessing's read counts.
  [[nodiscard]] virtual std::expected<NpoValueMap, circuit::CircuitError> preprocess(
      const circuit::Circuit& circuit, circuit::TablePreprocessing& preprocessing) const = 0;

 protected:
  NpoPreprocessor() = default;
  NpoPreprocessor(const NpoPreprocessor&) = default;
  NpoPreprocessor& operator=(const NpoPreprocessor&) = default;
};

// The base parts of circuit values of degree 2 (the projection the Tip5 preprocessor defines and
// every table's set-up uses): every value must have a zero second limb (0 or p), else
// `InvalidPreprocessedValues`.
[[nodiscard]] std::expected<std::vector<field::Goldilocks>, circuit::CircuitError> tip5_base_projection(
    std::span<const circuit::ExtField> values);
// `tip5_base_projection` of each list, stopping at the first error.
[[nodiscard]] std::expected<std::array<std::vector<field::Goldilocks>, 3>, circuit::CircuitError>
base_projection_all(const std::array<std::vector<circuit::ExtField>, 3>& lists);

}  // namespace gq::circuit_prover
