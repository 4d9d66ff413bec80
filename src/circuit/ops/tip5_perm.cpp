/*
 * Lowers, executes and preprocesses Tip5 permutation rows, then turns the executed rows into a
 * trace. Lowering maps each expression group to zero or one witness, where an empty group means
 * the lane or output is not wired. Execution builds the input lanes from chained output, private
 * siblings and witnesses, permutes them, writes the wired outputs and stores both the row and the
 * full output in the op type's state. A row without new_start depends on an earlier row of the
 * same mode, so rows must run in circuit order. Preprocessing pushes the matching flags and
 * indices, and the trace generator later reads the stored rows.
 */
#include "circuit/ops/tip5_perm.h"

#include <fmt/format.h>

#include <algorithm>

#include "circuit/circuit_builder.h"
#include "circuit/preprocessing_sink.h"
#include "circuit/runner.h"
#include "hash/tip5_permutation.h"
#include "platform/check.h"

namespace gq::circuit {

namespace {

constexpr std::string_view tip5_op_name = "Tip5Perm";

// An absent vector prints as None and an empty one as Some([]), so a dump shows whether a chain
// has any stored output.
std::string optional_values_debug(const std::optional<std::vector<ExtField>>& values) {
  if (!values) return "None";
  std::string out = "Some([";
  for (std::size_t i = 0; i < values->size(); ++i) out += (i ? ", " : "") + ext_field_debug((*values)[i]);
  return out + "])";
}

template <std::size_t N>
std::string bools_debug(const std::array<bool, N>& v) {
  std::string out = "[";
  // The separator is wrapped in std::string because both operands would otherwise be character
  // pointers, which cannot be added.
  for (std::size_t i = 0; i < N; ++i) out += std::string(i ? ", " : "") + (v[i] ? "true" : "false");
  return out + "]";
}

template <std::size_t N>
std::string ids_debug(const std::array<WitnessId, N>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < N; ++i) out += (i ? ", " : "") + debug_form(v[i]);
  return out + "]";
}

std::string row_debug(const Tip5CircuitRow& r) {
  std::string values = "[";
  for (std::size_t i = 0; i < r.input_values.size(); ++i)
    values += (i ? ", " : "") + ext_field_debug(r.input_values[i]);
  values += "]";
  // Doubled braces are how fmt prints a literal brace. The arguments must stay in the order of the
  // labels, since the placeholders are matched by position.
  return fmt::format(
      "Tip5CircuitRow {{ new_start: {}, input_values: {}, in_ctl: {}, input_indices: {}, out_ctl: {}, "
      "output_indices: {}, mmcs_bit_ctl: {}, mmcs_bit_index: {}, mmcs_bit: {} }}",
      r.new_start, values, bools_debug(r.in_ctl), ids_debug(r.input_indices), bools_debug(r.out_ctl),
      ids_debug(r.output_indices), r.mmcs_bit_ctl, r.mmcs_bit_index, r.mmcs_bit);
}

// The witnesses of one group of a lowered op, each mapped with the Tip5 context texts.
std::expected<std::vector<WitnessId>, CircuitBuilderError> map_group(const std::vector<ExprId>& group,
                                                                     std::string_view context_text,
                                                                     std::size_t position,
                                                                     LoweringContext& context) {
  // An empty group is valid and yields an empty result, which later stages take as not wired. The
  // position is used only in the error text, to tell which group failed to map.
  if (group.size() > 1) {
    return std::unexpected(CircuitBuilderError::non_primitive_op_arity(
        std::string(tip5_op_name), fmt::format("0 or 1 element per {}", context_text), group.size()));
  }
  std::vector<WitnessId> out;
  for (const ExprId e : group) {
    const auto w = context.lookup(e);
    if (!w) {
      return std::unexpected(CircuitBuilderError::missing_expr_mapping(
          e, fmt::format("{} {} {}", tip5_op_name, context_text, position)));
    }
    out.push_back(*w);
  }
  return out;
}

}  // namespace

std::vector<ExtField> tip5_config_permute(std::span<const ExtField> input) {
  // The loop below indexes the input by state position, so the sizes must match exactly. Only the
  // first limb of each lane enters the permutation, and each result is lifted back from a base
  // element.
  GQ_CHECK(input.size() == hash::tip5_state_width, "Tip5 D=1 input must have 16 elements");
  hash::Tip5State state;
  for (std::size_t i = 0; i < state.size(); ++i) state[i] = input[i].c0;
  hash::Tip5Permutation::permute_mut(state);
  std::vector<ExtField> out;
  out.reserve(state.size());
  for (const field::Goldilocks lane : state) out.emplace_back(lane);
  return out;
}

