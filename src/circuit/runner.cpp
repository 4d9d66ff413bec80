/*
 * Executes a circuit's ops over one witness table and turns the filled table into traces. Inputs
 * are written into their slots first; the ops then read slots and fill further ones, while
 * non-primitive ops also share `op_states_`, from which the trace generators later build their
 * tables. Aliases are resolved after the last op and before the check that every slot is set,
 * since an aliased slot may get its value only there. The Const, Public and ALU rows come out in
 * the same order as the preprocessed values of those ops.
 */
#include "circuit/runner.h"

#include <algorithm>

#include "platform/check.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::circuit {

namespace {
constexpr std::string_view log_target = "qn_circuit::tables::runner";
}  // namespace

// Both per-op tables are indexed directly by op id, so they need the highest id plus one entries:
// ids 3 and 7 give eight slots, six of them without a position. With no non-primitive op both stay
// empty and every id is rejected later.
CircuitRunner::CircuitRunner(const Circuit& circuit)
    : circuit_(circuit), witness_(circuit.witness_count), witness_aliases_(circuit.witness_aliases) {
  std::optional<std::uint32_t> max_id;
  for (const Op& op : circuit.ops) {
    if (const auto* npo = std::get_if<NonPrimitiveOp>(&op))
      max_id = std::max(max_id.value_or(0), npo->op_id.value);
  }
  if (!max_id) return;
  private_data_.resize(std::size_t{*max_id} + 1);
  op_positions_.resize(std::size_t{*max_id} + 1);
  for (std::size_t i = 0; i < circuit.ops.size(); ++i) {
    if (const auto* npo = std::get_if<NonPrimitiveOp>(&circuit.ops[i])) {
      auto& position = op_positions_[npo->op_id.value];
      // If two ops share an id, the first in list order keeps the position.
      if (!position) position = i;
    }
  }
}

// Writes `values[i]` to slot `rows[i]`. Both lengths are checked before the first write, so a
// mismatch leaves the table untouched; `is_public` only selects the error. Three values against an
// expected count of three but only two rows gives the missing-mapping error.
std::expected<void, CircuitError> CircuitRunner::set_inputs(std::span<const ExtField> values,
                                                            std::uint64_t expected_count,
                                                            const std::vector<WitnessId>& rows,
                                                            bool is_public) {
  if (values.size() != expected_count) {
    return std::unexpected(is_public
                               ? CircuitError::public_input_length_mismatch(expected_count, values.size())
                               : CircuitError::private_input_length_mismatch(expected_count, values.size()));
  }
  if (values.size() != rows.size()) {
    return std::unexpected(CircuitError::unit(is_public ? CircuitError::Kind::MissingPublicRowsMapping
                                                        : CircuitError::Kind::MissingPrivateRowsMapping));
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (auto r = witness_.write(rows[i], values[i]); !r) return r;
  }
  return {};
}

std::expected<void, CircuitError> CircuitRunner::set_public_inputs(std::span<const ExtField> values) {
  return set_inputs(values, circuit_.public_input_count, circuit_.public_rows, true);
}

std::expected<void, CircuitError> CircuitRunner::set_private_inputs(std::span<const ExtField> values) {
  return set_inputs(values, circuit_.private_input_count, circuit_.private_input_rows, false);
}

std::expected<void, CircuitError> CircuitRunner::set_non_primitive_op_private_data(NonPrimitiveOpId op_id,
                                                                                   std::any data) {
  const std::size_t id = op_id.value;
  if (id >= private_data_.size() || id >= op_positions_.size() || !op_positions_[id])
    return std::unexpected(CircuitError::non_primitive_op_id_out_of_range(op_id.value, private_data_.size()));
  const auto* op = std::get_if<NonPrimitiveOp>(&circuit_.ops[*op_positions_[id]]);
  if (op == nullptr)
    return std::unexpected(CircuitError::non_primitive_op_id_out_of_range(op_id.value, private_data_.size()));
  // Data can be attached once per op. An empty `std::any` passes but leaves the slot unset, so a
  // later call can still fill it. The type of the data is not checked here.
  if (private_data_[id].has_value()) {
    return std::unexpected(CircuitError::incorrect_private_data(
        op->executor->op_type(), op_id, "private data not previously set", "already set"));
  }
  private_data_[id] = std::move(data);
  return {};
}

