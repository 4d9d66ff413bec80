#pragma once
// The Tip5 permutation operation: a non-primitive op that applies Tip5 to a state of 16 circuit
// values (first limbs; outputs are base values).
//
// Ops of one op type form two independent chains, normal and Merkle: an op without `new_start`
// continues from the output of the previous op of its own chain in the run.
//   Normal mode: the start state is zero (`new_start`) or the previous normal output, whole; every
//     input group holding a witness overwrites its lane (duplex absorption by overwriting).
//   Merkle mode (one level of a Merkle path): the start state is zero or the previous Merkle
//     output's digest (lanes 0..4, the rest zero); the op's private data (the sibling digest)
//     fills lanes 5..9; given lanes overwrite; the bit (input group 17, required, 0 or 1) swaps
//     lanes 0..4 with 5..9 when it is 1, so the running digest becomes the right child.
// Input groups: 16 lane groups, or 16 lane groups plus "mmcs_index_sum" and "mmcs_bit" (the bit
// group must be empty in normal mode); each group holds 0 or 1 witness. Output groups: 10 or 16,
// each 0 or 1 witness; group i receives permutation output i. Each executed op records one
// `Tip5CircuitRow` for the Tip5 table.
//
// The executor reads no slot unchecked: an input outside the witness table is
// `WitnessIdOutOfBounds`, an unset one `NonPrimitiveOpWitnessNotSet` naming the op.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "circuit/lowering.h"
#include "circuit/non_primitive_executor.h"
#include "circuit/non_primitive_trace.h"
#include "circuit/ops/context.h"
#include "circuit/ops/perm_config.h"
#include "field/goldilocks.h"
#include "hash/tip5_permutation.h"

namespace gq::circuit {

class CircuitBuilder;
struct Traces;

// The lanes of the permuted state.
inline constexpr std::size_t tip5_perm_width = hash::tip5_state_width;

// The input groups past the limbs: the Merkle index sum, then the Merkle bit.
constexpr std::size_t tip5_index_sum_slot(const Tip5Config& config) { return config.width_ext(); }
constexpr std::size_t tip5_merkle_bit_slot(const Tip5Config& config) { return config.width_ext() + 1; }

using Tip5PermuteFn = std::function<std::vector<ExtField>(std::span<const ExtField> input)>;

// The permutation callback: exactly 16 values (else aborts with "Tip5 D=1 input must have 16
// elements"); permutes their first limbs; returns 16 base values.
std::vector<ExtField> tip5_config_permute(std::span<const ExtField> input);

// The shared configuration stored under the Tip5 op type.
class Tip5PermConfig final : public OpConfig {
 public:
  explicit Tip5PermConfig(Tip5PermuteFn permute) : permute_(std::move(permute)) {}
  std::vector<ExtField> permute(std::span<const ExtField> input) const { return permute_(input); }

 private:
  Tip5PermuteFn permute_;
};

// One executed permutation as the Tip5 table sees it.
struct Tip5CircuitRow {
  bool new_start = false;
  // The state handed to the permutation (after chaining, private data, overwrites and swap).
  std::vector<ExtField> input_values;
  // Per lane: whether input group i holds exactly one witness, and that witness (else 0).
  std::array<bool, tip5_perm_width> in_ctl{};
  std::array<WitnessId, tip5_perm_width> input_indices{};
  std::array<bool, tip5_perm_width> out_ctl{};
  std::array<WitnessId, tip5_perm_width> output_indices{};
  bool mmcs_bit_ctl = false;
  WitnessId mmcs_bit_index;
  // The Merkle bit's value; false in normal mode.
  bool mmcs_bit = false;

  friend bool operator==(const Tip5CircuitRow&, const Tip5CircuitRow&) = default;
};

struct Tip5ExecutionState final : OpState {
  std::optional<std::vector<ExtField>> last_output_normal;
  std::optional<std::vector<ExtField>> last_output_merkle;
  std::vector<Tip5CircuitRow> rows;
  std::string fmt_debug() const override;
};

class Tip5PermExecutor final : public NonPrimitiveExecutor {
 public:
  Tip5PermExecutor(NpoTypeId op_type, Tip5Config config, bool new_start, bool merkle_path)
      : op_type_(std::move(op_type)), config_(config), new_start_(new_start), merkle_path_(merkle_path) {}

