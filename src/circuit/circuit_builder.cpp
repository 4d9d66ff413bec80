/*
 * Grows a list of expression nodes in which a node's id is its index, so operands come before the
 * nodes that use them. The arithmetic methods check their ids, fold constants and simple
 * identities, and then look for an equal earlier request in a cache before they append. Expression
 * 0 is the zero constant, placed by the constructor, and several methods return or test it by
 * number. Equalities, tags, non-primitive ops and their registrations collect beside the list
 * until `build` consumes them. Select records and limb decompositions are side notes keyed by id,
 * which `connect` keeps in step across the two sides.
 */
#include "circuit/circuit_builder.h"

#include <algorithm>

#include "platform/check.h"

namespace gq::circuit {

namespace {

// Folds one more word into a running hash. The result depends on the order of the words, so
// commutative operands have to be sorted before they form a key.
std::size_t mix(std::size_t h, std::uint64_t v) {
  return h ^ (std::hash<std::uint64_t>{}(v) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2));
}

// Together with max_id this gives commutative operands one order: add(5, 3) and add(3, 5) both
// look up the pair (3, 5).
ExprId min_id(ExprId a, ExprId b) { return a < b ? a : b; }
ExprId max_id(ExprId a, ExprId b) { return a < b ? b : a; }

}  // namespace

std::size_t CircuitBuilder::KeyHash::operator()(const ArithKey& k) const noexcept {
  return mix(mix(k.x.value, static_cast<std::uint64_t>(k.kind)), k.y.value);
}
std::size_t CircuitBuilder::KeyHash::operator()(const TripleKey& k) const noexcept {
  return mix(mix(k.a.value, k.b.value), k.c.value);
}
std::size_t CircuitBuilder::KeyHash::operator()(const QuadKey& k) const noexcept {
  return mix(mix(mix(k.a.value, k.b.value), k.c.value), k.d.value);
}

// Zero must be the first node, since other methods return ExprId{0} for it. The pool entry makes
// add_const(zero) find that node and not append a second one.
CircuitBuilder::CircuitBuilder(platform::ProverProfile profile) : profile_(profile) {
  exprs_.push_back(ConstExpr{ExtField::zero()});
  const_pool_.emplace(ExtField::zero(), ExprId{0});
}

const Expr& CircuitBuilder::expr(ExprId id) const {
  check_id(id);
  return exprs_[id.value];
}

void CircuitBuilder::check_id(ExprId id) const { GQ_CHECK(id.value < exprs_.size(), "index out of bounds"); }

ExprId CircuitBuilder::append(Expr node) {
  // Ids are 32 bits wide. The last one that can be handed out is UINT32_MAX - 1, so the cast below
  // never truncates.
  GQ_CHECK(exprs_.size() < UINT32_MAX, "expression list is full");
  exprs_.push_back(std::move(node));
  return ExprId{static_cast<std::uint32_t>(exprs_.size() - 1)};
}

// Sees only nodes that are themselves constants; an expression that merely works out to a fixed
// value yields nullopt.
std::optional<ExtField> CircuitBuilder::const_value(ExprId id) const {
  check_id(id);
  if (const auto* c = std::get_if<ConstExpr>(&exprs_[id.value])) return c->value;
  return std::nullopt;
}

// Indexes the list without a bounds check, so the caller must have passed `id` through check_id
// first.
bool CircuitBuilder::is_const(ExprId id, const ExtField& k) const {
  const auto* c = std::get_if<ConstExpr>(&exprs_[id.value]);
  return c != nullptr && c->value == k;
}

// Equal constants share one id, which lets other methods detect equal constant operands by
// comparing ids.
ExprId CircuitBuilder::add_const(const ExtField& value) {
  if (const auto it = const_pool_.find(value); it != const_pool_.end()) return it->second;
  const ExprId id = append(ConstExpr{value});
  const_pool_.emplace(value, id);
  return id;
}

// Expects the caller to have folded constants and, for commutative kinds, sorted the operands in
// `key`. On a hit `node` is dropped, so the stored node keeps the operand order of the first
// request.
template <class Node>
ExprId CircuitBuilder::cached_arith(ArithKey key, Node node) {
  if (const auto it = arith_op_cache_.find(key); it != arith_op_cache_.end()) return it->second;
  const ExprId id = append(node);
  arith_op_cache_.emplace(key, id);
  return id;
}

