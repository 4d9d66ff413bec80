#pragma once
// Checks of published statements about attempts.
//
// With the matrices, verify_public_proof recomputes the ticket and compares it with the statement
// (the byte-level and merge-statement forms wrap it). Without them, the matrix-free checks test
// what the statement alone determines (envelope, targets, job key, commitment tree, pattern
// indices, and for mixture-of-experts statements the routing) and return the values a proof of
// the statement must bind. The target test always comes before any matrix byte is read.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "aipow/aux_inclusion.h"
#include "aipow/errors.h"
#include "aipow/public_proof_params.h"
#include "aipow/quorvanta_aux.h"
#include "aipow/tile_product.h"
#include "aipow/work_context.h"

namespace gq::aipow {

struct StatementCheck {
  PatternTicket ticket;  // matrix-free: zero message, the statement's jackpot hash
  WorkContext context;
  Bytes32 glisk_target{};
  Bytes32 quorvanta_target{};
  Bytes32 scaled_quorvanta_target{};
};

struct MergeStatementCheck {
  StatementCheck check;
  QuorvantaAux aux;
  Bytes32 aux_commitment{};
};

struct MoePublicData {
  std::vector<std::uint32_t> expert_offsets;  // end offset of each expert's slice, non-decreasing
  std::vector<std::uint32_t> outer_indices;   // token ids of the ticket's rows
  Bytes32 routing_root{};
  std::uint16_t expert_idx = 0;
};

struct MoeStatementCheck {
  std::vector<std::uint32_t> columns;  // the expert's global columns
  WorkContext context;
  Bytes32 commitment_hash{};
  Bytes32 b_noise_key{};
  Bytes32 jackpot_hash{};
  Bytes32 glisk_target{};
  Bytes32 quorvanta_target{};
  Bytes32 scaled_quorvanta_target{};
};

inline constexpr std::uint64_t max_moe_routing_entries = 235'626;

[[nodiscard]] std::expected<StatementCheck, AiPowError> verify_public_proof(const PublicProofParams& params,
                                                                            std::span<const std::int8_t> a,
                                                                            std::span<const std::int8_t> b,
                                                                            const Bytes32& quorvanta_target,
                                                                            std::uint64_t limit);

[[nodiscard]] std::expected<StatementCheck, AiPowError> verify_public_proof_bytes(
    std::span<const std::uint8_t> header_bytes, std::span<const std::uint8_t> params_bytes,
    std::span<const std::int8_t> a, std::span<const std::int8_t> b, const Bytes32& quorvanta_target,
    std::uint64_t limit);

[[nodiscard]] std::expected<MergeStatementCheck, AiPowError> verify_merge_statement(
    const Bytes32& candidate_block_commitment, std::span<const std::uint8_t> header_bytes,
    std::span<const std::uint8_t> params_bytes, std::span<const std::int8_t> a, std::span<const std::int8_t> b,
    const Bytes32& quorvanta_target, std::uint64_t limit, QuorvantaAux aux, const Bytes32& expected_aux_commitment);

[[nodiscard]] std::expected<MergeStatementCheck, AiPowError> verify_merge_statement_bytes(
    const Bytes32& candidate_block_commitment, std::span<const std::uint8_t> statement_bytes,
    std::span<const std::int8_t> a, std::span<const std::int8_t> b, const Bytes32& quorvanta_target,
    std::uint64_t limit);

[[nodiscard]] std::expected<MergeStatementCheck, AiPowError> verify_merge_statement_with_inclusion(
    const Bytes32& candidate_block_commitment, std::span<const std::uint8_t> statement_bytes,
    std::span<const std::int8_t> a, std::span<const std::int8_t> b, const Bytes32& quorvanta_target,
    std::uint64_t limit, const AuxInclusion& inclusion);

[[nodiscard]] std::expected<StatementCheck, AiPowError> verify_dense_public_statement(const PublicProofParams& params,
                                                                                      const Bytes32& quorvanta_target,
                                                                                      std::uint64_t limit);

[[nodiscard]] std::expected<MoeStatementCheck, AiPowError> verify_moe_public_statement(
    const PublicProofParams& params, const MoePublicData& moe, std::span<const std::uint32_t> routing_data,
    const Bytes32& quorvanta_target, std::uint64_t limit);

// The routing of a mixture-of-experts statement against its params and job key: the expert count,
// the routing length and its tokens, the offsets, the expert slices strictly increasing, the
// routing root (the routing data committed under the job key), and the outer indices (the
// expert's routed tokens at the row pattern's positions, sorted).
[[nodiscard]] std::expected<void, AiPowError> check_moe_routing(const PublicProofParams& params,
                                                                const MoePublicData& moe,
                                                                std::span<const std::uint32_t> routing_data,
                                                                const Bytes32& job_key, std::uint64_t limit);

// The global columns of one expert's block in the grouped (mixture-of-experts) setting.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, AiPowError> moe_expert_columns(
    const MiningConfig& config, std::uint16_t num_experts, std::uint32_t n_e, std::uint16_t expert_idx,
    std::uint32_t col_offset, std::uint64_t limit);

}  // namespace gq::aipow