std::string Tip5ExecutionState::fmt_debug() const {
  std::string out =
      fmt::format("Tip5ExecutionState {{ last_output_normal: {}, last_output_merkle: {}, rows: [",
                  optional_values_debug(last_output_normal), optional_values_debug(last_output_merkle));
  for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? ", " : "") + row_debug(rows[i]);
  return out + "] }";
}

std::string Tip5PermExecutor::fmt_debug() const {
  return fmt::format(
      "Tip5PermExecutor {{ op_type: NpoTypeId({}), config: {}, new_start: {}, merkle_path: {} }}", op_type_,
      debug_string(config_), new_start_, merkle_path_);
}

std::expected<void, CircuitError> check_tip5_layout(const NpoTypeId& op_type, const Tip5Config& config,
                                                    const WitnessGroups& inputs) {
  // The Merkle bit is the last slot, so the group count is its index plus one. Limb groups come
  // first, then the index sum, then the bit: with width_ext = 16 and the two slots directly after
  // the limbs, that makes 18 groups.
  const std::size_t expected = tip5_merkle_bit_slot(config) + 1;
  if (inputs.size() != expected)
    return std::unexpected(CircuitError::non_primitive_op_layout_mismatch(
        op_type, fmt::format("{} input vectors", expected), inputs.size()));
  for (std::size_t i = 0; i < tip5_index_sum_slot(config); ++i) {
    if (inputs[i].size() > 1)
      return std::unexpected(CircuitError::non_primitive_op_layout_mismatch(
          op_type, "0 or 1 witness per input limb", inputs[i].size()));
  }
  if (const auto& sum = inputs[tip5_index_sum_slot(config)]; sum.size() > 1)
    return std::unexpected(
        CircuitError::incorrect_private_data_size(op_type, "0 or 1 element for mmcs_index_sum", sum.size()));
  if (const auto& bit = inputs[tip5_merkle_bit_slot(config)]; bit.size() > 1)
    return std::unexpected(
        CircuitError::incorrect_private_data_size(op_type, "0 or 1 element for mmcs_bit", bit.size()));
  return {};
}