// A zero operand returns the other side and two constants fold, so neither case adds an AddExpr.
ExprId CircuitBuilder::add(ExprId lhs, ExprId rhs) {
  check_id(lhs);
  check_id(rhs);
  if (is_zero(lhs)) return rhs;
  if (is_zero(rhs)) return lhs;
  const auto a = const_value(lhs);
  const auto b = const_value(rhs);
  if (a && b) return add_const(*a + *b);
  return cached_arith(ArithKey{min_id(lhs, rhs), ArithOpKind::Add, max_id(lhs, rhs)}, AddExpr{lhs, rhs});
}

ExprId CircuitBuilder::sub(ExprId lhs, ExprId rhs) {
  check_id(lhs);
  check_id(rhs);
  if (is_zero(rhs)) return lhs;
  // Holds for any operand, constant or not, and needs no new node. Operand order is kept in the
  // key below, because a - b and b - a differ.
  if (lhs == rhs) return ExprId{0};
  const auto a = const_value(lhs);
  const auto b = const_value(rhs);
  if (a && b) return add_const(*a - *b);
  return cached_arith(ArithKey{lhs, ArithOpKind::Sub, rhs}, SubExpr{lhs, rhs});
}

ExprId CircuitBuilder::mul(ExprId lhs, ExprId rhs) {
  check_id(lhs);
  check_id(rhs);
  // Zero is tested before one and before folding, so a product with a zero constant is expression
  // 0 even when the other factor is unknown.
  if (is_zero(lhs) || is_zero(rhs)) return ExprId{0};
  if (is_one(lhs)) return rhs;
  if (is_one(rhs)) return lhs;
  const auto a = const_value(lhs);
  const auto b = const_value(rhs);
  if (a && b) return add_const(*a * *b);
  return cached_arith(ArithKey{min_id(lhs, rhs), ArithOpKind::Mul, max_id(lhs, rhs)}, MulExpr{lhs, rhs});
}

// Simplifies by identity only: two different constants, with a divisor other than one and a
// nonzero dividend, still become a DivExpr.
ExprId CircuitBuilder::div(ExprId lhs, ExprId rhs) {
  check_id(lhs);
  check_id(rhs);
  if (is_one(rhs)) return lhs;
  if (is_zero(lhs)) return ExprId{0};
  if (lhs == rhs) return add_const(ExtField::one());
  return cached_arith(ArithKey{lhs, ArithOpKind::Div, rhs}, DivExpr{lhs, rhs});
}

// Computes a * b + c. It folds only when all three are constants; a zero or one among unknown
// operands still gives a MulAddExpr.
ExprId CircuitBuilder::mul_add(ExprId a, ExprId b, ExprId c) {
  check_id(a);
  check_id(b);
  check_id(c);
  const auto va = const_value(a);
  const auto vb = const_value(b);
  const auto vc = const_value(c);
  if (va && vb && vc) return add_const(*va * *vb + *vc);
  // Only the factors are sorted, since c has a different role: (5, 3, 8) and (3, 5, 8) share a
  // node, (3, 8, 5) does not.
  const TripleKey key{min_id(a, b), max_id(a, b), c};
  if (const auto it = mul_add_cache_.find(key); it != mul_add_cache_.end()) return it->second;
  const ExprId id = append(MulAddExpr{a, b, c});
  mul_add_cache_.emplace(key, id);
  return id;
}

// One Horner step, acc * alpha + p_at_z - p_at_x. With constants 2, 3, 10 and 4 it folds to 2 * 3
// + 10 - 4 = 12.
ExprId CircuitBuilder::horner_acc(ExprId acc, ExprId alpha, ExprId p_at_z, ExprId p_at_x) {
  for (const ExprId id : {acc, alpha, p_at_z, p_at_x}) check_id(id);
  const auto v_acc = const_value(acc);
  const auto v_alpha = const_value(alpha);
  const auto v_z = const_value(p_at_z);
  const auto v_x = const_value(p_at_x);
  if (v_acc && v_alpha && v_z && v_x) return add_const(*v_acc * *v_alpha + *v_z - *v_x);
  // The operands stay in the given order, so swapping acc and alpha makes a separate node.
  const QuadKey key{acc, alpha, p_at_z, p_at_x};
  if (const auto it = horner_acc_cache_.find(key); it != horner_acc_cache_.end()) return it->second;
  const ExprId id = append(HornerAccExpr{acc, alpha, p_at_z, p_at_x});
  horner_acc_cache_.emplace(key, id);
  return id;
}

ExprId CircuitBuilder::bool_check(ExprId val) {
  check_id(val);
  // The constants 0 and 1 already satisfy the check and are returned unchanged; any other constant
  // still gets a BoolCheckExpr.
  if (is_zero(val) || is_one(val)) return val;
  if (const auto it = bool_check_cache_.find(val); it != bool_check_cache_.end()) return it->second;
  const ExprId id = append(BoolCheckExpr{val});
  bool_check_cache_.emplace(val, id);
  return id;
}

