#pragma once
// NonPrimitiveTrace: the table rows that one op type's ops recorded during a run, handed to that
// op type's table. `NpoTraceGenerator` builds it from the run's op states after execution; it
// returns nothing when the op type has no rows. The consuming table recovers the concrete
// trace type with a dynamic cast.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>

#include "circuit/errors.h"
#include "circuit/ids.h"
#include "circuit/ops/context.h"

namespace gq::circuit {

class NonPrimitiveTrace {
 public:
  virtual ~NonPrimitiveTrace() = default;
  virtual const NpoTypeId& op_type() const = 0;
  virtual std::size_t row_count() const = 0;
  virtual std::unique_ptr<NonPrimitiveTrace> boxed_clone() const = 0;
};

using NpoTraceGenerator =
    std::function<std::expected<std::unique_ptr<NonPrimitiveTrace>, CircuitError>(const OpStates& states)>;

}  // namespace gq::circuit