std::expected<void, CircuitError> Tip5PermExecutor::execute(const WitnessGroups& inputs,
                                                            const WitnessGroups& outputs,
                                                            ExecutionContext& context) const {
  // The permutation function comes from the configuration registered for this op type, not from
  // the executor. A missing entry and an entry of another type are both reported as errors before
  // any witness is read.
  const auto config_handle = op_context_lookup(context, op_type_);
  if (!config_handle) return std::unexpected(config_handle.error());
  const auto* perm = dynamic_cast<const Tip5PermConfig*>(config_handle->get());
  if (perm == nullptr) return std::unexpected(CircuitError::invalid_non_primitive_op_configuration(op_type_));

  const std::size_t width = config_.width;
  const std::size_t width_ext = config_.width_ext();
  const std::size_t digest_ext = config_.digest_ext();
  const std::size_t merkle_bit_slot = tip5_merkle_bit_slot(config_);
  const std::size_t n = inputs.size();
  const std::size_t m = outputs.size();
  const NonPrimitiveOpId op_index = context.operation_index;
  // Null until a row of this op type has completed. That is acceptable for a row with new_start,
  // and the chained branches below test for it before using the stored output.
  const auto* state = op_state_get<Tip5ExecutionState>(context.op_states, op_type_);
  auto layout = [&](std::string expected, std::size_t got) {
    return std::unexpected(
        CircuitError::non_primitive_op_layout_mismatch(op_type_, std::move(expected), got));
  };
  auto read = [&](WitnessId w) { return context.witness.read_for_operation(w, op_index); };

  // Lanes are filled in layers, each overriding the one before: zero, then chained output, then
  // siblings in Merkle mode, then wired witnesses. Changing that order changes which source wins.
  std::vector<ExtField> lanes(width, ExtField::zero());
  bool bit = false;
  if (!merkle_path_) {
    // Normal mode accepts two layouts: one group per lane, or the Merkle layout with its two tail
    // slots left empty. The second lets a caller use the same group shape for both modes.
    if (n != width) {
      if (n != width_ext + 2)
        return layout(fmt::format("{} or {} input vectors for Tip5 (d=1)", width, width_ext + 2), n);
      for (std::size_t t = 0; t < 2; ++t) {
        const auto& tail = inputs[width_ext + t];
        if (!tail.empty())
          return layout(fmt::format("empty mmcs slots for Tip5 D=1 non-Merkle (tail slot {})", t),
                        tail.size());
      }
    }
    for (std::size_t i = 0; i < std::min(width, n); ++i) {
      if (inputs[i].size() > 1)
        return layout(fmt::format("0 or 1 witness per input element {}", i), inputs[i].size());
    }
    if (m != config_.rate && m != width)
      return layout(fmt::format("{} or {} output vectors for Tip5 (d=1)", config_.rate, width), m);
    if (!new_start_) {
      if (state == nullptr || !state->last_output_normal)
        return std::unexpected(
            CircuitError::with_operation(CircuitError::Kind::Tip5ChainMissingPreviousState, op_index));
      // In normal mode the entire previous output carries over, capacity included, as a sponge
      // needs. Wired inputs then replace single lanes: if only lane 0 is wired, the other lanes
      // keep the chained values.
      const auto& prev = *state->last_output_normal;
      std::copy_n(prev.begin(), std::min(prev.size(), width), lanes.begin());
    }
  } else {
    if (auto r = check_tip5_layout(op_type_, config_, inputs); !r) return r;
    if (m != config_.rate && m != width)
      return layout(fmt::format("{} or {} output vectors", config_.rate, width), m);
    const std::vector<ExtField>* siblings = nullptr;
    // The pointer form of any_cast yields null on a different stored type instead of throwing.
    // Without siblings the second half stays zero unless witnesses fill it.
    if (const std::any* data = context.own_private_data())
      siblings = std::any_cast<std::vector<ExtField>>(data);
    const auto& bit_group = inputs[merkle_bit_slot];
    if (bit_group.empty()) {
      return std::unexpected(CircuitError::incorrect_private_data(
          op_type_, op_index, "mmcs_bit must be provided when merkle_path=true", "missing mmcs_bit"));
    }
    const auto bit_value = read(bit_group[0]);
    if (!bit_value) return std::unexpected(bit_value.error());
    // The bit must be a base field 0 or 1. A value of 2 fails on the first limb, and (1, 3) fails
    // because its second limb is not zero, so the later test for one is a complete decision.
    if (!bit_value->c1.is_zero() || bit_value->c0.as_canonical_u64() > 1) {
      return std::unexpected(CircuitError::incorrect_private_data(
          op_type_, op_index, "boolean mmcs_bit (0 or 1)", ext_field_debug(*bit_value)));
    }
    bit = bit_value->c0.is_one();
    if (!new_start_) {
      if (state == nullptr || !state->last_output_merkle)
        return std::unexpected(
            CircuitError::with_operation(CircuitError::Kind::Tip5ChainMissingPreviousState, op_index));
      // Only the previous digest carries over; the sibling half and the capacity start at zero.
      const auto& prev = *state->last_output_merkle;
      std::copy_n(prev.begin(), std::min(prev.size(), digest_ext), lanes.begin());
    }
    // The sibling is placed in the second half as if the chained digest were the left child; the
    // swap below corrects the order when the bit is 1. A shorter sibling list fills only its own
    // length.
    if (siblings != nullptr) {
      for (std::size_t k = 0; k < std::min(digest_ext, siblings->size()); ++k)
        lanes[digest_ext + k] = (*siblings)[k];
    }
  }
  // Witnesses are applied after the chained and private values so that a wired lane wins. The
  // bound stops at the lane groups, so extra slots beyond the state width are not taken as lanes.
  for (std::size_t i = 0; i < std::min(width, n); ++i) {
    if (inputs[i].size() != 1) continue;
    const auto v = read(inputs[i][0]);
    if (!v) return std::unexpected(v.error());
    lanes[i] = *v;
  }
  // The swap comes last, so inputs are wired in unswapped order. With digest_ext = 5 and bit 1,
  // the chained digest moves from lanes 0..4 to 5..9 and the sibling moves to 0..4; lanes from 10
  // on stay put.
  if (bit) std::swap_ranges(lanes.begin(), lanes.begin() + digest_ext, lanes.begin() + digest_ext);

  const std::vector<ExtField> out = perm->permute(lanes);

  Tip5CircuitRow row;
  row.new_start = new_start_;
  // The stored lanes are those given to the permutation, after any swap. The control flags and
  // indices set below keep the slot positions from before it, so with bit 1 a witness wired at
  // slot 0 has its value at lane digest_ext.
  row.input_values = lanes;
  // The row's arrays have a fixed size, so the loop is bounded by it as well as by the configured
  // width. Slots that are not wired keep their default flag and index.
  for (std::size_t i = 0; i < std::min(width, tip5_perm_width); ++i) {
    if (i < n && inputs[i].size() == 1) {
      row.in_ctl[i] = true;
      row.input_indices[i] = inputs[i][0];
    }
    if (i < m && outputs[i].size() == 1) {
      row.out_ctl[i] = true;
      row.output_indices[i] = outputs[i][0];
    }
  }
  if (merkle_path_ && n > merkle_bit_slot && inputs[merkle_bit_slot].size() == 1) {
    row.mmcs_bit_ctl = true;
    row.mmcs_bit_index = inputs[merkle_bit_slot][0];
  } else if (!merkle_path_ && context.profile == platform::ProverProfile::Hardened) {
    // As the preprocessing wires it: the bit of a normal-mode row is read from witness 0, the
    // zero constant.
    row.mmcs_bit_ctl = true;
    row.mmcs_bit_index = WitnessId{0};
  }
  row.mmcs_bit = bit;

  // When fewer outputs than lanes are passed, only the leading lanes are written. Unwired lanes
  // are skipped here but still reach the next row through the stored state.
  for (std::size_t i = 0; i < std::min<std::size_t>(m, out.size()); ++i) {
    if (outputs[i].empty()) continue;
    if (outputs[i].size() > 1) return layout("0 or 1 witness per output limb", outputs[i].size());
    if (auto r = context.witness.write(outputs[i][0], out[i]); !r) return r;
  }
  // State changes only after every output write has succeeded, so a failed row is neither logged
  // nor chained from. Each mode has its own last output: a Merkle row between two normal rows does
  // not disturb the normal chain.
  auto& own = op_state_get_or_insert<Tip5ExecutionState>(context.op_states, op_type_);
  (merkle_path_ ? own.last_output_merkle : own.last_output_normal) = out;
  // Rows are appended in execution order, and the trace generator keeps that order.
  own.rows.push_back(std::move(row));
  return {};
}

