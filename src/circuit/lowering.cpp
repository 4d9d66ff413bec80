/*
 * Turns a builder's expression list into ops by walking the same list several times. The run
 * groups output expressions by operation, gives slots to constants, public inputs and private
 * inputs, and then lowers the remaining nodes in list order, each finding its operands in the
 * expression-to-slot map filled so far. Slots come from one counter; LowererState makes the
 * members of a connect class share theirs. A non-primitive operation is lowered once, however many
 * expressions lead to it. Missing mappings and malformed operations come back as errors and end
 * the run at the first one, while expression and input indices are guarded by GQ_CHECK.
 */
#include "circuit/lowering.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>

#include "platform/check.h"

namespace gq::circuit {

// ---- LowererState ----

LowererState::LowererState(std::span<const std::pair<ExprId, ExprId>> connects) {
  members_.reserve(2 * connects.size());
  for (const auto& [x, y] : connects) {
    for (const ExprId e : {x, y}) {
      // The set filters repeats, while the vector keeps a fixed order to iterate in, which the
      // hash set could not give.
      if (members_.insert(e).second) member_order_.push_back(e);
    }
  }
  for (const auto& [x, y] : connects) {
    // Roots have no entry in parent_. Pairs (5, 7) and (9, 5) first link 7 to 5, then 5 to 9, so 9
    // ends as the root of all three. Linking only when the roots differ keeps a repeated pair, or
    // a pair (x, x), from making a self-link.
    const ExprId rx = connect_class_root(x);
    const ExprId ry = connect_class_root(y);
    if (rx != ry) parent_[ry] = rx;
  }
}

ExprId LowererState::connect_class_root(ExprId e) {
  if (parent_.empty()) return e;
  ExprId root = e;
  for (auto it = parent_.find(root); it != parent_.end() && it->second != root; it = parent_.find(root))
    root = it->second;
  // Path compression: everything passed on the way now points straight at the root.
  ExprId current = e;
  for (auto it = parent_.find(current); it != parent_.end() && it->second != root;
       it = parent_.find(current)) {
    // The old link must be read before it is overwritten, or the rest of the path would be lost.
    // With 7 -> 5 -> 9, a lookup of 7 relinks 7 to 9 and stops at 5, which already points at the
    // root.
    const ExprId next = it->second;
    if (current != root) it->second = root;
    current = next;
  }
  return root;
}

WitnessId LowererState::alloc_witness_for_expr(ExprId e, std::uint32_t& counter) {
  // A non-member gets a new slot on every call, so callers must record the result and check their
  // map before asking again. For a class member, asking again is harmless.
  if (!is_member(e)) return WitnessId{counter++};
  const ExprId root = connect_class_root(e);
  if (const auto it = root_witness_.find(root); it != root_witness_.end()) return it->second;
  const WitnessId w{counter++};
  root_witness_.emplace(root, w);
  return w;
}

std::optional<WitnessId> LowererState::class_witness(ExprId root) const {
  // Slots are keyed by root alone, so a member that is not its class's root finds nothing here;
  // resolve it with connect_class_root first.
  const auto it = root_witness_.find(root);
  if (it == root_witness_.end()) return std::nullopt;
  return it->second;
}

// ---- helpers ----

std::expected<WitnessId, CircuitBuilderError> witness_of_expr(const ExprToWitness& map, ExprId e,
                                                              std::string_view label) {
  if (const auto it = map.find(e); it != map.end()) return it->second;
  return std::unexpected(CircuitBuilderError::missing_expr_mapping(e, fmt::format("{} for {}", label, e)));
}

namespace {

constexpr std::string_view call_reference_context =
    "NonPrimitiveOutput.call must reference a NonPrimitiveCall";

// The op id of the call that a NonPrimitiveOutput names, or `MissingExprMapping`.
std::expected<NonPrimitiveOpId, CircuitBuilderError> call_op_id(std::span<const Expr> exprs, ExprId call) {
  // An index past the list trips the check, while a valid index of the wrong node kind is reported
  // as an error.
  GQ_CHECK(call.value < exprs.size(), "index out of bounds");
  const auto* c = std::get_if<NonPrimitiveCallExpr>(&exprs[call.value]);
  if (c == nullptr)
    return std::unexpected(
        CircuitBuilderError::missing_expr_mapping(call, std::string(call_reference_context)));
  return c->op_id;
}

// One lowering run.
class Lowerer {
 public:
  // The spans and the lowering table are held by reference, so the caller's data must outlive the
  // run.
  Lowerer(std::span<const Expr> exprs, std::span<const PendingNonPrimitiveOp> pending,
          std::span<const std::pair<ExprId, ExprId>> connects, const LoweringTable& lowerings,
          std::uint64_t public_count, std::uint64_t private_count, std::uint32_t first_witness)
      : exprs_(exprs), pending_(pending), lowerings_(lowerings), state_(connects), counter_(first_witness) {
    out_.ops.reserve(exprs.size());
    // A declared input that no expression names keeps slot 0 in its row.
    out_.public_rows.assign(public_count, WitnessId{0});
    out_.private_input_rows.assign(private_count, WitnessId{0});
    out_.expr_to_widx.reserve(exprs.size());
  }

