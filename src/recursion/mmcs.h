#pragma once
// In-circuit verification of Merkle openings of the mixed-matrix commitment scheme
// (hash/merkle_tree_mmcs.h), the 2-to-1 variant: one batch of matrices of different heights
// opened at one index. The circuit
//   1. hashes the opened rows of every height level with a Tip5 sponge built from permutation
//      operations (the native padding-free overwrite sponge),
//   2. walks the authentication path with one Merkle-mode permutation per level, steered by the
//      index bits (least significant first), injecting the digest of shorter matrices at their
//      level,
//   3. connects the root with the cap entry that the top index bits select.
// Sibling digests are not targets: each path step takes its sibling as private data, attached
// by the caller (leaf level first) to the operation ids returned here.
//
// Shapes are checked while building (`CircuitBuilderError`); a wrong value shows when the
// circuit runs, as a conflict between the computed root and the cap entry. Every matrix must lie
// on a level of the path: the tallest has padded height 2^n (n index bits) and every padded
// height lies in [2^h, 2^n] for the cap height h; other shapes fail the build (`InvalidDimension`
// with the padded heights concerned) instead of being skipped, since a skipped matrix would be
// bound by nothing.
//
// Under the `Hardened` profile the sponge wires every chained lane explicitly: the first chunk's
// unused lanes take the zero constant, every later chunk takes its unused rate lanes and the
// capacity from the previous chunk's outputs (every chunk but the last exposes its capacity).
// The values are the same in both profiles.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/errors.h"
#include "circuit/ids.h"
#include "circuit/ops/perm_config.h"
#include "field/matrix_view.h"

namespace gq::recursion {

using circuit::CircuitBuilder;
using circuit::CircuitBuilderError;
using circuit::ExprId;
using circuit::NonPrimitiveOpId;
using circuit::PermOpConfig;

using circuit::PushedNonPrimitiveOp;
using PathOpIds = std::vector<NonPrimitiveOpId>;

// One input batch of one query: `opened_rows` one row per matrix in commitment order,
// `extra_values` absent or one list per matrix (absorbed right after that matrix's row).
[[nodiscard]] std::expected<PathOpIds, CircuitBuilderError> verify_batch_openings_paths_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const std::vector<ExprId>> cap,
    std::span<const field::Dimensions> dimensions, std::span<const ExprId> index_bits,
    std::span<const std::vector<ExprId>> opened_rows,
    std::optional<std::span<const std::vector<ExprId>>> extra_values = std::nullopt);

// One commit-phase opening of one query: the rows hold extension values, hashed as their limbs.
[[nodiscard]] std::expected<PathOpIds, CircuitBuilderError> verify_commit_phase_paths_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const std::vector<ExprId>> cap,
    std::span<const field::Dimensions> dimensions, std::span<const ExprId> index_bits,
    std::span<const std::vector<ExprId>> opened_rows,
    std::optional<std::span<const std::vector<ExprId>>> extra_values = std::nullopt);

// The cap height h (cap of 2^h entries of `digest_len` values each, h at most n).
[[nodiscard]] std::expected<std::size_t, CircuitBuilderError> check_commitment_cap_circuit(
    std::span<const std::vector<ExprId>> cap, std::size_t n, std::size_t digest_len);

// The cap entry at index sum(bits_i 2^i), by a multiplexer of sub and mul_add per value and bit.
std::vector<ExprId> select_cap_entry_circuit(CircuitBuilder& builder, std::span<const std::vector<ExprId>> cap,
                                             std::span<const ExprId> bits);

// The rate outputs of the last permutation of a fresh sponge over `values` (the zero constant
// rate_ext times for no values). `lane_flag`: recompose mode of d > 1 lanes; `merkle_flag`: a
// single-chunk input is hashed by one Merkle-mode operation (the 4-to-1 leaves).
[[nodiscard]] std::expected<std::vector<ExprId>, CircuitBuilderError> hash_values_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const ExprId> values, bool lane_flag,
    bool merkle_flag);

[[nodiscard]] std::expected<std::vector<ExprId>, CircuitBuilderError> hash_ext_values_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const ExprId> values, bool merkle_flag);

// Limb 0 then limb 1 of every value, decomposing selected values through fresh hints.
[[nodiscard]] std::expected<std::vector<ExprId>, CircuitBuilderError> decompose_ext_values_circuit(
    CircuitBuilder& builder, std::span<const ExprId> values);

// (position in commitment order, dimensions), tallest first; equal heights keep their order.
std::vector<std::pair<std::size_t, field::Dimensions>> sort_matrices_by_height_desc(
    std::span<const field::Dimensions> dimensions);

// The smallest power of two at least `height` (1 for 0 and 1).
std::size_t padded_height(std::size_t height);

}  // namespace gq::recursion
