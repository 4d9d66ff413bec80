/*
 * Splits one circuit value into simpler values that later slots can hold: single bits or single
 * limbs. Each fill checks its slot counts, reads its one input, then writes the outputs through
 * the witness table. The count checks come before any table access, so a wrong shape leaves the
 * table untouched. Neither filler keeps state between calls.
 */
#include "circuit/hints.h"

#include <algorithm>

#include "circuit/witness_table.h"

namespace gq::circuit {

std::string BinaryDecompositionHint::fmt_debug() const {
  return "BinaryDecompositionHint { _phantom: PhantomData<qn_goldilocks::goldilocks::Goldilocks> }";
}

std::expected<void, CircuitError> BinaryDecompositionHint::fill(std::span<const WitnessId> inputs,
                                                                std::span<const WitnessId> outputs,
                                                                WitnessTable& witness) const {
  if (inputs.size() != 1)
    return std::unexpected(
        CircuitError::unconstrained_op_input_length_mismatch("BinaryDecompositionHint", 1, inputs.size()));
  // Fewer than 128 outputs are accepted and get just the low bits: value 13 with three outputs
  // writes 1, 0, 1.
  if (outputs.size() > max_bits)
    return std::unexpected(CircuitError::binary_decomposition_too_many_bits(max_bits, outputs.size()));
  const auto value = witness.read(inputs[0]);
  if (!value) return std::unexpected(value.error());
  // Limbs may be held unreduced, and p and 0 are one value with different bits, so the bits must
  // come from the canonical form.
  const std::uint64_t c0 = value->c0.as_canonical_u64();
  const std::uint64_t c1 = value->c1.as_canonical_u64();
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // The split at 64 keeps the shift count below the word width, as a larger shift would be
    // undefined; i = 70 reads bit 6 of c1.
    const std::uint64_t bit = i < 64 ? (c0 >> i) & 1 : (c1 >> (i - 64)) & 1;
    if (auto r = witness.write(outputs[i], base_value(bit)); !r) return r;
  }
  return {};
}

std::string ExtDecompositionHint::fmt_debug() const {
  return "ExtDecompositionHint { _phantom: PhantomData<qn_goldilocks::goldilocks::Goldilocks> }";
}

std::expected<void, CircuitError> ExtDecompositionHint::fill(std::span<const WitnessId> inputs,
                                                             std::span<const WitnessId> outputs,
                                                             WitnessTable& witness) const {
  if (inputs.size() != 1)
    return std::unexpected(
        CircuitError::unconstrained_op_input_length_mismatch("ExtDecompositionHint", 1, inputs.size()));
  if (outputs.size() != 2)
    return std::unexpected(
        CircuitError::unconstrained_op_input_length_mismatch("ExtDecompositionHint", 2, outputs.size()));
  const auto value = witness.read(inputs[0]);
  if (!value) return std::unexpected(value.error());
  if (auto r = witness.write(outputs[0], ExtField(value->c0)); !r) return r;
  return witness.write(outputs[1], ExtField(value->c1));
}

}  // namespace gq::circuit
