#pragma once
// The Tip5 permutation table's plug-ins: its preprocessor, its table prover and AIR builder, and
// the row-level helpers they share.
//
// Preprocessed values come from the circuit alone: per Tip5 operation the circuit's preprocessing
// leaves 66 values (in_ctl[16], input bus indices[16], output bus indices[16], out_ctl[16],
// mmcs_bit_ctl, mmcs_bit bus index); the preprocessor lays them on each permutation's last row of
// the 75-column trace and replaces every set out_ctl by that output's bus multiplicity: -1 when an
// earlier operation already created the witness, else its read count R (0 beyond the counts).
// The table prover builds the 118-column main trace of a run's permutations; the batch prover then
// takes the AIR over the preprocessor's values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/ops/perm_config.h"
#include "circuit/ops/tip5_perm.h"
#include "circuit_prover/npo_table_prover.h"
#include "field/goldilocks.h"

namespace gq::circuit_prover {

inline constexpr std::size_t tip5_npo_group_size = 66;

// The rows of the first n 66-value groups: new_start false, no input values, out_ctl clear, the
// controls and indices as given (index values are taken as they are: already bus indices; one
// beyond 32 bits aborts).
std::vector<circuit::Tip5CircuitRow> tip5_rows_from_values(std::span<const field::Goldilocks> values,
                                                            std::size_t n);

// The 75-column preprocessed values (height x 75): the companion matrix's 9 values per row in
// columns 0-8, and each row's controls on its permutation's last row, indices times the
// multiplier. out_ctl is written as 0/1.
std::vector<field::Goldilocks> build_tip5_preprocessed_values(std::span<const field::Goldilocks> companion,
                                                              std::span<const circuit::Tip5CircuitRow> rows,
                                                              std::size_t height, std::uint64_t index_multiplier);

// The 16 outputs of one permutation as the 16 bound inputs of the next.
std::array<std::optional<circuit::ExprId>, 16> wrap_outputs_as_inputs(const std::array<circuit::ExprId, 16>& outputs);

class Tip5Preprocessor final : public NpoPreprocessor {
 public:
  // Every op type whose name begins with "tip5_perm/"; InvalidPreprocessedValues for a value with
  // a non-zero second limb, a list whose length is not a multiple of 66, or a bus index that does
  // not fit 32 bits (never truncated).
  [[nodiscard]] std::expected<NpoValueMap, circuit::CircuitError> preprocess(
      const circuit::Circuit& circuit, circuit::TablePreprocessing& preprocessing) const override;
};

class Tip5TableProver final : public NpoTableProver, public NpoAirBuilder {
 public:
  explicit Tip5TableProver(circuit::Tip5Config config = circuit::Tip5Config::goldilocks_w16_r5());

  NpoTypeId op_type() const override { return op_type_; }
  std::size_t lanes() const override { return 1; }
  // Only degrees 1 and 2.
  std::optional<BatchTableInstance> batch_instance(std::size_t ext_degree,
                                                   const proof_codec::TablePacking& packing,
                                                   const circuit::Traces& traces) const override;
  std::expected<std::unique_ptr<circuit_air::NonPrimitiveTableAir>, NpoTableError> air_from_table_entry(
      const proof_codec::NonPrimitiveTableEntry& entry, std::size_t ext_degree) const override;
  std::unique_ptr<circuit_air::NonPrimitiveTableAir> air_with_preprocessed(
      std::vector<field::Goldilocks> values, std::uint64_t min_trace_height, std::size_t lanes,
      std::size_t ext_degree) const override;
  // Exactly this op type; height the next power of two of the rows (1 below two rows), raised to
  // the next power of two of the minimum; D = 2.
  std::optional<TableAirWithHeight> air_for_preprocessed(const NpoTypeId& op_type,
                                                         std::vector<field::Goldilocks> values,
                                                         std::uint64_t min_trace_height,
                                                         std::size_t lanes) const override;

 private:
  circuit::Tip5Config config_;
  NpoTypeId op_type_;
};

}  // namespace gq::circuit_prover
