#pragma once
// CircuitBuilder: records a recursion circuit as expressions over `ExtField`.
//
// Each arithmetic call appends one node to the expression list and returns its `ExprId`, or
// returns an existing node: constants are pooled (one `Const` node per canonical value, zero at
// ExprId 0), trivial identities fold (x + 0 = x, x - x = 0, x * 1 = x, ...), operations on
// constants fold to constants, and a repeated node is found in its cache (the two operands of
// add, mul and mul_add in either order). `connect` asserts equality; lowering gives every class
// of connected expressions one witness slot, so two writers of different values make the run
// fail. Non-primitive operations (witness hints, Tip5 permutations, recompose) are pushed as
// pending operations with their call and output expressions. `build` consumes the builder and
// returns the `Circuit`.
//
// Building never fails on values; only pushing operations and bounded requests return a
// `CircuitBuilderError`. An `ExprId` that this builder did not issue aborts (index out of
// bounds). A builder belongs to one thread.
//
// The profile: under `Hardened` the operations that chain permutations (Merkle path steps)
// wire every chained lane explicitly; `Specified` builds exactly the published circuits. The
// built circuit carries the profile to table preprocessing.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "circuit/circuit.h"
#include "circuit/errors.h"
#include "circuit/expr.h"
#include "circuit/ids.h"
#include "circuit/lowering.h"
#include "field/goldilocks.h"
#include "platform/profile.h"

namespace gq::circuit {

enum class ArithOpKind : std::uint8_t { Add = 0, Mul = 1, Sub = 2, Div = 3 };

// How `recompose` joins two limbs: as a "recompose" or "recompose/coeff" operation when those
// are registered, or always with two MulAdd nodes.
enum class RecomposeMode : std::uint8_t { Plain = 0, Coeff = 1, Arithmetic = 2 };

// The result of pushing a non-primitive operation.
struct PushedNonPrimitiveOp {
  NonPrimitiveOpId op_id;
  ExprId call;
  // One entry per output label; absent where no label was given.
  std::vector<std::optional<ExprId>> outputs;
};

// For each `select` result, the operands it was built from.
struct SelectRecord {
  ExprId cond, a, b;
};

class CircuitBuilder {
 public:
  explicit CircuitBuilder(platform::ProverProfile profile = platform::ProverProfile::Specified);

  platform::ProverProfile profile() const { return profile_; }

  // ---- The expression list ----
  std::span<const Expr> exprs() const { return exprs_; }
  const Expr& expr(ExprId id) const;
  std::span<const std::pair<ExprId, ExprId>> connects() const { return connects_; }
  // The value of a Const node, none for any other node.
  std::optional<ExtField> const_value(ExprId id) const;

  // ---- Arithmetic (never fails) ----
  ExprId add_const(const ExtField& value);
  ExprId add(ExprId lhs, ExprId rhs);
  ExprId sub(ExprId lhs, ExprId rhs);
  ExprId mul(ExprId lhs, ExprId rhs);
  ExprId div(ExprId lhs, ExprId rhs);
  ExprId mul_add(ExprId a, ExprId b, ExprId c);
  ExprId horner_acc(ExprId acc, ExprId alpha, ExprId p_at_z, ExprId p_at_x);
  ExprId bool_check(ExprId val);
  // cond * (a - b) + b: a when cond = 1, b when cond = 0 (cond is not asserted boolean).
  ExprId select(ExprId cond, ExprId a, ExprId b);
  void connect(ExprId a, ExprId b);

  // ---- Inputs ----
  // n `Public` nodes with the next public indices.
  std::vector<ExprId> alloc_public_inputs(std::size_t n);
  // n digests of five consecutive public inputs each (the 5-limb commitment digests of proofs).
  std::vector<std::vector<ExprId>> alloc_public_input_digests(std::size_t n);
  std::vector<ExprId> alloc_private_inputs(std::size_t n);
  std::uint64_t public_input_count() const { return public_input_count_; }
  std::uint64_t private_input_count() const { return private_input_count_; }

  // ---- Helpers over the arithmetic ----
  // The constant (v, 0) for each value.
  std::vector<ExprId> add_base_constants(std::span<const field::Goldilocks> values);
  // For each row its dot product with `vector`, accumulated with mul_add from zero; a row of
  // another length aborts.
  std::vector<ExprId> dot_products_in_circuit(std::span<const std::vector<ExprId>> rows,
                                              std::span<const ExprId> vector);
  // The first limbs of the ids when all are constants; none otherwise.
  std::optional<std::vector<field::Goldilocks>> constant_base_limbs(std::span<const ExprId> ids) const;

