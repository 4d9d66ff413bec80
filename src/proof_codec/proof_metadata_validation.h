#pragma once
// The checks of a circuit batch proof's metadata, in the order that decides which error a
// metadata with several faults gets (the first failing check):
//
//  1. ext_degree one of 1, 2, 4, 5, 6, 8                               UnsupportedExtDegree
//  2. the three primitive row counts non-zero                          ZeroRowCount
//  3. public_lanes, then alu_lanes, non-zero                           ZeroLanes
//  4. no npo_lanes entry with 0 lanes (the first such name)            ZeroNpoLanes
//  5. packing's public_binding_lanes <= public_lanes                   PublicBindingExceedsLanes
//  6. min_trace_height a non-zero power of two                         BadMinTraceHeight
//  7. horner_packed_steps >= 2                                         BadHornerPackedSteps
//  8. metadata's binding lanes equal to the packing's                  PublicBindingMismatch
//  9. each non-primitive entry in order: rows, lanes, Baseline, a name not seen before
//                                                                      ZeroNpoRows, ZeroNpoLanes,
//                                                                      UnsupportedNpoAirVariant,
//                                                                      DuplicateNpoOpType
// 10. with preprocessed data: each matrix's owner in range, with a meta naming the matrix; then
//     each instance's meta naming a matrix in range that maps back to it
//                                                                      PreprocessedMatrix...
// `validate_proof_output` adds, between 9 and 10, that the proof's opened-value sets, degree
// bits and lookup terminals agree in number (ProofInstanceCountMismatch) and that the
// preprocessed data has one entry per proof instance (PreprocessedInstanceCountMismatch).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "proof_codec/proof_metadata.h"
#include "proof_codec/proof_metadata_error.h"

namespace gq::proof_codec {

namespace detail {

// Checks 1 to 9 over the fields they read.
[[nodiscard]] std::expected<void, ProofMetadataError> validate_metadata_fields(
    const TablePacking& packing, std::uint64_t public_binding_lanes,
    const std::array<std::uint64_t, 3>& primitive_rows, std::uint64_t ext_degree,
    std::span<const NonPrimitiveTableEntry> non_primitives);

// Check 10 over the preprocessed layout.
[[nodiscard]] std::expected<void, ProofMetadataError> validate_preprocessed_layout(
    std::span<const std::optional<stark::PreprocessedInstanceMeta>> instances,
    std::span<const std::size_t> matrix_to_instance);

}  // namespace detail

template <class Commitment>
[[nodiscard]] std::expected<void, ProofMetadataError> validate_proof_metadata(
    const CircuitProofMetadata<Commitment>& m) {
  if (auto ok = detail::validate_metadata_fields(m.table_packing, m.public_binding_lanes, m.primitive_rows,
                                                 m.ext_degree, m.non_primitives);
      !ok)
    return ok;
  if (!m.preprocessed_common) return {};
  return detail::validate_preprocessed_layout(m.preprocessed_common->instances,
                                              m.preprocessed_common->matrix_to_instance);
}

// `Proof` is a batch STARK proof of any configuration.
template <class Proof, class Commitment>
[[nodiscard]] std::expected<void, ProofMetadataError> validate_proof_output(
    const Proof& proof, const CircuitProofMetadata<Commitment>& m) {
  if (auto ok = detail::validate_metadata_fields(m.table_packing, m.public_binding_lanes, m.primitive_rows,
                                                 m.ext_degree, m.non_primitives);
      !ok)
    return ok;
  const std::size_t n = proof.opened_values.size();
  if (proof.degree_bits.size() != n || proof.global_lookup_sums.size() != n)
    return std::unexpected(ProofMetadataError::ProofInstanceCountMismatch{n, proof.degree_bits.size(),
                                                                          proof.global_lookup_sums.size()});
  if (!m.preprocessed_common) return {};
  if (m.preprocessed_common->instances.size() != n)
    return std::unexpected(
        ProofMetadataError::PreprocessedInstanceCountMismatch{m.preprocessed_common->instances.size(), n});
  return detail::validate_preprocessed_layout(m.preprocessed_common->instances,
                                              m.preprocessed_common->matrix_to_instance);
}

}  // namespace gq::proof_codec
