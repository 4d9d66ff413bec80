#pragma once
// In-circuit Merkle verification for permutations whose width holds four digests (width_ext =
// 4 capacity_ext): trees that join up to four children per node. Chosen by the FRI verification
// exactly when the configuration supports it; Tip5 (width 16, capacity 6) does not, so no layer
// of this system uses it, but it serves any such configuration of the circuit language.
//
// A digest is K = capacity_ext values; the state is four slots of K lanes. The path is a level
// schedule, bottom first: each level joins 4 children (two index bits) or 2 (one bit), and
// may inject the digest of the matrices whose padded height is the level's. Layers whose size is
// rounded up to a multiple of 4 get virtual nodes that no index reaches: their index bits lie at
// or beyond n and stand for the constant zero.
//
// Each path step is one Merkle-mode permutation continuing the previous operation's state, with
// its siblings as private data; the returned ids list each step's id arity - 1 times (one entry
// per sibling digest). Injection compressions are not listed.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "recursion/mmcs.h"

namespace gq::recursion {

struct FourToOneLevel {
  std::size_t arity = 4;
  // Positions (commitment order) of the matrices injected after this level, tallest first.
  std::vector<std::size_t> injected;
  friend bool operator==(const FourToOneLevel&, const FourToOneLevel&) = default;
};

struct FourToOnePlan {
  std::size_t cap_height = 0;
  std::vector<FourToOneLevel> schedule;
  // Positions of the matrices of the tallest padded height.
  std::vector<std::size_t> leaf_group;
  std::vector<ExprId> cap_entry;
};

// K, the digest length of the 4-to-1 scheme.
std::size_t four_to_one_digest_len(const PermOpConfig& config);

[[nodiscard]] std::expected<PathOpIds, CircuitBuilderError> verify_mmcs_batch_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const std::vector<ExprId>> cap,
    std::span<const field::Dimensions> dimensions, std::span<const ExprId> index_bits,
    std::span<const std::vector<ExprId>> opened_rows);

[[nodiscard]] std::expected<PathOpIds, CircuitBuilderError> verify_mmcs_commit_phase_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const std::vector<ExprId>> cap,
    std::span<const field::Dimensions> dimensions, std::span<const ExprId> index_bits,
    std::span<const std::vector<ExprId>> opened_rows);

[[nodiscard]] std::expected<FourToOnePlan, CircuitBuilderError> check_mmcs_dimensions_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const std::vector<ExprId>> cap,
    std::span<const field::Dimensions> dimensions, std::span<const ExprId> index_bits);

std::vector<FourToOneLevel> four_to_one_level_schedule(std::span<const field::Dimensions> dimensions,
                                                       std::size_t tallest_height, std::size_t cap_length);

[[nodiscard]] std::expected<PathOpIds, CircuitBuilderError> walk_four_to_one_path_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const FourToOneLevel> schedule,
    std::span<const ExprId> index_bits, std::span<const ExprId> leaf_digest,
    std::span<const std::vector<ExprId>> injection_digests, std::span<const ExprId> cap_entry);

// One compression: a path step (no injected digest) or an injection; exposes the rate lanes only
// when `last`.
[[nodiscard]] std::expected<PushedNonPrimitiveOp, CircuitBuilderError> compress_four_to_one_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, ExprId bit0, ExprId bit1, std::size_t arity,
    std::optional<std::span<const ExprId>> injected, bool last, ExprId zero);

// `hash_values_circuit` (lane flag off) cut to its first K values.
[[nodiscard]] std::expected<std::vector<ExprId>, CircuitBuilderError> hash_to_capacity_digest_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const ExprId> values, bool merkle_flag);

}  // namespace gq::recursion