// Builds cond * (a - b) + b. For a = 7 and b = 3 the difference is 4, so cond = 1 gives 4 + 3 = 7
// and cond = 0 gives 3. The formula picks an operand only when cond is 0 or 1, which is not
// enforced here.
ExprId CircuitBuilder::select(ExprId cond, ExprId a, ExprId b) {
  check_id(cond);
  check_id(a);
  check_id(b);
  if (a == b) return a;
  if (is_zero(cond)) return b;
  if (is_one(cond)) return a;
  const ExprId d = sub(a, b);
  const ExprId r = mul_add(cond, d, b);
  // Kept because the node alone shows only the difference and b; the record lets select_record_of
  // return the original operands.
  select_records_[r] = SelectRecord{cond, a, b};
  return r;
}

// Records that a and b must be equal; no node is added, and the pair is handed to lowering by
// `build`.
void CircuitBuilder::connect(ExprId a, ExprId b) {
  check_id(a);
  check_id(b);
  if (a == b) return;
  // Zero has a single id, so comparing with 0 finds it. Other constants take the first branch.
  if (a.value != 0 && b.value != 0) {
    // Connected expressions share their known limbs and select operands: the record of a wins.
    auto take = [](auto& map, ExprId id) {
      std::optional<typename std::remove_reference_t<decltype(map)>::mapped_type> out;
      if (const auto it = map.find(id); it != map.end()) {
        out = std::move(it->second);
        map.erase(it);
      }
      return out;
    };
    // Both entries are taken out before either is written back, so a side without one receives the
    // other's. If both have one, b's is discarded.
    auto da = take(decompositions_, a);
    auto db = take(decompositions_, b);
    if (da || db) {
      std::vector<ExprId> shared = da ? std::move(*da) : std::move(*db);
      decompositions_[a] = shared;
      decompositions_[b] = std::move(shared);
    }
    auto sa = take(select_records_, a);
    auto sb = take(select_records_, b);
    if (sa || sb) {
      const SelectRecord shared = sa ? *sa : *sb;
      select_records_[a] = shared;
      select_records_[b] = shared;
    }
  } else {
    // An assertion that the other side is zero: neither keeps limbs or a select record.
    for (const ExprId id : {a, b}) {
      decompositions_.erase(id);
      select_records_.erase(id);
    }
  }
  connects_.emplace_back(a, b);
}

// Inputs are never shared: each call appends new nodes and continues the running position.
std::vector<ExprId> CircuitBuilder::alloc_public_inputs(std::size_t n) {
  std::vector<ExprId> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(append(PublicExpr{public_input_count_++}));
  return out;
}

// Each digest takes five consecutive public inputs. On a new builder n = 2 gives positions 0 to 4
// and 5 to 9, held by expressions 1 to 10.
std::vector<std::vector<ExprId>> CircuitBuilder::alloc_public_input_digests(std::size_t n) {
  std::vector<std::vector<ExprId>> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(alloc_public_inputs(5));
  return out;
}

std::vector<ExprId> CircuitBuilder::alloc_private_inputs(std::size_t n) {
  std::vector<ExprId> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(append(PrivateInputExpr{private_input_count_++}));
  return out;
}

// Keeps one id per value in order, so repeated values repeat the same id.
std::vector<ExprId> CircuitBuilder::add_base_constants(std::span<const field::Goldilocks> values) {
  std::vector<ExprId> out;
  out.reserve(values.size());
  for (const field::Goldilocks v : values) out.push_back(add_const(ExtField(v)));
  return out;
}

// Chains one mul_add per column from zero: row (2, 3) with vector (5, 7) goes 0, 10, 31. An empty
// row with an empty vector gives expression 0. Rows that begin with the same entries share the
// start of their chain through the mul_add cache.
std::vector<ExprId> CircuitBuilder::dot_products_in_circuit(std::span<const std::vector<ExprId>> rows,
                                                            std::span<const ExprId> vector) {
  std::vector<ExprId> out;
  out.reserve(rows.size());
  for (const std::vector<ExprId>& row : rows) {
    GQ_CHECK(row.size() == vector.size(), "zip_eq: one sequence ended before the other");
    ExprId acc = add_const(ExtField::zero());
    for (std::size_t k = 0; k < row.size(); ++k) acc = mul_add(row[k], vector[k], acc);
    out.push_back(acc);
  }
  return out;
}

