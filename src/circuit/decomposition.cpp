// The builder's decompositions: bits and extension limbs through unconstrained hints, each
// answer constrained with ordinary nodes, and the recomposition of two limbs.
//
// The order in which nodes and operations are created here fixes witness slots and table rows,
// so it follows one fixed sequence per call.

#include <algorithm>

#include "circuit/circuit_builder.h"
#include "circuit/hints.h"

namespace gq::circuit {

namespace {

std::vector<std::optional<std::string>> labels(std::size_t n, const char* label) {
  return std::vector<std::optional<std::string>>(n, std::string(label));
}

// The output ids of a pushed op, or `MissingOutput` when one is absent.
std::expected<std::vector<ExprId>, CircuitBuilderError> present_outputs(const PushedNonPrimitiveOp& pushed) {
  std::vector<ExprId> out;
  out.reserve(pushed.outputs.size());
  for (const auto& o : pushed.outputs) {
    if (!o) return std::unexpected(CircuitBuilderError::missing_output());
    out.push_back(*o);
  }
  return out;
}

}  // namespace

std::expected<std::vector<ExprId>, CircuitBuilderError> CircuitBuilder::decompose_to_bits(
    ExprId value, std::size_t n_bits) {
  check_id(value);
  // The bits of an extension element: p^2 < 2^128.
  constexpr std::size_t bound = BinaryDecompositionHint::max_bits;
  if (n_bits > bound)
    return std::unexpected(CircuitBuilderError::binary_decomposition_too_many_bits(bound, n_bits));
  const auto names = labels(n_bits, "decompose_to_bits");
  const PushedNonPrimitiveOp pushed = push_non_primitive_op_with_outputs(
      "unconstrained", {{value}}, names, UnconstrainedParams{std::make_unique<BinaryDecompositionHint>()});
  auto bits = present_outputs(pushed);
  if (!bits) return bits;

  // value = sum over bits of bit * 2^j * (1 for chunk 0, X for chunk 1).
  ExprId acc = add_const(ExtField::zero());
  for (std::size_t i = 0; i < n_bits; ++i) {
    const field::Goldilocks weight(std::uint64_t{1} << (i % 64));
    const ExtField coefficient =
        i < 64 ? ExtField(weight, field::Goldilocks::zero()) : ExtField(field::Goldilocks::zero(), weight);
    const ExprId coeff = add_const(coefficient);
    const ExprId bit = (*bits)[i];
    const ExprId check = bool_check(bit);
    connect(bit, check);
    acc = mul_add(bit, coeff, acc);
  }
  connect(value, acc);

  if (n_bits == 64) {
    // A 64-bit spelling must stay below p = 2^64 - 2^32 + 1: when bits 32..63 are all one,
    // bits 0..31 must all be zero, i.e. (prod of the high bits) * (sum of the low bits) = 0.
    const std::vector<ExprId>& b = *bits;
    ExprId hi = add_const(ExtField::one());
    for (std::size_t j = 64; j-- > 32;) hi = mul(hi, b[j]);
    ExprId lo = add(b[0], b[1]);
    for (std::size_t j = 2; j < 32; ++j) lo = add(lo, b[j]);
    connect(mul(hi, lo), ExprId{0});
  }
  return bits;
}

std::expected<std::vector<ExprId>, CircuitBuilderError> CircuitBuilder::ext_decomposition(ExprId value) {
  check_id(value);
  if (const auto* known = decomposition_of(value)) return *known;

  if (const auto c = const_value(value)) {
    std::vector<ExprId> limbs{add_const(ExtField(c->c0)), add_const(ExtField(c->c1))};
    if (value.value != 0) decompositions_[value] = limbs;
    return limbs;
  }

  if (!skip_select_decomposition_) {
    if (const SelectRecord* record = select_record_of(value)) {
      const SelectRecord sel = *record;
      const std::vector<ExprId>* t_known = decomposition_of(sel.a);
      const std::vector<ExprId>* e_known = decomposition_of(sel.b);
      if (t_known != nullptr || e_known != nullptr) {
        // The limbs of a select of two values are the selects of their limbs: no hint needed.
        std::vector<ExprId> t_limbs;
        std::vector<ExprId> e_limbs;
        if (t_known != nullptr) t_limbs = *t_known;
        if (e_known != nullptr) e_limbs = *e_known;
        if (t_known == nullptr) {
          auto r = ext_decomposition(sel.a);
          if (!r) return r;
          t_limbs = std::move(*r);
        }
        if (e_known == nullptr) {
          auto r = ext_decomposition(sel.b);
          if (!r) return r;
          e_limbs = std::move(*r);
        }
        std::vector<ExprId> limbs;
        for (std::size_t i = 0; i < std::min(t_limbs.size(), e_limbs.size()); ++i)
          limbs.push_back(select(sel.cond, t_limbs[i], e_limbs[i]));
        decompositions_[value] = limbs;
        return limbs;
      }
    }
  }

  const auto names = labels(2, "ext_decomposition");
  const PushedNonPrimitiveOp pushed = push_non_primitive_op_with_outputs(
      "unconstrained", {{value}}, names, UnconstrainedParams{std::make_unique<ExtDecompositionHint>()});
  auto limbs = present_outputs(pushed);
  if (!limbs) return limbs;
  const auto r = recompose(*limbs, RecomposeMode::Plain);
  if (!r) return std::unexpected(r.error());
  // recompose recorded the limbs under r; connecting hands value a copy of them.
  connect(value, *r);
  return limbs;
}

std::expected<ExprId, CircuitBuilderError> CircuitBuilder::recompose(std::span<const ExprId> limbs,
                                                                     RecomposeMode mode) {
  if (limbs.size() != 2) return std::unexpected(CircuitBuilderError::invalid_dimension(2, limbs.size()));
  for (const ExprId id : limbs) check_id(id);
  const auto c0 = const_value(limbs[0]);
  const auto c1 = const_value(limbs[1]);
  if (c0 && c1) {
    const ExprId r = add_const(ExtField(c0->c0, c1->c0));
    if (r.value != 0) decompositions_[r] = {limbs[0], limbs[1]};
    return r;
  }
  ExprId r;
  if (mode != RecomposeMode::Arithmetic && recompose_op_enabled_) {
    const NpoTypeId op_type = mode == RecomposeMode::Coeff ? "recompose/coeff" : "recompose";
    const auto names = labels(1, "recompose_out");
    const PushedNonPrimitiveOp pushed =
        push_non_primitive_op_with_outputs(op_type, {{limbs[0], limbs[1]}}, names, NoParams{});
    if (!pushed.outputs[0]) return std::unexpected(CircuitBuilderError::missing_output());
    r = *pushed.outputs[0];
  } else {
    const ExprId zero = add_const(ExtField::zero());
    const ExprId t = mul_add(limbs[0], add_const(ExtField::one()), zero);
    r = mul_add(limbs[1], add_const(ExtField::x()), t);
  }
  decompositions_[r] = {limbs[0], limbs[1]};
  return r;
}

}  // namespace gq::circuit