  std::expected<LoweredCircuit, CircuitBuilderError> run() {
    // Outputs must be grouped before the main walk, because lowering a call hands slots to output
    // expressions that stand later in the list.
    auto outputs = resolve_non_primitive_output(exprs_);
    if (!outputs) return std::unexpected(outputs.error());
    outputs_ = std::move(*outputs);

    // Constants are not merged by value: each expression gets its own Const op, and two constants
    // in one connect class give two ops on the same slot. The zero at position 0 asks first and so
    // gets slot first_witness.
    for (std::size_t i = 0; i < exprs_.size(); ++i) {
      if (const auto* c = std::get_if<ConstExpr>(&exprs_[i])) {
        const WitnessId w = alloc(id(i));
        out_.ops.emplace_back(ConstOp{c->value, w});
        record_expr_witness(out_.expr_to_widx, id(i), w);
      }
    }
    for (std::size_t i = 0; i < exprs_.size(); ++i) {
      if (const auto* p = std::get_if<PublicExpr>(&exprs_[i])) {
        const WitnessId w = alloc(id(i));
        out_.ops.emplace_back(PublicOp{p->index, w});
        record_expr_witness(out_.expr_to_widx, id(i), w);
        GQ_CHECK(p->index < out_.public_rows.size(), "index out of bounds");
        // If two expressions carry the same index, the later one in the list owns the row.
        out_.public_rows[p->index] = w;
        out_.public_expr_to_widx[id(i)] = w;
      }
    }
    // Private inputs emit no op; the row alone tells which slot the value belongs in.
    for (std::size_t i = 0; i < exprs_.size(); ++i) {
      if (const auto* p = std::get_if<PrivateInputExpr>(&exprs_[i])) {
        const WitnessId w = alloc(id(i));
        record_expr_witness(out_.expr_to_widx, id(i), w);
        GQ_CHECK(p->index < out_.private_input_rows.size(), "index out of bounds");
        out_.private_input_rows[p->index] = w;
      }
    }
    for (std::size_t i = 0; i < exprs_.size(); ++i) {
      if (auto r = lower_one(id(i)); !r) return std::unexpected(r.error());
    }

    // Ids outside the pending list have already ended the run with an error, so equal sizes mean
    // that every operation was reached. With three pending operations and only 0 and 2 lowered,
    // the error names operation 1.
    if (lowered_.size() != pending_.size() && !pending_.empty()) {
      for (const PendingNonPrimitiveOp& op : pending_) {
        if (!lowered_.contains(op.op_id))
          return std::unexpected(CircuitBuilderError::unanchored_non_primitive_op(op.op_id));
      }
    }
    // Connected expressions that lowering never reached take their class's slot.
    for (const ExprId member : state_.members()) {
      // A call expression, for example, has no slot of its own and is still unmapped here. If no
      // member of its class ever received a slot, it stays unmapped.
      if (out_.expr_to_widx.contains(member)) continue;
      if (const auto w = state_.class_witness(state_.connect_class_root(member)))
        record_expr_witness(out_.expr_to_widx, member, *w);
    }
    // The counter started at first_witness, so this is one past the last slot, not the number
    // allocated: starting at 10 and taking three slots gives 13.
    out_.witness_count = counter_;
    return std::move(out_);
  }

 private:
  static ExprId id(std::size_t i) { return ExprId{static_cast<std::uint32_t>(i)}; }

  WitnessId alloc(ExprId e) { return state_.alloc_witness_for_expr(e, counter_); }

  // The error context names the node being lowered (at), whereas witness_of_expr puts the missing
  // expression itself in its context.
  std::expected<WitnessId, CircuitBuilderError> operand(ExprId e, std::string_view label, ExprId at) const {
    if (const auto it = out_.expr_to_widx.find(e); it != out_.expr_to_widx.end()) return it->second;
    return std::unexpected(CircuitBuilderError::missing_expr_mapping(e, fmt::format("{} for {}", label, at)));
  }