// All or nothing: the first id that is not a constant gives nullopt, while an empty span gives an
// empty vector.
std::optional<std::vector<field::Goldilocks>> CircuitBuilder::constant_base_limbs(
    std::span<const ExprId> ids) const {
  std::vector<field::Goldilocks> out;
  out.reserve(ids.size());
  for (const ExprId id : ids) {
    const auto v = const_value(id);
    if (!v) return std::nullopt;
    out.push_back(v->c0);
  }
  return out;
}

// The pointer refers to the stored entry. Connecting this id to another expression erases that
// entry, so do not hold the pointer across such a call.
const std::vector<ExprId>* CircuitBuilder::decomposition_of(ExprId id) const {
  const auto it = decompositions_.find(id);
  return it == decompositions_.end() ? nullptr : &it->second;
}

// After a `connect`, the operands returned may be those recorded for the other side.
const SelectRecord* CircuitBuilder::select_record_of(ExprId id) const {
  const auto it = select_records_.find(id);
  return it == select_records_.end() ? nullptr : &it->second;
}

std::expected<void, CircuitBuilderError> CircuitBuilder::ensure_op_enabled(std::string_view op_type) const {
  // The type "unconstrained" passes without any registration.
  if (enabled_ops_.contains(op_type) || op_type == "unconstrained") return {};
  return std::unexpected(CircuitBuilderError::op_not_allowed(std::string(op_type)));
}

void CircuitBuilder::register_op_config(const NpoTypeId& op_type, std::shared_ptr<const OpConfig> config) {
  enabled_ops_.insert_or_assign(op_type, std::move(config));
}

void CircuitBuilder::register_trace_generator(const NpoTypeId& op_type, NpoTraceGenerator generator) {
  trace_generators_.insert_or_assign(op_type, std::move(generator));
}

void CircuitBuilder::register_lowering(const NpoTypeId& op_type,
                                       std::shared_ptr<const NonPrimitiveLowering> lowering) {
  lowering_handlers_.insert_or_assign(op_type, std::move(lowering));
}

// Registers all three parts under one type name, replacing earlier entries for it. The lowering is
// moved last because the two calls before it still read from it.
void CircuitBuilder::register_non_primitive(std::shared_ptr<const NonPrimitiveLowering> lowering) {
  const NpoTypeId op_type = lowering->op_type();
  register_op_config(op_type, lowering->op_config());
  register_trace_generator(op_type, lowering->trace_generator());
  register_lowering(op_type, std::move(lowering));
}

PushedNonPrimitiveOp CircuitBuilder::push_non_primitive_op_with_outputs(
    const NpoTypeId& op_type, ExprGroups inputs, std::span<const std::optional<std::string>> output_labels,
    NpoParams params) {
  // The op id is its index in pending_ops_, so nothing may be pushed there between this line and
  // the push at the end.
  const NonPrimitiveOpId op_id{static_cast<std::uint32_t>(pending_ops_.size())};
  std::vector<ExprId> flat;
  for (const auto& group : inputs) {
    for (const ExprId id : group) {
      check_id(id);
      flat.push_back(id);
    }
  }
  // Calls bypass the caches, so two pushes with the same inputs remain two ops.
  const ExprId call = append(NonPrimitiveCallExpr{op_id, std::move(flat)});
  PushedNonPrimitiveOp pushed{op_id, call, {}};
  ExprGroups outputs(output_labels.size());
  for (std::size_t i = 0; i < output_labels.size(); ++i) {
    // Only the presence of a label matters here. An absent one leaves an empty group, so later
    // outputs keep their index: with the middle of three absent, the nodes carry indices 0 and 2.
    if (!output_labels[i]) {
      pushed.outputs.emplace_back(std::nullopt);
      continue;
    }
    const ExprId out = append(NonPrimitiveOutputExpr{call, static_cast<std::uint32_t>(i)});
    outputs[i].push_back(out);
    pushed.outputs.emplace_back(out);
  }
  pending_ops_.push_back(
      PendingNonPrimitiveOp{op_type, std::move(inputs), std::move(outputs), std::move(params), op_id});
  return pushed;
}

std::expected<void, CircuitBuilderError> CircuitBuilder::tag(std::string name, ExprId id) {
  check_id(id);
  // A repeated name is refused and the first binding stays. One expression may carry several
  // names.
  if (tags_.contains(name)) return std::unexpected(CircuitBuilderError::duplicate_tag(std::move(name)));
  tags_.emplace(std::move(name), id);
  return {};
}

}  // namespace gq::circuit
