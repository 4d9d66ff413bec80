#pragma once
// Lowering: the expression list of a builder becomes a flat list of `Op` records over witness
// slots.
//
// Slots are numbered in the order lowering first asks for them: every constant (list order),
// then every public input, then every private input, then the other expressions as the main walk
// reaches them. Expressions joined by `connect` form classes (union-find over the connect pairs,
// in call order; the root of the first-named side wins) and every class gets exactly one slot,
// whichever member asks first. Ops come out as all Const ops, all Public ops, then the ops of the
// main walk in list order; a non-primitive op stands at the position of its call expression.
// The result is deterministic: it never depends on the iteration order of a hash map.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "circuit/errors.h"
#include "circuit/expr.h"
#include "circuit/ids.h"
#include "circuit/non_primitive_trace.h"
#include "circuit/op.h"
#include "circuit/ops/context.h"

namespace gq::circuit {

using ExprToWitness = std::unordered_map<ExprId, WitnessId>;
// (output_idx, NonPrimitiveOutput expression) pairs of one operation, in output_idx order.
using NpoOutputList = std::vector<std::pair<std::uint32_t, ExprId>>;

// What an op type's lowering sees of the lowering run: the expression-to-slot map and the slot
// allocator (which records nothing itself).
struct LoweringContext {
  ExprToWitness& expr_to_widx;
  std::function<WitnessId(ExprId)> alloc_witness;

  std::optional<WitnessId> lookup(ExprId e) const {
    const auto it = expr_to_widx.find(e);
    if (it == expr_to_widx.end()) return std::nullopt;
    return it->second;
  }
  // The expression's slot, allocating and recording one when it has none.
  WitnessId alloc_output_slot(ExprId e) {
    if (const auto w = lookup(e)) return *w;
    const WitnessId w = alloc_witness(e);
    expr_to_widx[e] = w;
    return w;
  }
};

// The per-op-type object of the lowering table: it lowers the type's pending ops and carries the
// type's trace generator and configuration, which the build driver enters into the circuit.
class NonPrimitiveLowering {
 public:
  virtual ~NonPrimitiveLowering() = default;
  virtual NpoTypeId op_type() const = 0;
  // An op to append, nothing, or an error. Looks up its inputs' slots itself.
  [[nodiscard]] virtual std::expected<std::optional<Op>, CircuitBuilderError> lower(
      const PendingNonPrimitiveOp& pending, const NpoOutputList& outputs, LoweringContext& context) const = 0;
  virtual NpoTraceGenerator trace_generator() const = 0;
  virtual std::shared_ptr<const OpConfig> op_config() const = 0;
};

using LoweringTable = std::unordered_map<NpoTypeId, std::shared_ptr<const NonPrimitiveLowering>>;

struct LoweredCircuit {
  std::vector<Op> ops;
  std::vector<WitnessId> public_rows;
  std::vector<WitnessId> private_input_rows;
  ExprToWitness expr_to_widx;
  ExprToWitness public_expr_to_widx;
  std::uint32_t witness_count = 0;
};

// The connect classes of one lowering run.
class LowererState {
 public:
  explicit LowererState(std::span<const std::pair<ExprId, ExprId>> connects);

  bool is_member(ExprId e) const { return members_.contains(e); }
  // Every member, in the order first named by a pair.
  const std::vector<ExprId>& members() const { return member_order_; }
  // The class root; relinks every expression passed on the way straight to it.
  ExprId connect_class_root(ExprId e);
  // The class witness of a member's root (created from the counter when absent), or a fresh
  // slot for a non-member.
  WitnessId alloc_witness_for_expr(ExprId e, std::uint32_t& counter);
  // The witness of a class root, when the class has one.
  std::optional<WitnessId> class_witness(ExprId root) const;

 private:
  std::unordered_set<ExprId> members_;
  std::vector<ExprId> member_order_;
  std::unordered_map<ExprId, ExprId> parent_;
  std::unordered_map<ExprId, WitnessId> root_witness_;
};

// Inserts or overwrites e -> w.
inline void record_expr_witness(ExprToWitness& map, ExprId e, WitnessId w) { map[e] = w; }

// The output lists of every operation that has NonPrimitiveOutput expressions, by op id.
[[nodiscard]] std::expected<std::map<NonPrimitiveOpId, NpoOutputList>, CircuitBuilderError>
resolve_non_primitive_output(std::span<const Expr> exprs);

[[nodiscard]] std::expected<LoweredCircuit, CircuitBuilderError> lower_expressions(
    std::span<const Expr> exprs, std::span<const PendingNonPrimitiveOp> pending_ops,
    std::span<const std::pair<ExprId, ExprId>> connects, const LoweringTable& lowerings,
    std::uint64_t public_input_count, std::uint64_t private_input_count, std::uint32_t first_witness);

// The witness of e, or `MissingExprMapping` with the context "<label> for ExprId(e)".
[[nodiscard]] std::expected<WitnessId, CircuitBuilderError> witness_of_expr(const ExprToWitness& map,
                                                                            ExprId e, std::string_view label);

}  // namespace gq::circuit
