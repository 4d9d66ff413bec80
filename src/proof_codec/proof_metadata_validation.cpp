/*
 * Checks the metadata of a circuit batch proof and returns the first fault found as a typed error,
 * or an empty result. One function tests plain fields and the list of non-primitive tables; the
 * other tests that the matrix-to-instance map and the instances' own matrix indices are inverse to
 * each other. Neither changes its input, and the order of the tests decides which error is
 * reported when several apply.
 */
#include "proof_codec/proof_metadata_validation.h"

#include <bit>
#include <map>
#include <string_view>

namespace gq::proof_codec::detail {

namespace {

using E = ProofMetadataError;

bool supported_ext_degree(std::uint64_t d) {
  return d == 1 || d == 2 || d == 4 || d == 5 || d == 6 || d == 8;
}

}  // namespace

std::expected<void, ProofMetadataError> validate_metadata_fields(
    const TablePacking& p, std::uint64_t public_binding_lanes,
    const std::array<std::uint64_t, 3>& primitive_rows, std::uint64_t ext_degree,
    std::span<const NonPrimitiveTableEntry> non_primitives) {
  if (!supported_ext_degree(ext_degree)) return std::unexpected(E::UnsupportedExtDegree{ext_degree});
  for (std::uint64_t rows : primitive_rows)
    if (rows == 0) return std::unexpected(E::ZeroRowCount{});
  if (p.public_lanes == 0) return std::unexpected(E::ZeroLanes{"public_lanes"});
  if (p.alu_lanes == 0) return std::unexpected(E::ZeroLanes{"alu_lanes"});
  for (const NpoLanes& entry : p.npo_lanes)
    if (entry.lanes == 0) return std::unexpected(E::ZeroNpoLanes{entry.op_type});
  if (p.public_binding_lanes > p.public_lanes)
    return std::unexpected(E::PublicBindingExceedsLanes{p.public_binding_lanes, p.public_lanes});
  // has_single_bit is false for 0, so zero is refused here along with 3 or 6, while 1 passes.
  if (!std::has_single_bit(p.min_trace_height))
    return std::unexpected(E::BadMinTraceHeight{p.min_trace_height});
  if (p.horner_packed_steps < 2) return std::unexpected(E::BadHornerPackedSteps{p.horner_packed_steps});
  if (public_binding_lanes != p.public_binding_lanes)
    return std::unexpected(E::PublicBindingMismatch{public_binding_lanes, p.public_binding_lanes});

  // Maps a name to the index of its first entry; the keys view the entries' names, which outlive
  // the map.
  std::map<std::string_view, std::uint64_t> first_seen;
  for (std::uint64_t i = 0; i < non_primitives.size(); ++i) {
    const NonPrimitiveTableEntry& e = non_primitives[i];
    if (e.rows == 0) return std::unexpected(E::ZeroNpoRows{e.op_type});
    if (e.lanes == 0) return std::unexpected(E::ZeroNpoLanes{e.op_type});
    if (e.air_variant != AirVariant::Baseline)
      return std::unexpected(E::UnsupportedNpoAirVariant{e.op_type, e.air_variant});
    const auto [it, inserted] = first_seen.try_emplace(e.op_type, i);
    // try_emplace leaves an existing value alone, so names a, b, a report indices 0 and 2.
    if (!inserted) return std::unexpected(E::DuplicateNpoOpType{e.op_type, it->second, i});
  }
  return {};
}

std::expected<void, ProofMetadataError> validate_preprocessed_layout(
    std::span<const std::optional<stark::PreprocessedInstanceMeta>> instances,
    std::span<const std::size_t> matrix_to_instance) {
  for (std::uint64_t m = 0; m < matrix_to_instance.size(); ++m) {
    const std::uint64_t i = matrix_to_instance[m];
    // The range test has to come before instances[i] is read below.
    if (i >= instances.size())
      return std::unexpected(E::PreprocessedMatrixToInstanceOutOfBounds{m, i, instances.size()});
    if (!instances[i]) return std::unexpected(E::PreprocessedMissingInstanceMeta{m, i});
    if (instances[i]->matrix_index != m)
      return std::unexpected(E::PreprocessedMatrixIndexMismatch{i, m, instances[i]->matrix_index});
  }
  // The first pass reaches just the instances that own a matrix. With matrix_to_instance {0} and
  // instances 0 and 1 both naming matrix 0, it succeeds, and this pass refuses instance 1.
  for (std::uint64_t i = 0; i < instances.size(); ++i) {
    if (!instances[i]) continue;
    const std::uint64_t j = instances[i]->matrix_index;
    if (j >= matrix_to_instance.size())
      return std::unexpected(E::PreprocessedMatrixIndexOutOfBounds{i, j, matrix_to_instance.size()});
    if (matrix_to_instance[j] != i)
      return std::unexpected(E::PreprocessedMatrixOwnerMismatch{j, i, matrix_to_instance[j]});
  }
  return {};
}

}  // namespace gq::proof_codec::detail