  // The slot of a Const op that lowering creates for -c, one per distinct value.
  WitnessId negated_constant_slot(const ExtField& c) {
    // The map is keyed by the negated value, and hashing uses canonical limbs, so constants that
    // differ only in representation share a slot. No expression stands for this value, so the slot
    // bypasses the connect classes. Its Const op lands among the main walk's ops, ahead of the
    // first Add that reads it.
    const ExtField neg(-c.c0, -c.c1);
    if (const auto it = negated_.find(neg); it != negated_.end()) return it->second;
    const WitnessId w{counter_++};
    out_.ops.emplace_back(ConstOp{neg, w});
    negated_.emplace(neg, w);
    return w;
  }

  void push_alu(AluOpKind kind, WitnessId a, WitnessId b, std::optional<WitnessId> c, WitnessId out,
                std::optional<WitnessId> mid = std::nullopt) {
    out_.ops.emplace_back(AluOp{kind, a, b, c, out, mid});
  }

  std::expected<void, CircuitBuilderError> lower_one(ExprId i) {
    const Expr& node = exprs_[i.value];
    using R = std::expected<void, CircuitBuilderError>;
    // Looks up each operand in order; the first missing one is the error.
    auto lookups = [&](std::initializer_list<std::pair<ExprId, std::string_view>> list)
        -> std::expected<std::vector<WitnessId>, CircuitBuilderError> {
      std::vector<WitnessId> ws;
      for (const auto& [e, label] : list) {
        auto w = operand(e, label, i);
        if (!w) return std::unexpected(w.error());
        ws.push_back(*w);
      }
      return ws;
    };
    return std::visit(
        [&](const auto& n) -> R {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, ConstExpr> || std::is_same_v<T, PublicExpr> ||
                        std::is_same_v<T, PrivateInputExpr>) {
            // The earlier passes in run have already given these nodes their slots.
            return {};
          } else if constexpr (std::is_same_v<T, AddExpr>) {
            const WitnessId w = alloc(i);
            auto ws = lookups({{n.lhs, "Add lhs"}, {n.rhs, "Add rhs"}});
            if (!ws) return std::unexpected(ws.error());
            push_alu(AluOpKind::Add, (*ws)[0], (*ws)[1], std::nullopt, w);
            record_expr_witness(out_.expr_to_widx, i, w);
            return {};
          } else if constexpr (std::is_same_v<T, SubExpr>) {
            // This branch indexes the list by its operands to inspect their kinds, so the bounds
            // must be checked first; the other arithmetic branches only look ids up in the map.
            GQ_CHECK(n.lhs.value < exprs_.size() && n.rhs.value < exprs_.size(), "index out of bounds");
            // Taken before any negated constant slot: an unconnected node that gets slot 20 leaves
            // 21 for a new -c. Swapping the two would renumber the circuit.
            const WitnessId w = alloc(i);
            const auto* c = std::get_if<ConstExpr>(&exprs_[n.rhs.value]);
            if (std::holds_alternative<MulExpr>(exprs_[n.lhs.value]) && c != nullptr) {
              // x * y - c computed forward as x * y + (-c), so that the product can fuse.
              auto ws = lookups({{n.lhs, "Sub lhs (mul result)"}});
              if (!ws) return std::unexpected(ws.error());
              const WitnessId neg = negated_constant_slot(c->value);
              push_alu(AluOpKind::Add, (*ws)[0], neg, std::nullopt, w);
            } else {
              // rhs + w = lhs: the runner solves for w.
              auto ws = lookups({{n.lhs, "Sub lhs (mul result)"}, {n.rhs, "Sub rhs"}});
              if (!ws) return std::unexpected(ws.error());
              // The node's own slot is an addend and lhs is the result: for 12 - 5 the op states 5
              // + w = 12, so w is 7.
              push_alu(AluOpKind::Add, (*ws)[1], w, std::nullopt, (*ws)[0]);
            }
            record_expr_witness(out_.expr_to_widx, i, w);
            return {};
          } else if constexpr (std::is_same_v<T, MulExpr>) {
            const WitnessId w = alloc(i);
            auto ws = lookups({{n.lhs, "Mul lhs"}, {n.rhs, "Mul rhs"}});
            if (!ws) return std::unexpected(ws.error());
            push_alu(AluOpKind::Mul, (*ws)[0], (*ws)[1], std::nullopt, w);
            record_expr_witness(out_.expr_to_widx, i, w);
            return {};
          } else if constexpr (std::is_same_v<T, DivExpr>) {
            // Becomes a Mul whose second factor is the unknown: for 12 / 3 the op states 3 * w =
            // 12, so w is 4.
            const WitnessId w = alloc(i);
            auto ws = lookups({{n.lhs, "Div lhs"}, {n.rhs, "Div rhs"}});
            if (!ws) return std::unexpected(ws.error());
            // rhs * w = lhs: the runner solves for w.
            push_alu(AluOpKind::Mul, (*ws)[1], w, std::nullopt, (*ws)[0]);
            record_expr_witness(out_.expr_to_widx, i, w);
            return {};
          } else if constexpr (std::is_same_v<T, HornerAccExpr>) {
            const WitnessId w = alloc(i);
            auto ws = lookups({{n.acc, "HornerAcc acc"},
                               {n.alpha, "HornerAcc alpha"},
                               {n.p_at_z, "HornerAcc p_at_z"},
                               {n.p_at_x, "HornerAcc p_at_x"}});
            if (!ws) return std::unexpected(ws.error());
            // The operand order differs from the node's: p_at_x, alpha, p_at_z, the result, and
            // acc last as mid. With acc 2, alpha 3, p_at_z 10 and p_at_x 4 the result is 2 * 3 +
            // 10 - 4 = 12.
            push_alu(AluOpKind::HornerAcc, (*ws)[3], (*ws)[1], (*ws)[2], w, (*ws)[0]);
            record_expr_witness(out_.expr_to_widx, i, w);
            return {};
          } else if constexpr (std::is_same_v<T, BoolCheckExpr>) {
            const WitnessId w = alloc(i);
            // Relies on position 0 being a mapped constant zero. The result gets a slot apart from
            // val's, unless connect joins the two.
            auto ws = lookups({{n.val, "BoolCheck val"}, {ExprId{0}, "BoolCheck zero constant"}});
            if (!ws) return std::unexpected(ws.error());
            push_alu(AluOpKind::BoolCheck, (*ws)[0], (*ws)[1], (*ws)[0], w);
            record_expr_witness(out_.expr_to_widx, i, w);
            return {};
          } else if constexpr (std::is_same_v<T, MulAddExpr>) {
            const WitnessId w = alloc(i);
            auto ws = lookups({{n.a, "MulAdd a"}, {n.b, "MulAdd b"}, {n.c, "MulAdd c"}});
            if (!ws) return std::unexpected(ws.error());
            push_alu(AluOpKind::MulAdd, (*ws)[0], (*ws)[1], (*ws)[2], w);
            record_expr_witness(out_.expr_to_widx, i, w);
            return {};
          } else if constexpr (std::is_same_v<T, NonPrimitiveCallExpr>) {
            return lower_non_primitive_call(n.op_id);
          } else {
            static_assert(std::is_same_v<T, NonPrimitiveOutputExpr>);
            auto op_id = call_op_id(exprs_, n.call);
            if (!op_id) return std::unexpected(op_id.error());
            // When the call stands ahead of its outputs, this is a repeat that lowered_ turns into
            // a no-op.
            if (auto r = lower_non_primitive_call(*op_id); !r) return r;
            // Lowering the call records each output grouped under it, this one included, so the
            // allocation is only a fallback.
            if (!out_.expr_to_widx.contains(i)) record_expr_witness(out_.expr_to_widx, i, alloc(i));
            return {};
          }
        },
        node);
  }

