/*
 * Reduces degree-2 circuit values to their base limbs for the table set-up, one list at a time or
 * for three lists together. A single value outside the base field fails the whole call, and no
 * partial result is returned.
 */
#include "circuit_prover/npo_table_prover.h"

namespace gq::circuit_prover {

std::expected<std::vector<field::Goldilocks>, circuit::CircuitError> tip5_base_projection(
    std::span<const circuit::ExtField> values) {
  std::vector<field::Goldilocks> out;
  out.reserve(values.size());
  for (const circuit::ExtField& v : values) {
    if (!v.c1.is_zero()) return std::unexpected(circuit::CircuitError::unit(circuit::CircuitError::Kind::InvalidPreprocessedValues));
    // Stored in canonical form, so equal field elements are also equal as integers.
    out.push_back(v.c0.canonical());
  }
  return out;
}

std::expected<std::array<std::vector<field::Goldilocks>, 3>, circuit::CircuitError> base_projection_all(
    const std::array<std::vector<circuit::ExtField>, 3>& lists) {
  std::array<std::vector<field::Goldilocks>, 3> out;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    auto projected = tip5_base_projection(lists[i]);
    if (!projected) return std::unexpected(projected.error());
    out[i] = std::move(*projected);
  }
  return out;
}

}  // namespace gq::circuit_prover
