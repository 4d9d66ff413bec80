#pragma once
// Circuit: a built circuit, the result of `CircuitBuilder::build`.
//
// A flat list of operations over `witness_count` witness slots, executed in order, and the maps
// that place public and private inputs, find the slot of an expression and produce one trace per
// non-primitive op type. Slots that an optimisation pass made redundant stay allocated: nothing
// writes them directly, and the runner gives each aliased slot its root's value after the run.
// Immutable after the build; the runner and the table provers read it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "circuit/ids.h"
#include "circuit/non_primitive_trace.h"
#include "circuit/op.h"
#include "circuit/ops/context.h"
#include "platform/profile.h"

namespace gq::circuit {

using WitnessAliases = std::unordered_map<WitnessId, WitnessId>;

struct Circuit {
  std::vector<Op> ops;
  // Entry i: the witness of public input i, and of private input i.
  std::vector<WitnessId> public_rows;
  std::vector<WitnessId> private_input_rows;
  // The keys of `npo_trace_generators` in ascending byte order: the order in which the runner
  // calls the trace generators.
  std::vector<NpoTypeId> npo_trace_generator_order;
  // The enabled op types and their shared configurations; the executors look theirs up here.
  OpConfigs enabled_ops;
  // The witness of every expression that lowering gave one, after alias resolution.
  std::unordered_map<ExprId, WitnessId> expr_to_witness;
  std::map<NpoTypeId, NpoTraceGenerator> npo_trace_generators;
  std::map<std::string, WitnessId> tagged_witnesses;
  std::map<std::string, std::uint64_t> npo_table_extras;
  std::uint64_t public_input_count = 0;
  std::uint64_t private_input_count = 0;
  // Present only when deduplication made a witness an alias of another; a chain ends at a root.
  std::optional<WitnessAliases> witness_aliases;
  std::uint32_t witness_count = 0;
  // The proof-format profile the circuit was built for; table preprocessing follows it.
  platform::ProverProfile profile = platform::ProverProfile::Specified;
  // Multiply-add fusions the build refused because the fused op would have read a witness before
  // the run sets it (passes.h); 0 when the ops are fused exactly as the rule gives them.
  std::size_t refused_fusions = 0;
};

// The end of w's alias chain (w itself when it is not aliased).
WitnessId resolve_alias(const WitnessAliases& aliases, WitnessId w);

}  // namespace gq::circuit
