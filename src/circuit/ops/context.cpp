/*
 * Finds the shared configuration of an op type, reporting a null entry like a missing one so that
 * success never yields a null pointer.
 */
#include "circuit/ops/context.h"

namespace gq::circuit {

std::expected<std::shared_ptr<const OpConfig>, CircuitError> op_context_lookup(
    const ExecutionContext& context, std::string_view op_type) {
  const auto it = context.op_configs.find(op_type);
  if (it == context.op_configs.end() || it->second == nullptr)
    return std::unexpected(CircuitError::invalid_non_primitive_op_configuration(std::string(op_type)));
  return it->second;
}

}  // namespace gq::circuit