  // ---- Decomposition and recomposition (decomposition.cpp) ----
  // n bits of value (bit i of weight 2^i; bits 64.. spell the second limb), through a binary
  // decomposition hint, each bit asserted boolean and the weighted sum connected to value; n = 64
  // adds the canonical range check. n above 128 fails.
  [[nodiscard]] std::expected<std::vector<ExprId>, CircuitBuilderError> decompose_to_bits(ExprId value,
                                                                                          std::size_t n_bits);
  // The two base limbs of an extension value.
  [[nodiscard]] std::expected<std::vector<ExprId>, CircuitBuilderError> ext_decomposition(ExprId value);
  // limb0 + limb1 X.
  [[nodiscard]] std::expected<ExprId, CircuitBuilderError> recompose(std::span<const ExprId> limbs,
                                                                     RecomposeMode mode);
  void set_recompose_op_enabled(bool enabled) { recompose_op_enabled_ = enabled; }
  bool recompose_op_enabled() const { return recompose_op_enabled_; }
  void set_skip_select_decomposition(bool skip) { skip_select_decomposition_ = skip; }
  bool skip_select_decomposition() const { return skip_select_decomposition_; }
  const std::vector<ExprId>* decomposition_of(ExprId id) const;
  const SelectRecord* select_record_of(ExprId id) const;

  // ---- Non-primitive operations ----
  // Accepts the enabled op types and "unconstrained"; anything else is `OpNotAllowed`.
  [[nodiscard]] std::expected<void, CircuitBuilderError> ensure_op_enabled(std::string_view op_type) const;
  // Inserts or replaces the configuration of an op type, enabling it.
  void register_op_config(const NpoTypeId& op_type, std::shared_ptr<const OpConfig> config);
  void register_trace_generator(const NpoTypeId& op_type, NpoTraceGenerator generator);
  void register_lowering(const NpoTypeId& op_type, std::shared_ptr<const NonPrimitiveLowering> lowering);
  // All three for one lowering object, under its op type name.
  void register_non_primitive(std::shared_ptr<const NonPrimitiveLowering> lowering);
  // Appends the call expression, one output expression per present label, and the pending
  // record. Does not check the op type (callers run `ensure_op_enabled`).
  PushedNonPrimitiveOp push_non_primitive_op_with_outputs(
      const NpoTypeId& op_type, ExprGroups inputs, std::span<const std::optional<std::string>> output_labels,
      NpoParams params);
  std::span<const PendingNonPrimitiveOp> pending_ops() const { return pending_ops_; }
  const OpConfigs& enabled_ops() const { return enabled_ops_; }
  const LoweringTable& lowering_table() const { return lowering_handlers_; }

  // ---- Tags ----
  // Names an expression; its witness is found in the circuit's `tagged_witnesses`.
  [[nodiscard]] std::expected<void, CircuitBuilderError> tag(std::string name, ExprId id);
  void set_npo_table_extra(std::string name, std::uint64_t value) {
    npo_table_extras_[std::move(name)] = value;
  }

  // Lowers, deduplicates and fuses; returns the circuit. Consumes the builder.
  [[nodiscard]] std::expected<Circuit, CircuitBuilderError> build() &&;

 private:
  struct ArithKey {
    ExprId x;
    ArithOpKind kind;
    ExprId y;
    friend bool operator==(const ArithKey&, const ArithKey&) = default;
  };
  struct TripleKey {
    ExprId a, b, c;
    friend bool operator==(const TripleKey&, const TripleKey&) = default;
  };
  struct QuadKey {
    ExprId a, b, c, d;
    friend bool operator==(const QuadKey&, const QuadKey&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const ArithKey& k) const noexcept;
    std::size_t operator()(const TripleKey& k) const noexcept;
    std::size_t operator()(const QuadKey& k) const noexcept;
  };

  ExprId append(Expr node);
  void check_id(ExprId id) const;
  bool is_const(ExprId id, const ExtField& k) const;
  bool is_zero(ExprId id) const { return is_const(id, ExtField::zero()); }
  bool is_one(ExprId id) const { return is_const(id, ExtField::one()); }
  template <class Node>
  ExprId cached_arith(ArithKey key, Node node);

  platform::ProverProfile profile_;
  std::vector<Expr> exprs_;
  std::vector<std::pair<ExprId, ExprId>> connects_;
  std::unordered_map<ExtField, ExprId> const_pool_;
  std::unordered_map<ArithKey, ExprId, KeyHash> arith_op_cache_;
  std::unordered_map<TripleKey, ExprId, KeyHash> mul_add_cache_;
  std::unordered_map<QuadKey, ExprId, KeyHash> horner_acc_cache_;
  std::unordered_map<ExprId, ExprId> bool_check_cache_;
  std::vector<PendingNonPrimitiveOp> pending_ops_;
  OpConfigs enabled_ops_;
  std::map<NpoTypeId, NpoTraceGenerator> trace_generators_;
  LoweringTable lowering_handlers_;
  std::map<std::string, ExprId> tags_;
  std::map<std::string, std::uint64_t> npo_table_extras_;
  std::unordered_map<ExprId, std::vector<ExprId>> decompositions_;
  std::unordered_map<ExprId, SelectRecord> select_records_;
  std::uint64_t public_input_count_ = 0;
  std::uint64_t private_input_count_ = 0;
  bool recompose_op_enabled_ = false;
  bool skip_select_decomposition_ = false;
};

}  // namespace gq::circuit
