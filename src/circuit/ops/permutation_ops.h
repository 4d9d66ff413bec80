#pragma once
// Adding permutation operations to a builder.
//
// `add_tip5_perm` adds a plain Tip5 permutation (16 lane groups, all 16 outputs, normal mode):
// the in-circuit challenger and the statement digest use it. `add_permutation_op` is the generic
// entry point of the Merkle and sponge circuits: lanes, exposed outputs, Merkle bit and flags
// come from a `PermCall`. Both check the op type is enabled and the extension degree is 1 before
// appending anything, so an error leaves the builder unchanged.

#include <array>
#include <expected>
#include <optional>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/errors.h"
#include "circuit/ops/perm_config.h"

namespace gq::circuit {

struct PermCall {
  // One entry per state lane (width_ext entries); an absent entry keeps the chained or zero lane.
  std::vector<std::optional<ExprId>> inputs;
  // Which rate lanes, from lane 0, get an output expression; lanes beyond the list get none.
  std::vector<bool> exposed_outputs;
  // The Merkle path bit: 0 when the chained digest is the left half, 1 when it is the right.
  std::optional<ExprId> mmcs_bit;
  std::optional<ExprId> mmcs_bit2;
  std::optional<ExprId> mmcs_index_sum;
  bool new_start = false;
  bool merkle_path = false;
  bool expose_capacity = false;
};

// The 16 output expressions (lanes 0..15).
[[nodiscard]] std::expected<std::array<ExprId, 16>, CircuitBuilderError> add_tip5_perm(
    CircuitBuilder& builder, const Tip5Config& config, bool new_start,
    const std::array<std::optional<ExprId>, 16>& inputs);

[[nodiscard]] std::expected<PushedNonPrimitiveOp, CircuitBuilderError> add_permutation_op(
    CircuitBuilder& builder, const PermOpConfig& config, const PermCall& call);

}  // namespace gq::circuit
