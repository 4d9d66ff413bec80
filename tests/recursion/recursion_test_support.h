#pragma once
// Helpers shared by the recursion tests.

#include <variant>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/ops/tip5_perm.h"
#include "platform/profile.h"

namespace gq::recursion::test {

// A builder with the Tip5 permutation operation enabled (recompose stays arithmetic).
inline circuit::CircuitBuilder tip5_builder(platform::ProverProfile profile = platform::ProverProfile::Specified) {
  circuit::CircuitBuilder b(profile);
  circuit::enable_tip5_perm(b);
  return b;
}

// The pending Tip5 permutation operations, in push order.
inline std::vector<const circuit::PendingNonPrimitiveOp*> permutations(const circuit::CircuitBuilder& b) {
  std::vector<const circuit::PendingNonPrimitiveOp*> out;
  for (const auto& op : b.pending_ops())
    if (std::holds_alternative<circuit::Tip5PermParams>(op.params)) out.push_back(&op);
  return out;
}

}  // namespace gq::recursion::test
