/*
 * Translates symbolic constraint expressions into circuit expressions through the builder. Inner
 * nodes are handled by one generic walk; leaves are looked up in the caller's target lists, or
 * become constants. An extension expression can hold base expressions as leaves, and these go
 * through the base compiler with their own memo. Both memos belong to the caller, so subtrees
 * shared between several calls are built once.
 */
#include "circuit/symbolic/compiler.h"

#include <span>

#include "platform/check.h"

namespace gq::circuit {

namespace {

ExprId at(std::span<const ExprId> list, std::size_t index) {
  GQ_CHECK(index < list.size(), "index out of bounds");
  return list[index];
}

ExprId by_offset(std::span<const ExprId> local, std::span<const ExprId> next, std::size_t offset,
                 std::size_t index) {
  GQ_CHECK(offset <= 1, "Cannot have expressions involving more than two rows.");
  return at(offset == 0 ? local : next, index);
}

// The post-order walk shared by both trees. `leaf(node)` resolves a leaf; inner nodes are
// rebuilt with the builder and memoised by identity.
template <class E, class Leaf>
ExprId compile_tree(const E& root, CircuitBuilder& builder, SymbolicMemo& memo, Leaf&& leaf) {
  using Kind = typename E::Kind;
  struct Work {
    const E* node;
    bool apply;
  };
  std::vector<Work> work{{&root, false}};
  std::vector<ExprId> values;
  auto pop = [&values](const char* what) {
    GQ_CHECK(!values.empty(), what);
    const ExprId v = values.back();
    values.pop_back();
    return v;
  };
  while (!work.empty()) {
    const Work item = work.back();
    work.pop_back();
    const E& node = *item.node;
    const Kind kind = node.kind();
    if (!item.apply) {
      // The lookup happens when a node is taken off the stack, not when it is pushed. In mul(x, x)
      // with x an inner node, the left x is built and stored before the right one is looked up, so
      // x is built once.
      if (const void* id = node.node_id()) {
        if (const auto it = memo.find(id); it != memo.end()) {
          values.push_back(it->second);
          continue;
        }
      }
      switch (kind) {
        case Kind::Add:
        case Kind::Sub:
        case Kind::Mul:
          // Last in, first out: the left operand is compiled first, then the right, and the node
          // itself once both results are on `values`. The right operand is therefore popped first
          // below; swapping the pops would turn a - b into b - a.
          work.push_back({&node, true});
          work.push_back({&node.rhs(), false});
          work.push_back({&node.lhs(), false});
          break;
        case Kind::Neg:
          work.push_back({&node, true});
          work.push_back({&node.lhs(), false});
          break;
        default:
          values.push_back(leaf(node));
          break;
      }
      continue;
    }
    ExprId result;
    if (kind == Kind::Neg) {
      const ExprId x = pop("operand for neg");
      // Negation is built as 0 - x.
      result = builder.sub(builder.add_const(ExtField::zero()), x);
    } else {
      const ExprId rhs = pop("rhs");
      const ExprId lhs = pop("lhs");
      result = kind == Kind::Add   ? builder.add(lhs, rhs)
               : kind == Kind::Sub ? builder.sub(lhs, rhs)
                                   : builder.mul(lhs, rhs);
    }
    memo.emplace(node.node_id(), result);
    values.push_back(result);
  }
  return pop("final target");
}

}  // namespace

// The row offset matters only for preprocessed and main columns, where 0 selects the local row and
// 1 the next; periodic and public values are found by index alone.
ExprId symbolic_variable_target(const SymbolicTargets& t, const air::SymbolicVariable& v) {
  switch (v.kind) {
    case air::VariableKind::Preprocessed:
      return by_offset(t.preprocessed_local, t.preprocessed_next, v.offset, v.index);
    case air::VariableKind::Main:
      return by_offset(t.main_local, t.main_next, v.offset, v.index);
    case air::VariableKind::Periodic:
      return at(t.periodic_values, v.index);
    case air::VariableKind::Public:
      return at(t.public_values, v.index);
  }
  platform::invariant_failed("unknown variable kind");
}

ExprId symbolic_extension_variable_target(const SymbolicTargets& t, const air::SymbolicVariableExt& v) {
  switch (v.kind) {
    case air::VariableExtKind::Permutation:
      return by_offset(t.permutation_local, t.permutation_next, v.offset, v.index);
    case air::VariableExtKind::Challenge:
      return at(t.challenges, v.index);
    case air::VariableExtKind::PermutationValue:
      return at(t.permutation_values, v.index);
  }
  platform::invariant_failed("unknown variable kind");
}

ExprId compile_symbolic_expression(const SymbolicCompileContext& context, const air::SymbolicExpression& tree,
                                   CircuitBuilder& builder, SymbolicMemo& base_memo) {
  using Kind = air::SymbolicExpression::Kind;
  return compile_tree(tree, builder, base_memo, [&](const air::SymbolicExpression& leaf) -> ExprId {
    switch (leaf.kind()) {
      case Kind::Variable:
        return symbolic_variable_target(context.targets, leaf.variable());
      case Kind::IsFirstRow:
        return context.is_first_row;
      case Kind::IsLastRow:
        return context.is_last_row;
      case Kind::IsTransition:
        return context.is_transition;
      case Kind::Constant:
        // Base-field constants are lifted, since the builder works on extension elements.
        return builder.add_const(ExtField(leaf.constant()));
      default:
        platform::invariant_failed("not a leaf");
    }
  });
}

ExprId compile_symbolic_expression_ext(const SymbolicCompileContext& context,
                                       const air::SymbolicExpressionExt& tree, CircuitBuilder& builder,
                                       SymbolicMemo& base_memo, SymbolicMemo& ext_memo) {
  using Kind = air::SymbolicExpressionExt::Kind;
  return compile_tree(tree, builder, ext_memo, [&](const air::SymbolicExpressionExt& leaf) -> ExprId {
    switch (leaf.kind()) {
      case Kind::Base:
        // Passing `base_memo` on lets base subtrees be shared across different extension
        // expressions.
        return compile_symbolic_expression(context, leaf.base(), builder, base_memo);
      case Kind::Variable:
        return symbolic_extension_variable_target(context.targets, leaf.variable());
      case Kind::Constant:
        return builder.add_const(leaf.constant());
      default:
        platform::invariant_failed("not a leaf");
    }
  });
}

}  // namespace gq::circuit