// Emits one preprocessed row, whose layout is fixed by the order of pushes: input flags, input
// indices, output indices, output flags, then the bit's flag and index. With 16 inputs and 16
// outputs that is 66 entries, counting one per index. Note that flags precede indices for inputs
// but follow them for outputs; reordering the loops would shift the columns.
std::expected<void, CircuitError> Tip5PermExecutor::preprocess(const WitnessGroups& inputs,
                                                               const WitnessGroups& outputs,
                                                               PreprocessingSink& sink) const {
  const std::size_t width = config_.width;
  const std::size_t n = std::min(inputs.size(), width);
  const std::size_t m = std::min(outputs.size(), width);
  auto push_flag = [&](bool flag) {
    const ExtField v = flag ? ExtField::one() : ExtField::zero();
    sink.push_values(op_type_, std::span(&v, 1));
  };
  auto layout = [&](const char* expected, std::size_t got) {
    return std::unexpected(CircuitError::non_primitive_op_layout_mismatch(op_type_, expected, got));
  };
  for (std::size_t i = 0; i < n; ++i) push_flag(!inputs[i].empty());
  for (std::size_t i = 0; i < n; ++i) {
    if (inputs[i].size() > 1) return layout("0 or 1 witness per input limb", inputs[i].size());
    // A zero fills the index position of an unwired lane so that later entries keep their places.
    // The flag pushed in the loop above is what marks the lane as unwired.
    if (inputs[i].empty()) {
      push_flag(false);
    } else if (auto r = sink.push_read_indices(op_type_, inputs[i]); !r) {
      return r;
    }
  }
  for (std::size_t i = 0; i < m; ++i) {
    if (outputs[i].size() > 1) return layout("0 or 1 witness per output limb", outputs[i].size());
    if (outputs[i].empty()) {
      push_flag(false);
    } else {
      // Outputs use push_indices where inputs use push_read_indices, because this row produces
      // those witnesses and does not read them.
      sink.push_indices(op_type_, outputs[i]);
    }
  }
  for (std::size_t i = 0; i < m; ++i) push_flag(!outputs[i].empty());

  if (!merkle_path_) {
    if (sink.profile() == platform::ProverProfile::Hardened) {
      // The table leaves the bit of a normal-mode row free unless it is bound: read it from
      // witness 0, the zero constant, so the bus pins it to zero.
      push_flag(true);
      const WitnessId zero{0};
      return sink.push_read_indices(op_type_, std::span(&zero, 1));
    }
    // Two zeros stand for the bit's flag and index, matching the two entries pushed in the other
    // branches, so the row has the same length whichever one is taken.
    push_flag(false);
    push_flag(false);
    return {};
  }
  const std::size_t merkle_bit_slot = tip5_merkle_bit_slot(config_);
  const bool has_bit = inputs.size() > merkle_bit_slot && !inputs[merkle_bit_slot].empty();
  push_flag(has_bit);
  if (!has_bit) {
    push_flag(false);
    return {};
  }
  if (inputs[merkle_bit_slot].size() > 1)
    return layout("0 or 1 witness for mmcs_bit", inputs[merkle_bit_slot].size());
  return sink.push_read_indices(op_type_, inputs[merkle_bit_slot]);
}

