#pragma once
// Recompose: the non-primitive operation that joins d = 2 base coefficients into one extension
// value. Input group [w0, w1] holding base values; the output gets (first limb of w0, first limb
// of w1). Two op types share one implementation, "recompose" and "recompose/coeff"; they differ
// only in `coeff_witness_ctl`, which the recompose table reads.
//
// `RecomposeLowering` is the op types' entry in the lowering table (the trace generator comes
// from the table layer that registers it); `RecomposeExecutor` runs the op and records one
// `RecomposeCircuitRow` per execution in the op type's `RecomposeExecutionState`.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "circuit/lowering.h"
#include "circuit/non_primitive_executor.h"
#include "circuit/ops/context.h"

namespace gq::circuit {

using RecomposeFn = std::function<ExtField(std::span<const ExtField> values)>;

// (first limb of values[0], first limb of values[1]); fewer than two values abort.
ExtField recompose_config_combine(std::span<const ExtField> values);

struct RecomposeCircuitRow {
  std::vector<WitnessId> input_wids;
  WitnessId output_wid;
  std::vector<ExtField> values;
};

struct RecomposeExecutionState final : OpState {
  std::vector<RecomposeCircuitRow> rows;
  std::string fmt_debug() const override;
};

class RecomposeLowering final : public NonPrimitiveLowering {
 public:
  RecomposeLowering(NpoTraceGenerator trace_generator, std::shared_ptr<const RecomposeFn> recompose_fn,
                    std::size_t d, bool coeff_witness_ctl)
      : trace_generator_(std::move(trace_generator)),
        recompose_fn_(std::move(recompose_fn)),
        d_(d),
        coeff_witness_ctl_(coeff_witness_ctl) {}

  NpoTypeId op_type() const override { return coeff_witness_ctl_ ? "recompose/coeff" : "recompose"; }
  [[nodiscard]] std::expected<std::optional<Op>, CircuitBuilderError> lower(
      const PendingNonPrimitiveOp& pending, const NpoOutputList& outputs,
      LoweringContext& context) const override;
  NpoTraceGenerator trace_generator() const override { return trace_generator_; }
  std::shared_ptr<const OpConfig> op_config() const override { return std::make_shared<EmptyOpConfig>(); }

 private:
  NpoTraceGenerator trace_generator_;
  std::shared_ptr<const RecomposeFn> recompose_fn_;
  std::size_t d_;
  bool coeff_witness_ctl_;
};

class RecomposeExecutor final : public NonPrimitiveExecutor {
 public:
  RecomposeExecutor(NpoTypeId op_type, std::shared_ptr<const RecomposeFn> recompose_fn, std::size_t d,
                    bool coeff_witness_ctl)
      : op_type_(std::move(op_type)),
        recompose_fn_(std::move(recompose_fn)),
        d_(d),
        coeff_witness_ctl_(coeff_witness_ctl) {}

  std::string fmt_debug() const override;
  [[nodiscard]] std::expected<void, CircuitError> execute(const WitnessGroups& inputs,
                                                          const WitnessGroups& outputs,
                                                          ExecutionContext& context) const override;
  const NpoTypeId& op_type() const override { return op_type_; }
  std::optional<ChainFlags> chain_flags() const override { return std::nullopt; }
  [[nodiscard]] std::expected<void, CircuitError> preprocess(const WitnessGroups& inputs,
                                                             const WitnessGroups& outputs,
                                                             PreprocessingSink& sink) const override;
  std::optional<std::size_t> exposed_output_count() const override { return 1; }
  std::unique_ptr<NonPrimitiveExecutor> boxed_clone() const override {
    return std::make_unique<RecomposeExecutor>(*this);
  }

  std::size_t d() const { return d_; }
  bool coeff_witness_ctl() const { return coeff_witness_ctl_; }

 private:
  NpoTypeId op_type_;
  std::shared_ptr<const RecomposeFn> recompose_fn_;
  std::size_t d_;
  bool coeff_witness_ctl_;
};

}  // namespace gq::circuit