std::expected<void, CircuitError> CircuitRunner::execute_alu(const AluOp& op, AluTrace& trace) {
  const ExtField zero = ExtField::zero();
  std::array<ExtField, 4> values{};
  auto set = [&](WitnessId w, const ExtField& v) { return witness_.write(w, v); };
  switch (op.kind) {
    case AluOpKind::Add:
    case AluOpKind::Mul: {
      const bool is_add = op.kind == AluOpKind::Add;
      const auto x = witness_.read(op.a);
      if (!x) return std::unexpected(x.error());
      ExtField y;
      ExtField r;
      // Whether b is set picks the direction. Forward, out is computed from a and b. Backward, b
      // is solved from out: a = 3 and out = 10 give b = 7 for Add, and a = 3 and out = 12 give b =
      // 4 for Mul. A zero a has no inverse, so the backward Mul fails even when out is zero too.
      if (witness_.is_set(op.b)) {
        y = witness_.value(op.b);
        r = is_add ? *x + y : *x * y;
        if (auto s = set(op.out, r); !s) return s;
      } else {
        // A lowered subtraction or division: out is known, b is solved for.
        const auto known = witness_.read(op.out);
        if (!known) return std::unexpected(known.error());
        r = *known;
        if (is_add) {
          y = r - *x;
        } else {
          const auto inverse = x->try_inverse();
          if (!inverse) return std::unexpected(CircuitError::unit(CircuitError::Kind::DivisionByZero));
          y = r * *inverse;
        }
        if (auto s = set(op.b, y); !s) return s;
      }
      values = {*x, y, zero, r};
      break;
    }
    case AluOpKind::BoolCheck: {
      const auto x = witness_.read(op.a);
      if (!x) return std::unexpected(x.error());
      if (auto s = set(op.out, *x); !s) return s;
      // The row repeats a as c and takes b as zero without reading either slot: a = 1 is recorded
      // as 1, 0, 1, 1.
      values = {*x, zero, *x, *x};
      break;
    }
    case AluOpKind::MulAdd: {
      const auto x = witness_.read(op.a);
      if (!x) return std::unexpected(x.error());
      const auto y = witness_.read(op.b);
      if (!y) return std::unexpected(y.error());
      const ExtField p = *x * *y;
      // Here `intermediate_out` is an optional output that receives the bare product: a = 2, b =
      // 3, c = 4 store 6 there and 10 in out.
      if (op.intermediate_out) {
        if (auto s = set(*op.intermediate_out, p); !s) return s;
      }
      ExtField w = zero;
      if (op.c) {
        const auto c = witness_.read(*op.c);
        if (!c) return std::unexpected(c.error());
        w = *c;
      }
      const ExtField r = p + w;
      if (auto s = set(op.out, r); !s) return s;
      values = {*x, *y, w, r};
      break;
    }
    case AluOpKind::HornerAcc: {
      // Unlike in MulAdd, `intermediate_out` is an input here, the accumulator so far. With acc =
      // 2, b = 5, c = 7 and a = 3 the result is 2 * 5 + 7 - 3 = 14.
      GQ_CHECK(op.intermediate_out.has_value(), "HornerAcc requires acc in intermediate_out");
      GQ_CHECK(op.c.has_value(), "HornerAcc requires c operand");
      const auto acc = witness_.read(*op.intermediate_out);
      if (!acc) return std::unexpected(acc.error());
      const auto x = witness_.read(op.a);
      if (!x) return std::unexpected(x.error());
      const auto y = witness_.read(op.b);
      if (!y) return std::unexpected(y.error());
      const auto w = witness_.read(*op.c);
      if (!w) return std::unexpected(w.error());
      const ExtField r = *acc * *y + *w - *x;
      if (auto s = set(op.out, r); !s) return s;
      values = {*x, *y, *w, r};
      break;
    }
  }
  // Reached only when the op succeeded, so the three columns stay equally long. An absent c is
  // recorded as index 0, which is also a real witness id.
  trace.op_kind.push_back(op.kind);
  trace.values.push_back(values);
  trace.index.push_back({op.a, op.b, op.c.value_or(WitnessId{0}), op.out});
  return {};
}

// Each key takes its value from the resolved root, not from its direct target, so a chain does not
// depend on the order in which the map is visited. `roots` saves resolving a target again when
// several keys share it.
std::expected<void, CircuitError> CircuitRunner::apply_aliases() {
  if (!witness_aliases_) return {};
  std::unordered_map<WitnessId, WitnessId> roots;
  for (const auto& [key, target] : *witness_aliases_) {
    WitnessId root;
    if (const auto it = roots.find(target); it != roots.end()) {
      root = it->second;
    } else {
      root = resolve_alias(*witness_aliases_, target);
      roots.emplace(target, root);
    }
    GQ_CHECK(witness_.in_bounds(root), "index out of bounds");
    // An unset root is no error here; if the aliased slot is unset as well, the check in `run`
    // reports it.
    if (!witness_.is_set(root)) continue;
    if (auto r = witness_.write(key, witness_.value(root)); !r) return r;
  }
  return {};
}