std::expected<std::optional<Op>, CircuitBuilderError> Tip5PermRegistration::lower(
    const PendingNonPrimitiveOp& pending, const NpoOutputList& outputs, LoweringContext& context) const {
  // Slots for the outputs must exist before the output groups are mapped below, since map_group
  // reports an expression without a witness as an error.
  for (const auto& [idx, e] : outputs) context.alloc_output_slot(e);
  const auto* params = std::get_if<Tip5PermParams>(&pending.params);
  if (params == nullptr)
    return std::unexpected(CircuitBuilderError::invalid_non_primitive_op_configuration(pending.op_type));
  const std::size_t n = pending.inputs.size();
  // The group counts are checked before any mapping, so the slot tests below can rely on an
  // accepted layout, and the executor later receives counts that its own checks accept.
  if (auto r = check_tip5_arity(config_, n, pending.outputs.size(), params->merkle_path); !r)
    return std::unexpected(r.error());

  const std::size_t width_ext = config_.width_ext();
  WitnessGroups inputs;
  inputs.reserve(n);
  for (std::size_t g = 0; g < n; ++g) {
    // The text only labels errors and does not affect the mapping. In the long layout, groups
    // below width_ext are limbs, and the two after them are told apart by the index sum slot.
    std::string_view text;
    if (!params->merkle_path && n == config_.width) {
      text = "d=1 input";
    } else if (g < width_ext) {
      text = "input limb";
    } else {
      text = g == tip5_index_sum_slot(config_) ? "mmcs_index_sum" : "mmcs_bit";
    }
    auto group = map_group(pending.inputs[g], text, g, context);
    if (!group) return std::unexpected(group.error());
    inputs.push_back(std::move(*group));
  }
  WitnessGroups outs;
  outs.reserve(pending.outputs.size());
  for (std::size_t g = 0; g < pending.outputs.size(); ++g) {
    auto group = map_group(pending.outputs[g], "output", g, context);
    if (!group) return std::unexpected(group.error());
    outs.push_back(std::move(*group));
  }
  auto executor =
      std::make_unique<Tip5PermExecutor>(pending.op_type, config_, params->new_start, params->merkle_path);
  return Op(NonPrimitiveOp(std::move(inputs), std::move(outs), std::move(executor), pending.op_id));
}

std::expected<void, CircuitBuilderError> check_tip5_arity(const Tip5Config& config, std::size_t n_inputs,
                                                          std::size_t n_outputs, bool merkle_path) {
  // One group per extension lane plus the index sum and the bit. Merkle mode accepts only this
  // count because it needs the bit slot, while normal mode also accepts one group per base lane.
  // With both widths at 16, Merkle rows need 18 inputs and normal rows may have 16 or 18.
  const std::size_t g = config.width_ext() + 2;
  const std::string op(tip5_op_name);
  if (merkle_path) {
    if (n_inputs != g)
      return std::unexpected(
          CircuitBuilderError::non_primitive_op_arity(op, fmt::format("{} inputs", g), n_inputs));
  } else if (n_inputs != config.width && n_inputs != g) {
    return std::unexpected(CircuitBuilderError::non_primitive_op_arity(
        op, fmt::format("{} or {} inputs for Tip5 (d=1)", config.width, g), n_inputs));
  }
  if (n_outputs != config.rate && n_outputs != config.width) {
    return std::unexpected(CircuitBuilderError::non_primitive_op_arity(
        op, fmt::format("{} or {} outputs for Tip5 (d=1)", config.rate, config.width), n_outputs));
  }
  return {};
}

