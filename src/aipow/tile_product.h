#pragma once
// The useful-work core of one attempt: the selected rows of A and columns of B, noised, multiplied
// in chunks of noise_rank along the common dimension; after each chunk the XOR of the running
// product tile is folded into a 16-word rolling state (the jackpot message), which keyed BLAKE3
// turns into the jackpot hash.

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "aipow/errors.h"
#include "aipow/public_proof_params.h"
#include "aipow/work_context.h"

namespace gq::aipow {

using JackpotMessage = std::array<std::uint32_t, 16>;

struct PatternTicket {
  std::vector<std::uint32_t> rows;  // absolute rows of A
  std::vector<std::uint32_t> cols;  // absolute columns of B
  JackpotMessage jackpot_msg{};
  Bytes32 jackpot_hash{};
  friend bool operator==(const PatternTicket&, const PatternTicket&) = default;
};

// Recomputes the ticket of the statement `params` (its hash_a and hash_b must equal the context's)
// from the matrices: A row-major m x k, B column by column n x k.
[[nodiscard]] std::expected<PatternTicket, AiPowError> recompute_pattern_ticket(const PublicProofParams& params,
                                                                                std::span<const std::int8_t> a,
                                                                                std::span<const std::int8_t> b,
                                                                                const WorkContext& context,
                                                                                std::uint64_t limit);

// recompute_pattern_ticket for callers that have already passed these matrices through
// check_matrix_inputs with params.m, params.n and the config's common dimension: the two full
// scans of A and B are not repeated (a length that disagrees stops the process).
[[nodiscard]] std::expected<PatternTicket, AiPowError> recompute_pattern_ticket_prechecked(
    const PublicProofParams& params, std::span<const std::int8_t> a, std::span<const std::int8_t> b,
    const WorkContext& context, std::uint64_t limit);

// a_prime: h rows of k noised bytes; b_prime: w columns of k noised bytes; dot_len a multiple of
// rank and at most k. Returns the per-chunk transcript and the jackpot message.
std::pair<std::vector<std::int32_t>, JackpotMessage> pattern_tile_product(std::span<const std::int8_t> a_prime,
                                                                          std::span<const std::int8_t> b_prime,
                                                                          std::uint32_t h, std::uint32_t w,
                                                                          std::uint32_t k, std::uint32_t rank,
                                                                          std::uint32_t dot_len);

// Keyed BLAKE3 of the 16 words, little-endian, word 0 first.
Bytes32 jackpot_hash(const JackpotMessage& message, const Bytes32& key);

}  // namespace gq::aipow
