#pragma once
// The expression list of a circuit under construction.
//
// An `Expr` is one of twelve node kinds; its alternative index is the node's kind tag (Const = 0
// ... NonPrimitiveOutput = 11). The builder appends nodes only after their operands exist, so
// every operand `ExprId` is smaller than the node's own: the list is in dependency order, which
// lowering relies on. Position 0 always holds the constant zero.
//
// A non-primitive operation appears as one `NonPrimitiveCallExpr` (no value of its own; it
// holds every input of every input group, concatenated) followed by one `NonPrimitiveOutputExpr`
// per requested output. The operation itself is a `PendingNonPrimitiveOp` of the builder.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "circuit/ids.h"
#include "circuit/witness_hint_filler.h"

namespace gq::circuit {

struct ConstExpr {
  ExtField value;
};
struct PublicExpr {
  std::uint64_t index = 0;
};
struct PrivateInputExpr {
  std::uint64_t index = 0;
};
struct AddExpr {
  ExprId lhs, rhs;
};
struct SubExpr {
  ExprId lhs, rhs;
};
struct MulExpr {
  ExprId lhs, rhs;
};
struct DivExpr {
  ExprId lhs, rhs;
};
// acc * alpha + p_at_z - p_at_x: one step of the reduced-opening accumulation of FRI.
struct HornerAccExpr {
  ExprId acc, alpha, p_at_z, p_at_x;
};
// val itself, asserted to be 0 or 1.
struct BoolCheckExpr {
  ExprId val;
};
struct MulAddExpr {
  ExprId a, b, c;
};
struct NonPrimitiveCallExpr {
  NonPrimitiveOpId op_id;
  std::vector<ExprId> inputs;
};
struct NonPrimitiveOutputExpr {
  ExprId call;
  std::uint32_t output_idx = 0;
};

using Expr =
    std::variant<ConstExpr, PublicExpr, PrivateInputExpr, AddExpr, SubExpr, MulExpr, DivExpr, HornerAccExpr,
                 BoolCheckExpr, MulAddExpr, NonPrimitiveCallExpr, NonPrimitiveOutputExpr>;

// The parameters of a pending non-primitive operation, by kind.
struct NoParams {};
struct Poseidon2PermParams {
  bool new_start = false;
  bool merkle_path = false;
};
struct Poseidon1PermParams {
  bool new_start = false;
  bool merkle_path = false;
};
struct Tip5PermParams {
  bool new_start = false;
  bool merkle_path = false;
};
// A witness hint: the filler that computes its outputs from its inputs.
struct UnconstrainedParams {
  std::unique_ptr<WitnessHintFiller> filler;
};
using NpoParams =
    std::variant<NoParams, Poseidon2PermParams, Poseidon1PermParams, Tip5PermParams, UnconstrainedParams>;

using ExprGroups = std::vector<std::vector<ExprId>>;

// The builder's record of one non-primitive operation.
struct PendingNonPrimitiveOp {
  NpoTypeId op_type;
  // Input groups, in the order the operation defines.
  ExprGroups inputs;
  // One group per output position: empty, or the one NonPrimitiveOutput expression created for it.
  ExprGroups outputs;
  NpoParams params;
  // The position in the builder's pending list.
  NonPrimitiveOpId op_id;
};

}  // namespace gq::circuit
