#pragma once
// The execution context of a non-primitive op, and the per-op-type maps it reaches.
//
// `OpConfigs` holds the shared configuration registered for each op type (for example the Tip5
// permutation function); it is part of the built circuit and read-only during a run.
// `OpStates` holds the state that one op type keeps across all its ops of one run (its table
// rows, the previous output of a permutation chain); the executors create and update their
// entries, and each op type keeps one state type of its own. Both are typed by inheritance: a
// configuration derives from `OpConfig`, a state from `OpState`, and the accessors check the
// concrete type.

#include <any>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "circuit/errors.h"
#include "circuit/ids.h"
#include "circuit/witness_table.h"
#include "platform/check.h"
#include "platform/profile.h"

namespace gq::circuit {

class OpConfig {
 public:
  virtual ~OpConfig() = default;
};

// The configuration of an op type that needs none (recompose).
class EmptyOpConfig final : public OpConfig {};

class OpState {
 public:
  virtual ~OpState() = default;
  virtual std::string fmt_debug() const = 0;
};

using OpConfigs = std::map<NpoTypeId, std::shared_ptr<const OpConfig>, std::less<>>;
using OpStates = std::map<NpoTypeId, std::unique_ptr<OpState>, std::less<>>;

// What an executor receives for one op.
struct ExecutionContext {
  WitnessTable& witness;
  // One slot per NonPrimitiveOpId; an empty `std::any` is an absent value.
  std::span<const std::any> private_data;
  const OpConfigs& op_configs;
  OpStates& op_states;
  NonPrimitiveOpId operation_index;
  // The circuit's proof-format profile: an executor records in its rows what the tables will
  // bind, and that can depend on it.
  platform::ProverProfile profile = platform::ProverProfile::Specified;

  // The private data of the op being executed, or nullptr.
  const std::any* own_private_data() const {
    if (operation_index.value >= private_data.size() || !private_data[operation_index.value].has_value())
      return nullptr;
    return &private_data[operation_index.value];
  }
};

// The configuration registered under `op_type`, or `InvalidNonPrimitiveOpConfiguration`.
[[nodiscard]] std::expected<std::shared_ptr<const OpConfig>, CircuitError> op_context_lookup(
    const ExecutionContext& context, std::string_view op_type);

// The state of `op_type` when one is stored and is a `State`; nullptr otherwise. Never inserts.
template <class State>
const State* op_state_get(const OpStates& states, std::string_view op_type) {
  const auto it = states.find(op_type);
  if (it == states.end()) return nullptr;
  return dynamic_cast<const State*>(it->second.get());
}

// The state of `op_type`, inserting a default `State` first when none is stored. Another state
// type stored under the name is a bug of this program and aborts.
template <class State>
State& op_state_get_or_insert(OpStates& states, std::string_view op_type) {
  auto it = states.find(op_type);
  if (it == states.end()) it = states.emplace(std::string(op_type), std::make_unique<State>()).first;
  auto* state = dynamic_cast<State*>(it->second.get());
  GQ_CHECK(state != nullptr, "type mismatch in op state - this is a bug");
  return *state;
}

}  // namespace gq::circuit