  std::expected<void, CircuitBuilderError> lower_non_primitive_call(NonPrimitiveOpId op_id) {
    // Marking comes before the checks; a failure below ends the whole run, so a mark without a
    // lowered op is never acted on.
    if (!lowered_.insert(op_id).second) return {};
    if (op_id.value >= pending_.size())
      return std::unexpected(CircuitBuilderError::missing_non_primitive_op(op_id));
    const PendingNonPrimitiveOp& pending = pending_[op_id.value];
    // Static, so that the reference below stays valid for an operation without output expressions.
    static const NpoOutputList no_outputs;
    const auto outputs_it = outputs_.find(op_id);
    const NpoOutputList& outputs = outputs_it == outputs_.end() ? no_outputs : outputs_it->second;
    // Outputs take their slots before the op itself is lowered.
    for (const auto& [idx, e] : outputs) {
      // Unconnected outputs get consecutive slots in output_idx order: with the counter at 30,
      // three outputs take 30, 31 and 32.
      if (!out_.expr_to_widx.contains(e)) record_expr_witness(out_.expr_to_widx, e, alloc(e));
    }

    if (pending.op_type != "unconstrained") {
      const auto it = lowerings_.find(pending.op_type);
      if (it == lowerings_.end())
        return std::unexpected(CircuitBuilderError::unsupported_non_primitive_op(pending.op_type));
      // Borrows the run's map and captures this, so the context must not be kept after lower
      // returns.
      LoweringContext context{out_.expr_to_widx, [this](ExprId e) { return alloc(e); }};
      auto op = it->second->lower(pending, outputs, context);
      if (!op) return std::unexpected(op.error());
      // A lowering may return no op; the operation still counts as lowered in the final check of
      // run.
      if (*op) out_.ops.push_back(std::move(**op));
      return {};
    }

    const auto* hint = std::get_if<UnconstrainedParams>(&pending.params);
    if (hint == nullptr || hint->filler == nullptr)
      return std::unexpected(CircuitBuilderError::invalid_non_primitive_op_configuration(pending.op_type));
    // The pending operation is read-only here and keeps its filler, so the op gets its own clone.
    std::unique_ptr<WitnessHintFiller> filler = hint->filler->clone_box();
    if (pending.inputs.size() != 1)
      return std::unexpected(
          CircuitBuilderError::non_primitive_op_arity("Unconstrained", "1 [in]", pending.inputs.size()));
    std::vector<WitnessId> inputs;
    inputs.reserve(pending.inputs[0].size());
    for (const ExprId e : pending.inputs[0]) {
      auto w = witness_of_expr(out_.expr_to_widx, e, "Unconstrained operation input");
      if (!w) return std::unexpected(w.error());
      inputs.push_back(*w);
    }
    std::vector<WitnessId> outs;
    outs.reserve(outputs.size());
    // The grouped list is contiguous and sorted, so outs[k] is the slot of output k. Every entry
    // was mapped above, so at() finds it.
    for (const auto& [idx, e] : outputs) outs.push_back(out_.expr_to_widx.at(e));
    out_.ops.emplace_back(UnconstrainedOp(std::move(inputs), std::move(outs), std::move(filler)));
    return {};
  }

