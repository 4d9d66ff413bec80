#pragma once
// The two witness hint fillers of the circuit language.
//
// BinaryDecompositionHint: one input, up to 128 outputs; output i < 64 gets bit i of the input's
// canonical first limb, output 64 + j bit j of its second limb, each as a base value.
// ExtDecompositionHint: one input, two outputs; (c0, 0) and (c1, 0) of the input (c0, c1).
// Both write with the witness table's write rule, output by output; the first failure ends the
// fill and the outputs written before it stay written.

#include "circuit/witness_hint_filler.h"

namespace gq::circuit {

class BinaryDecompositionHint final : public WitnessHintFiller {
 public:
  static constexpr std::size_t max_bits = 128;

  std::string fmt_debug() const override;
  [[nodiscard]] std::expected<void, CircuitError> fill(std::span<const WitnessId> inputs,
                                                       std::span<const WitnessId> outputs,
                                                       WitnessTable& witness) const override;
  std::unique_ptr<WitnessHintFiller> clone_box() const override {
    return std::make_unique<BinaryDecompositionHint>();
  }
};

class ExtDecompositionHint final : public WitnessHintFiller {
 public:
  std::string fmt_debug() const override;
  [[nodiscard]] std::expected<void, CircuitError> fill(std::span<const WitnessId> inputs,
                                                       std::span<const WitnessId> outputs,
                                                       WitnessTable& witness) const override;
  std::unique_ptr<WitnessHintFiller> clone_box() const override {
    return std::make_unique<ExtDecompositionHint>();
  }
};

}  // namespace gq::circuit
