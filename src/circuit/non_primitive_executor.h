#pragma once
// NonPrimitiveExecutor: the operations behind a lowered non-primitive op. Every `NonPrimitiveOp`
// owns one; the Tip5 permutation and recompose implement it.
//
// `execute` runs the op once during a circuit run: it reads its input witnesses, writes its
// outputs and updates its op type's per-run state in the execution context. `preprocess` emits
// the op's fixed table values during table preprocessing. The others describe the op.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "circuit/errors.h"
#include "circuit/ids.h"

namespace gq::circuit {

using WitnessGroups = std::vector<std::vector<WitnessId>>;

struct ExecutionContext;
class PreprocessingSink;

// The chaining flags of a permutation op.
struct ChainFlags {
  bool new_start = false;
  bool merkle_path = false;
  friend bool operator==(const ChainFlags&, const ChainFlags&) = default;
};

class NonPrimitiveExecutor {
 public:
  virtual ~NonPrimitiveExecutor() = default;

  virtual std::string fmt_debug() const = 0;
  [[nodiscard]] virtual std::expected<void, CircuitError> execute(const WitnessGroups& inputs,
                                                                  const WitnessGroups& outputs,
                                                                  ExecutionContext& context) const = 0;
  virtual const NpoTypeId& op_type() const = 0;
  virtual std::optional<ChainFlags> chain_flags() const = 0;
  [[nodiscard]] virtual std::expected<void, CircuitError> preprocess(const WitnessGroups& inputs,
                                                                     const WitnessGroups& outputs,
                                                                     PreprocessingSink& sink) const = 0;
  // How many leading output groups count as the op's outputs for preprocessing; none means all.
  virtual std::optional<std::size_t> exposed_output_count() const = 0;
  virtual std::unique_ptr<NonPrimitiveExecutor> boxed_clone() const = 0;
};

}  // namespace gq::circuit