  std::span<const Expr> exprs_;
  // Indexed by op id, so an operation's id must equal its position.
  std::span<const PendingNonPrimitiveOp> pending_;
  const LoweringTable& lowerings_;
  LowererState state_;
  // The next free slot.
  std::uint32_t counter_;
  LoweredCircuit out_;
  std::map<NonPrimitiveOpId, NpoOutputList> outputs_;
  // Operations whose lowering has begun, whether or not they produced an op.
  std::set<NonPrimitiveOpId> lowered_;
  std::unordered_map<ExtField, WitnessId> negated_;
};

}  // namespace

std::expected<std::map<NonPrimitiveOpId, NpoOutputList>, CircuitBuilderError> resolve_non_primitive_output(
    std::span<const Expr> exprs) {
  std::map<NonPrimitiveOpId, NpoOutputList> lists;
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    const auto* o = std::get_if<NonPrimitiveOutputExpr>(&exprs[i]);
    if (o == nullptr) continue;
    auto op_id = call_op_id(exprs, o->call);
    if (!op_id) return std::unexpected(op_id.error());
    lists[*op_id].emplace_back(o->output_idx, ExprId{static_cast<std::uint32_t>(i)});
  }
  for (auto& [op_id, list] : lists) {
    // A stable sort keeps entries with equal indices in list order, so the outcome is the same on
    // each run.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < list.size(); ++k) {
      // After sorting, position k must hold index k, which catches gaps and duplicates alike: 0,
      // 1, 3 fails at k = 2 with 3, and 0, 0, 1 fails at k = 1 with 0.
      if (list[k].first != k)
        return std::unexpected(CircuitBuilderError::malformed_non_primitive_outputs(
            op_id, fmt::format("expected contiguous output_idx {}, got {}", k, list[k].first)));
    }
  }
  return lists;
}

std::expected<LoweredCircuit, CircuitBuilderError> lower_expressions(
    std::span<const Expr> exprs, std::span<const PendingNonPrimitiveOp> pending_ops,
    std::span<const std::pair<ExprId, ExprId>> connects, const LoweringTable& lowerings,
    std::uint64_t public_input_count, std::uint64_t private_input_count, std::uint32_t first_witness) {
  // A Lowerer serves one run, since run moves its result out.
  return Lowerer(exprs, pending_ops, connects, lowerings, public_input_count, private_input_count,
                 first_witness)
      .run();
}

}  // namespace gq::circuit
