// The build driver: enabled-op check, lowering, deduplication, fusion, Horner chain repair,
// assembly.

#include "circuit/circuit_builder.h"
#include "circuit/passes.h"

namespace gq::circuit {

// Runs only on an expiring builder, because it moves the op configs, trace generators and table
// extras out, so the builder must not be used afterwards. The first failing step ends the build
// with its error.
std::expected<Circuit, CircuitBuilderError> CircuitBuilder::build() && {
  // Pushing an op does not test its type, so a type may be registered after its ops were pushed
  // and an unregistered one is reported here.
  for (const PendingNonPrimitiveOp& op : pending_ops_) {
    if (auto r = ensure_op_enabled(op.op_type); !r) return std::unexpected(r.error());
  }
  auto lowered = lower_expressions(exprs_, pending_ops_, connects_, lowering_handlers_, public_input_count_,
                                   private_input_count_, 0);
  if (!lowered) return std::unexpected(lowered.error());

  WitnessAliases aliases;
  aliases.reserve(lowered->ops.size());
  AluDedupTable table;
  table.reserve(lowered->ops.size());
  // Fills `aliases`, so each later resolve_alias call depends on this step having run.
  std::vector<Op> ops = deduplicate_alu_ops(std::move(lowered->ops), aliases, table);
  // The runner writes the input slots, at their alias roots, before the first op.
  std::vector<WitnessId> run_inputs;
  run_inputs.reserve(lowered->public_rows.size() + lowered->private_input_rows.size());
  for (const auto* rows : {&lowered->public_rows, &lowered->private_input_rows}) {
    for (const WitnessId w : *rows) run_inputs.push_back(resolve_alias(aliases, w));
  }
  // The use-def info is taken in a statement of its own because the next call moves `ops` away.
  UseDefInfo info = collect_use_def_info(ops);
  FusionResult fused = fuse_mul_add(std::move(info), std::move(ops), run_inputs);
  ops = std::move(fused.ops);
  std::uint32_t witness_count = lowered->witness_count;
  ops = keep_horner_chains_contiguous(std::move(ops), witness_count);

  Circuit circuit;
  circuit.witness_count = witness_count;
  circuit.expr_to_witness = std::move(lowered->expr_to_widx);
  // Lowering's maps still name the slots from before deduplication. With an alias 9 -> 4, an
  // expression stored at 9 is rewritten to 4.
  for (auto& [expr, w] : circuit.expr_to_witness) w = resolve_alias(aliases, w);
  circuit.public_rows = std::move(lowered->public_rows);
  for (WitnessId& w : circuit.public_rows) w = resolve_alias(aliases, w);
  circuit.private_input_rows = std::move(lowered->private_input_rows);
  for (WitnessId& w : circuit.private_input_rows) w = resolve_alias(aliases, w);
  circuit.ops = std::move(ops);
  circuit.public_input_count = public_input_count_;
  circuit.private_input_count = private_input_count_;
  // Moved only now, since the loops above still resolve through it; with no aliases the optional
  // stays empty.
  if (!aliases.empty()) circuit.witness_aliases = std::move(aliases);
  circuit.enabled_ops = std::move(enabled_ops_);
  circuit.npo_trace_generators = std::move(trace_generators_);
  // std::map keys come out in ascending byte order, a shorter key before its extensions.
  for (const auto& [name, generator] : circuit.npo_trace_generators)
    circuit.npo_trace_generator_order.push_back(name);
  for (const auto& [tag, expr] : tags_) {
    // Read after alias resolution, so a tag names a root slot. A tagged expression that got no
    // slot fails the whole build.
    const auto it = circuit.expr_to_witness.find(expr);
    if (it == circuit.expr_to_witness.end())
      return std::unexpected(CircuitBuilderError::missing_expr_mapping(expr, tag));
    circuit.tagged_witnesses.insert_or_assign(tag, it->second);
  }
  circuit.npo_table_extras = std::move(npo_table_extras_);
  circuit.profile = profile_;
  circuit.refused_fusions = fused.refused;
  return circuit;
}

}  // namespace gq::circuit
