#pragma once
// Merkle path operations: the in-circuit check that a leaf digest lies under a cap entry.
//
// One Merkle-mode permutation per path level, chained: level k compresses the running digest with
// the level's sibling (the op's private data, attached by the caller before the run, leaf level
// first) in the order given by index bit k. Where the committed matrices change height, a mixing
// step compresses the running digest with the digest of the shorter matrices (entry k of
// `levels`) before level k, or after the last level for entry path_len. The final running
// digest is connected to the cap entry, so a wrong opening makes the run fail.
//
// Under the `Hardened` profile every step also takes its running digest (lanes 0..4) explicitly
// from the previous step's outputs, and lanes 10..15 from the zero constant, so that the Tip5
// table binds every chained lane; only the sibling lanes 5..9 of a path step stay free. Witness
// values are the same in both profiles.

#include <expected>
#include <span>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/errors.h"
#include "circuit/ops/perm_config.h"

namespace gq::circuit {

// levels[0] is the leaf digest; levels[k] (k >= 1) the digest to mix in after k steps, or empty.
// index_bits are the path bits, leaf level first. Returns the ids of the path steps (not the
// mixing steps), in level order. Fewer `levels` entries than index bits abort.
[[nodiscard]] std::expected<std::vector<NonPrimitiveOpId>, CircuitBuilderError> add_merkle_path_ops(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const std::vector<ExprId>> levels,
    std::span<const ExprId> index_bits, std::span<const ExprId> cap_entry);

}  // namespace gq::circuit