  std::string fmt_debug() const override;
  [[nodiscard]] std::expected<void, CircuitError> execute(const WitnessGroups& inputs,
                                                          const WitnessGroups& outputs,
                                                          ExecutionContext& context) const override;
  const NpoTypeId& op_type() const override { return op_type_; }
  std::optional<ChainFlags> chain_flags() const override { return ChainFlags{new_start_, merkle_path_}; }
  [[nodiscard]] std::expected<void, CircuitError> preprocess(const WitnessGroups& inputs,
                                                             const WitnessGroups& outputs,
                                                             PreprocessingSink& sink) const override;
  std::optional<std::size_t> exposed_output_count() const override { return config_.rate; }
  std::unique_ptr<NonPrimitiveExecutor> boxed_clone() const override {
    return std::make_unique<Tip5PermExecutor>(*this);
  }

  const Tip5Config& config() const { return config_; }

 private:
  NpoTypeId op_type_;
  Tip5Config config_;
  bool new_start_;
  bool merkle_path_;
};

// The Tip5 op type's entry in the lowering table: its name, lowering, trace generator and shared
// configuration.
class Tip5PermRegistration final : public NonPrimitiveLowering {
 public:
  Tip5PermRegistration(NpoTypeId op_type, std::shared_ptr<const Tip5PermConfig> op_config,
                       NpoTraceGenerator generator, Tip5Config config)
      : op_type_(std::move(op_type)),
        op_config_(std::move(op_config)),
        generator_(std::move(generator)),
        config_(config) {}

  NpoTypeId op_type() const override { return op_type_; }
  [[nodiscard]] std::expected<std::optional<Op>, CircuitBuilderError> lower(
      const PendingNonPrimitiveOp& pending, const NpoOutputList& outputs,
      LoweringContext& context) const override;
  NpoTraceGenerator trace_generator() const override { return generator_; }
  std::shared_ptr<const OpConfig> op_config() const override { return op_config_; }
  const Tip5Config& config() const { return config_; }

 private:
  NpoTypeId op_type_;
  std::shared_ptr<const Tip5PermConfig> op_config_;
  NpoTraceGenerator generator_;
  Tip5Config config_;
};

// Derives the op type name (aborting unless width 16 and 5 rounds) and wraps the permutation.
Tip5PermRegistration tip5_perm_registration(const Tip5Config& config, Tip5PermuteFn permute,
                                            NpoTraceGenerator generator);

// Registers the "goldilocks_w16_r5" Tip5 op type with `tip5_config_permute` and
// `tip5_trace_generator` on the builder.
void enable_tip5_perm(CircuitBuilder& builder);

// The Tip5 rows of one run, with every row's input values as exactly 16 base values (first limbs;
// missing lanes 0).
class Tip5Trace final : public NonPrimitiveTrace {
 public:
  Tip5Trace(NpoTypeId op_type, std::vector<Tip5CircuitRow> rows)
      : op_type_(std::move(op_type)), rows_(std::move(rows)) {}
  const NpoTypeId& op_type() const override { return op_type_; }
  std::size_t row_count() const override { return rows_.size(); }
  std::unique_ptr<NonPrimitiveTrace> boxed_clone() const override {
    return std::make_unique<Tip5Trace>(*this);
  }
  const std::vector<Tip5CircuitRow>& rows() const { return rows_; }

 private:
  NpoTypeId op_type_;
  std::vector<Tip5CircuitRow> rows_;
};

// The trace generator of the Tip5 op type: nothing when the run recorded no Tip5 row.
std::expected<std::unique_ptr<NonPrimitiveTrace>, CircuitError> tip5_trace_generator(const OpStates& states);

// The Tip5 trace of a run's traces for a configuration (aborting for an unknown one), or nullptr
// when it is absent or has no rows.
const Tip5Trace* find_tip5_trace(const Traces& traces, const Tip5Config& config);
// The 16 input lanes of every permutation, in row order: what the Tip5 table proves.
std::vector<std::array<field::Goldilocks, tip5_perm_width>> tip5_permutation_inputs(const Tip5Trace& trace);

// 16 input groups, each holding its limb or nothing.
ExprGroups optional_limbs_to_groups(const std::array<std::optional<ExprId>, tip5_perm_width>& limbs);

// The lowering's group-count check: Merkle mode needs width_ext + 2 input groups; normal mode
// width or width_ext + 2; both need rate or width output groups.
[[nodiscard]] std::expected<void, CircuitBuilderError> check_tip5_arity(const Tip5Config& config,
                                                                        std::size_t n_inputs,
                                                                        std::size_t n_outputs,
                                                                        bool merkle_path);

// The executor's layout check of a Merkle-mode op's input groups.
[[nodiscard]] std::expected<void, CircuitError> check_tip5_layout(const NpoTypeId& op_type,
                                                                  const Tip5Config& config,
                                                                  const WitnessGroups& inputs);

}  // namespace gq::circuit
