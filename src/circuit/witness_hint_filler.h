#pragma once
// WitnessHintFiller: what an unconstrained hint operation runs to fill its outputs.
//
// A hint computes values that field operations cannot (the bits of a value, the limbs of an
// extension value) and writes them without constraining them; the circuit constrains the
// answer with ordinary operations. Fillers are small stateless objects; each `Unconstrained` op
// owns its own copy (`clone_box`).

#include <expected>
#include <memory>
#include <span>
#include <string>

#include "circuit/errors.h"
#include "circuit/ids.h"

namespace gq::circuit {

class WitnessTable;

class WitnessHintFiller {
 public:
  virtual ~WitnessHintFiller() = default;
  virtual std::string fmt_debug() const = 0;
  // Computes the outputs from the inputs and writes them with the table's write rule.
  [[nodiscard]] virtual std::expected<void, CircuitError> fill(std::span<const WitnessId> inputs,
                                                               std::span<const WitnessId> outputs,
                                                               WitnessTable& witness) const = 0;
  virtual std::unique_ptr<WitnessHintFiller> clone_box() const = 0;
};

}  // namespace gq::circuit
