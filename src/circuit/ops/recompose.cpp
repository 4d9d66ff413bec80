/*
 * Turns a recompose operation from builder expressions into a runnable op, runs it, and describes
 * its wiring to the table. Lowering resolves the coefficient and output expressions to witness ids
 * and hands the executor the same size, combine function and flag it was built with. At run time
 * the executor reads the coefficients, writes the joined value and logs a row under its op type.
 * Preprocessing walks the same groups without values, so the two must agree on the group layout.
 */
#include "circuit/ops/recompose.h"

#include <fmt/format.h>

#include "circuit/preprocessing_sink.h"
#include "platform/check.h"

namespace gq::circuit {

ExtField recompose_config_combine(std::span<const ExtField> values) {
  // Both entries are indexed below, so a shorter span stops here. Only the first limbs of the
  // first two entries count: (5, 0) and (7, 0) give (5, 7).
  GQ_CHECK(values.size() >= 2, "index out of bounds");
  return ExtField(values[0].c0, values[1].c0);
}

std::string RecomposeExecutionState::fmt_debug() const {
  std::string out = "RecomposeExecutionState { rows: [";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RecomposeCircuitRow& row = rows[i];
    std::string ids;
    for (std::size_t k = 0; k < row.input_wids.size(); ++k)
      ids += (k ? ", " : "") + debug_form(row.input_wids[k]);
    std::string values;
    for (std::size_t k = 0; k < row.values.size(); ++k)
      values += (k ? ", " : "") + ext_field_debug(row.values[k]);
    out += fmt::format("{}RecomposeCircuitRow {{ input_wids: [{}], output_wid: {}, values: [{}] }}",
                       i ? ", " : "", ids, row.output_wid, values);
  }
  return out + "] }";
}

std::expected<std::optional<Op>, CircuitBuilderError> RecomposeLowering::lower(
    const PendingNonPrimitiveOp& pending, const NpoOutputList& outputs, LoweringContext& context) const {
  // Output slots are allocated before anything else, because the lookup of the output expression
  // further down fails unless that expression already has a witness.
  for (const auto& [idx, e] : outputs) context.alloc_output_slot(e);
  if (!std::holds_alternative<NoParams>(pending.params))
    return std::unexpected(CircuitBuilderError::invalid_non_primitive_op_configuration(pending.op_type));
  // The executor repeats this shape test on the lowered groups. With d = 2 the accepted shape is
  // one group of two expressions, not two groups of one.
  if (pending.inputs.size() != 1 || pending.inputs[0].size() != d_) {
    return std::unexpected(CircuitBuilderError::non_primitive_op_arity(
        "Recompose", fmt::format("1 input group with {} base-field coefficients", d_),
        pending.inputs.size()));
  }
  std::vector<WitnessId> coefficients;
  for (std::size_t i = 0; i < pending.inputs[0].size(); ++i) {
    const ExprId e = pending.inputs[0][i];
    const auto w = context.lookup(e);
    if (!w)
      return std::unexpected(
          CircuitBuilderError::missing_expr_mapping(e, fmt::format("Recompose input coefficient {}", i)));
    coefficients.push_back(*w);
  }
  if (outputs.size() != 1)
    return std::unexpected(CircuitBuilderError::non_primitive_op_arity(
        "Recompose", "1 output (extension field element)", outputs.size()));
  const ExprId out_expr = outputs[0].second;
  const auto out = context.lookup(out_expr);
  if (!out) return std::unexpected(CircuitBuilderError::missing_expr_mapping(out_expr, "Recompose output"));
  auto executor = std::make_unique<RecomposeExecutor>(op_type(), recompose_fn_, d_, coeff_witness_ctl_);
  return Op(NonPrimitiveOp({std::move(coefficients)}, {{*out}}, std::move(executor), pending.op_id));
}

std::string RecomposeExecutor::fmt_debug() const {
  return fmt::format("RecomposeExecutor {{ op_type: NpoTypeId({}), d: {}, coeff_witness_ctl: {} }}", op_type_,
                     d_, coeff_witness_ctl_);
}

std::expected<void, CircuitError> RecomposeExecutor::execute(const WitnessGroups& inputs,
                                                             const WitnessGroups& outputs,
                                                             ExecutionContext& context) const {
  if (inputs.size() != 1 || inputs[0].size() != d_) {
    return std::unexpected(CircuitError::non_primitive_op_layout_mismatch(
        op_type_, fmt::format("1 input group with {} witnesses", d_), inputs.size()));
  }
  if (outputs.size() != 1 || outputs[0].size() != 1)
    return std::unexpected(CircuitError::non_primitive_op_layout_mismatch(
        op_type_, "1 output group with 1 witness", outputs.size()));
  std::vector<ExtField> values;
  values.reserve(inputs[0].size());
  for (const WitnessId w : inputs[0]) {
    // A failed read ends the run before the output is written or a row is logged, so a logged row
    // has a full set of coefficients.
    const auto v = context.witness.read_for_operation(w, context.operation_index);
    if (!v) return std::unexpected(v.error());
    values.push_back(*v);
  }
  const ExtField result = (*recompose_fn_)(values);
  const WitnessId out = outputs[0][0];
  // The write comes before the logging, so a rejected output value leaves no row behind. The
  // values vector is moved into the row only after the combine function has used it.
  if (auto r = context.witness.write(out, result); !r) return r;
  op_state_get_or_insert<RecomposeExecutionState>(context.op_states, op_type_)
      .rows.push_back(RecomposeCircuitRow{inputs[0], out, std::move(values)});
  return {};
}

std::expected<void, CircuitError> RecomposeExecutor::preprocess(const WitnessGroups& inputs,
                                                                const WitnessGroups& outputs,
                                                                PreprocessingSink& sink) const {
  GQ_CHECK(outputs.size() == 1 && outputs[0].size() == 1 && inputs.size() == 1,
           "recompose preprocessing needs one input group and one output witness");
  // Each index is paired with a value of one, the output first and then the inputs in group order.
  // For two coefficients the sink receives three index and value pairs: output, w0, w1.
  const ExtField one = ExtField::one();
  const WitnessId out = outputs[0][0];
  sink.push_indices(op_type_, std::span(&out, 1));
  sink.push_values(op_type_, std::span(&one, 1));
  for (const WitnessId w : inputs[0]) {
    sink.push_indices(op_type_, std::span(&w, 1));
    sink.push_values(op_type_, std::span(&one, 1));
    // Both branches can be skipped: a hint limb that a non-primitive op has already introduced
    // gets neither a read nor a second introduction here. Its index and value are still pushed
    // above, so the row keeps its shape.
    if (!sink.is_hint_output(w) || (sink.is_introduced(w) && !sink.introduced_by_non_primitive(w))) {
      // An ordinary input, or a hint limb another op (an ALU claim) put on the bus first: read.
      sink.count_reads(std::span(&w, 1));
    } else if (!sink.is_introduced(w)) {
      // A hint limb no op has put on the bus: the recompose table's first row reading it creates
      // it (and counts the reads of later recompose rows itself), so an ALU row after this op must
      // read the limb, not claim it a second time.
      sink.introduce(w);
    }
  }
  return {};
}

}  // namespace gq::circuit