Tip5PermRegistration tip5_perm_registration(const Tip5Config& config, Tip5PermuteFn permute,
                                            NpoTraceGenerator generator) {
  // The same configuration determines the op type and is kept for lowering, so the key under which
  // rows are stored agrees with the layout used to check them.
  return Tip5PermRegistration(tip5_op_type(config),
                              std::make_shared<const Tip5PermConfig>(std::move(permute)),
                              std::move(generator), config);
}

// Must run before Tip5 operations are added to this builder, since adding one checks that its op
// type is enabled.
void enable_tip5_perm(CircuitBuilder& builder) {
  builder.register_non_primitive(std::make_shared<const Tip5PermRegistration>(
      tip5_perm_registration(Tip5Config::goldilocks_w16_r5(), tip5_config_permute, tip5_trace_generator)));
}

std::expected<std::unique_ptr<NonPrimitiveTrace>, CircuitError> tip5_trace_generator(const OpStates& states) {
  // This key must equal the op type derived from the configuration that enable_tip5_perm
  // registers. Executors store their rows under that op type, so a different key would find no
  // state and yield no trace.
  const NpoTypeId key = "tip5_perm/goldilocks_w16_r5";
  const auto* state = op_state_get<Tip5ExecutionState>(states, key);
  // A null result without an error means that no permutation ran, which is a normal outcome for a
  // circuit that does not use this op.
  if (state == nullptr || state->rows.empty()) return nullptr;
  // The states are read-only here, so the rows are copied and the copy is normalised. Each row
  // ends up with exactly tip5_perm_width lanes holding first limbs only, padded with zeros if the
  // row was shorter.
  std::vector<Tip5CircuitRow> rows = state->rows;
  for (Tip5CircuitRow& row : rows) {
    std::vector<ExtField> base(tip5_perm_width, ExtField::zero());
    for (std::size_t i = 0; i < std::min(tip5_perm_width, row.input_values.size()); ++i)
      base[i] = ExtField(row.input_values[i].c0);
    row.input_values = std::move(base);
  }
  return std::make_unique<Tip5Trace>(key, std::move(rows));
}

// Null covers three cases: no entry for the op type, an entry of another trace type, and a trace
// without rows. The returned pointer is owned by the traces object and must not outlive it.
const Tip5Trace* find_tip5_trace(const Traces& traces, const Tip5Config& config) {
  const auto it = traces.non_primitive_traces.find(tip5_op_type(config));
  if (it == traces.non_primitive_traces.end()) return nullptr;
  const auto* trace = dynamic_cast<const Tip5Trace*>(it->second.get());
  if (trace == nullptr || trace->row_count() == 0) return nullptr;
  return trace;
}

// Returns one state per row in trace order, ready to be permuted as it stands: the stored lanes
// already include any Merkle swap, so callers must not swap again.
std::vector<std::array<field::Goldilocks, tip5_perm_width>> tip5_permutation_inputs(const Tip5Trace& trace) {
  std::vector<std::array<field::Goldilocks, tip5_perm_width>> out;
  out.reserve(trace.row_count());
  for (const Tip5CircuitRow& row : trace.rows()) {
    std::array<field::Goldilocks, tip5_perm_width> lanes{};
    for (std::size_t i = 0; i < std::min(tip5_perm_width, row.input_values.size()); ++i)
      lanes[i] = row.input_values[i].c0;
    out.push_back(lanes);
  }
  return out;
}

// Position is preserved: an absent limb becomes an empty group instead of being dropped. Limbs [a,
// none, b, ...] become [[a], [], [b], ...], the form of zero or one element per group that
// lowering expects.
ExprGroups optional_limbs_to_groups(const std::array<std::optional<ExprId>, tip5_perm_width>& limbs) {
  ExprGroups groups(limbs.size());
  for (std::size_t i = 0; i < limbs.size(); ++i) {
    if (limbs[i]) groups[i].push_back(*limbs[i]);
  }
  return groups;
}

}  // namespace gq::circuit