std::expected<Traces, CircuitError> CircuitRunner::run() && {
  GQ_SPAN(Debug, log_target, "run");
  Traces traces;
  {
    GQ_SPAN(Debug, log_target, "execute_all");
    AluTrace& alu = traces.alu_trace;
    alu.op_kind.reserve(circuit_.ops.size());
    alu.values.reserve(circuit_.ops.size());
    alu.index.reserve(circuit_.ops.size());
    for (const Op& op : circuit_.ops) {
      std::expected<void, CircuitError> r;
      if (const auto* c = std::get_if<ConstOp>(&op)) {
        r = witness_.write(c->out, c->value);
      } else if (const auto* p = std::get_if<PublicOp>(&op)) {
        // A Public op writes nothing; its value must already have come from `set_public_inputs`.
        if (!witness_.is_set(p->out)) r = std::unexpected(CircuitError::public_input_not_set(p->out));
      } else if (const auto* a = std::get_if<AluOp>(&op)) {
        r = execute_alu(*a, alu);
      } else if (const auto* h = std::get_if<UnconstrainedOp>(&op)) {
        r = h->filler->fill(h->inputs, h->outputs, witness_);
      } else {
        const auto& npo = std::get<NonPrimitiveOp>(op);
        ExecutionContext context{witness_,   private_data_, circuit_.enabled_ops,
                                 op_states_, npo.op_id,     circuit_.profile};
        r = npo.executor->execute(npo.inputs, npo.outputs, context);
      }
      if (!r) return std::unexpected(r.error());
    }
    if (alu.op_kind.empty()) {
      // The ALU table never has zero rows.
      alu.op_kind.push_back(AluOpKind::Add);
      alu.values.push_back({});
      alu.index.push_back({});
    }
  }
  if (auto r = apply_aliases(); !r) return std::unexpected(r.error());

  // From here on each slot is known to be set, so the copy below can use `value` without an error
  // path.
  for (std::uint32_t i = 0; i < witness_.size(); ++i) {
    if (!witness_.is_set(WitnessId{i})) return std::unexpected(CircuitError::witness_not_set_for_index(i));
  }
  traces.witness_trace.index.reserve(witness_.size());
  traces.witness_trace.values.reserve(witness_.size());
  for (std::uint32_t i = 0; i < witness_.size(); ++i) {
    traces.witness_trace.index.push_back(WitnessId{i});
    traces.witness_trace.values.push_back(witness_.value(WitnessId{i}));
  }

  std::vector<std::pair<std::uint64_t, WitnessId>> publics;
  for (const Op& op : circuit_.ops) {
    if (const auto* c = std::get_if<ConstOp>(&op)) {
      traces.const_trace.index.push_back(c->out);
      traces.const_trace.values.push_back(c->value);
    } else if (const auto* p = std::get_if<PublicOp>(&op)) {
      publics.emplace_back(p->index, p->out);
    }
  }
  std::stable_sort(publics.begin(), publics.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [index, w] : publics) {
    const auto v = witness_.read(w);
    if (!v) return std::unexpected(v.error());
    traces.public_trace.index.push_back(w);
    traces.public_trace.values.push_back(*v);
  }

  {
    GQ_SPAN(Debug, log_target, "generators");
    const std::vector<NpoTypeId>& names = circuit_.npo_trace_generator_order;
    // Sized before the parallel loop so that each task writes only its own element and needs no
    // lock. Errors are looked at afterwards in generator order, so the one returned does not
    // depend on thread timing.
    std::vector<std::expected<std::unique_ptr<NonPrimitiveTrace>, CircuitError>> results(names.size());
    platform::parallel_for(0, names.size(), [&](std::size_t i) {
      const auto it = circuit_.npo_trace_generators.find(names[i]);
      GQ_CHECK(it != circuit_.npo_trace_generators.end(), "no entry found for key");
      results[i] = it->second(op_states_);
    });
    for (auto& result : results) {
      if (!result) return std::unexpected(result.error());
      // A generator may return null to contribute no table. The key is the trace's own op type,
      // not the generator's name, and a later trace of the same type replaces an earlier one.
      if (*result == nullptr) continue;
      const NpoTypeId name = (*result)->op_type();
      traces.non_primitive_traces.insert_or_assign(name, std::move(*result));
    }
  }
  traces.tags = circuit_.tagged_witnesses;
  return traces;
}

}  // namespace gq::circuit
