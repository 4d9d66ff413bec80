#pragma once
// The recompose tables' plug-ins, one table per op type: "recompose" and "recompose/coeff"
// (the coefficient variant) behave the same and differ only in name.
//
// A recompose operation joins two base coefficients into one extension value; its row holds the
// output's and both coefficients' bus indices with their multiplicities. Limbs that only an
// unconstrained hint writes have no other creator on the bus, so the preprocessor makes the
// first recompose row that reads such a limb its creator (with multiplicity its read count plus
// one per later recompose row reading it), and every later row a reader; every other limb is read
// (-1). "First" runs over the "recompose" rows, then the "recompose/coeff" rows: a limb read by
// rows of both op types has one creator, not one per table, so the bus still balances. The output is created with its read count, or read when
// an earlier operation already created it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/non_primitive_trace.h"
#include "circuit/ops/recompose.h"
#include "circuit_prover/npo_table_prover.h"

namespace gq::circuit_prover {

inline constexpr std::size_t recompose_row_size = 6;

// "recompose/coeff" or "recompose".
NpoTypeId recompose_op_type(bool coeff_variant);

// The rows a run's recompose operations of one op type recorded.
class RecomposeTrace final : public circuit::NonPrimitiveTrace {
 public:
  RecomposeTrace(bool coeff_variant, std::vector<circuit::RecomposeCircuitRow> rows)
      : op_type_(recompose_op_type(coeff_variant)), rows_(std::move(rows)), coeff_variant_(coeff_variant) {}

  const NpoTypeId& op_type() const override { return op_type_; }
  std::size_t row_count() const override { return rows_.size(); }
  std::unique_ptr<circuit::NonPrimitiveTrace> boxed_clone() const override {
    return std::make_unique<RecomposeTrace>(*this);
  }
  const std::vector<circuit::RecomposeCircuitRow>& rows() const { return rows_; }
  bool coeff_variant() const { return coeff_variant_; }

 private:
  NpoTypeId op_type_;
  std::vector<circuit::RecomposeCircuitRow> rows_;
  bool coeff_variant_;
};

// The trace of the variant's op type from a run's op states; nullptr when the state is missing,
// of another type or empty. Never an error.
std::unique_ptr<circuit::NonPrimitiveTrace> recompose_trace_from_state(const circuit::OpStates& states,
                                                                       bool coeff_variant);

// Registers "recompose" then "recompose/coeff" (one shared compute function, degree 2) and
// switches the builder's `recompose` to emit them.
void register_recompose_ops(circuit::CircuitBuilder& builder);

class RecomposeTableProver final : public NpoTableProver, public NpoAirBuilder {
 public:
  // Lanes 0 become 1.
  RecomposeTableProver(std::size_t lanes, bool coeff_variant)
      : lanes_(lanes == 0 ? 1 : lanes), coeff_variant_(coeff_variant) {}

  NpoTypeId op_type() const override { return recompose_op_type(coeff_variant_); }
  std::size_t lanes() const override { return lanes_; }
  bool coeff_variant() const { return coeff_variant_; }

  // Any degree. Lanes: the packing's entry of this op type, else (coefficient variant) the
  // "recompose" entry, else the prover's own.
  std::optional<BatchTableInstance> batch_instance(std::size_t ext_degree,
                                                   const proof_codec::TablePacking& packing,
                                                   const circuit::Traces& traces) const override;
  std::expected<std::unique_ptr<circuit_air::NonPrimitiveTableAir>, NpoTableError> air_from_table_entry(
      const proof_codec::NonPrimitiveTableEntry& entry, std::size_t ext_degree) const override;
  std::unique_ptr<circuit_air::NonPrimitiveTableAir> air_with_preprocessed(
      std::vector<field::Goldilocks> values, std::uint64_t min_trace_height, std::size_t lanes,
      std::size_t ext_degree) const override;
  std::optional<TableAirWithHeight> air_for_preprocessed(const NpoTypeId& op_type,
                                                         std::vector<field::Goldilocks> values,
                                                         std::uint64_t min_trace_height,
                                                         std::size_t lanes) const override;

 private:
  std::size_t lanes_;
  bool coeff_variant_;
};

// "recompose", then "recompose/coeff" when `with_coeff`, each with `lanes`.
std::vector<std::shared_ptr<const RecomposeTableProver>> recompose_table_provers(std::size_t lanes, bool with_coeff);

class RecomposePreprocessor final : public NpoPreprocessor {
 public:
  explicit RecomposePreprocessor(bool include_coeff = true) : include_coeff_(include_coeff) {}

  [[nodiscard]] std::expected<NpoValueMap, circuit::CircuitError> preprocess(
      const circuit::Circuit& circuit, circuit::TablePreprocessing& preprocessing) const override;

 private:
  bool include_coeff_;
};

}  // namespace gq::circuit_prover
