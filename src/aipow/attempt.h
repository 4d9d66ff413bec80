#pragma once
// One fully derived mining attempt, and the winning-attempt check that hands it to the prover.
//
// derive_attempt recomputes everything the attempt commits to (aux commitment, work context,
// public proof params, pattern ticket, Glisk target) without comparing anything with a target;
// verify_winning_attempt adds the work-scaled Quorvanta target and returns the ticket.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "aipow/errors.h"
#include "aipow/glisk_header.h"
#include "aipow/matmul_params.h"
#include "aipow/mining_config.h"
#include "aipow/public_proof_params.h"
#include "aipow/quorvanta_aux.h"
#include "aipow/tile_product.h"
#include "aipow/work_context.h"

namespace gq::aipow {

// What an attempt derives independently of its tile: the checked inputs, the aux commitment and
// encoding, the header encoding and the work context (which hashes both matrices). A search over
// tiles prepares once and derives every tile from it; derive_attempt is the two in turn.
struct AttemptBase {
  std::vector<std::uint8_t> aux_bytes;
  Bytes32 aux_commitment{};
  std::array<std::uint8_t, 76> header_bytes{};
  WorkContext context;
};

// The attempt at one tile: its base and what the tile adds.
struct MiningAttempt : AttemptBase {
  PatternTicket ticket;
  QuorvantaAux aux;
  std::array<std::uint8_t, 164> params_bytes{};
  Bytes32 glisk_target{};
  Bytes32 quorvanta_target{};  // the base target as the caller passed it
  // The aux commitment of the base again: the proof entry compares the two copies.
  Bytes32 aux_commitment_copy{};
  PublicProofParams proof_params;
};

// The record the prover consumes. The work part and the aux copy duplicate values of the attempt
// so that the proof entry can compare the ticket with itself before proving.
struct WinningTicket {
  MiningAttempt attempt;
  PatternTicket work_ticket;
  WorkContext work_context;
  Bytes32 glisk_target{};
  Bytes32 quorvanta_target{};
  Bytes32 scaled_quorvanta_target{};
  std::vector<std::uint8_t> aux_chain_id;
  std::vector<std::uint8_t> aux_extra;
  Bytes32 aux_block_commitment{};
  std::uint64_t aux_value = 0;
};

[[nodiscard]] std::expected<MiningAttempt, AiPowError> derive_attempt(
    const GliskHeader& header, const MiningConfig& config, const MatmulParams& params, std::uint32_t row_offset,
    std::uint32_t col_offset, std::span<const std::int8_t> a, std::span<const std::int8_t> b,
    const Bytes32& quorvanta_target, std::uint64_t limit, QuorvantaAux aux);

[[nodiscard]] std::expected<AttemptBase, AiPowError> prepare_attempt(const GliskHeader& header,
                                                                     const MiningConfig& config,
                                                                     const MatmulParams& params,
                                                                     std::span<const std::int8_t> a,
                                                                     std::span<const std::int8_t> b,
                                                                     const QuorvantaAux& aux);

// The attempt at one tile from a base that prepare_attempt made of the same arguments.
[[nodiscard]] std::expected<MiningAttempt, AiPowError> derive_attempt_from(
    const AttemptBase& base, const GliskHeader& header, const MiningConfig& config, const MatmulParams& params,
    std::uint32_t row_offset, std::uint32_t col_offset, std::span<const std::int8_t> a,
    std::span<const std::int8_t> b, const Bytes32& quorvanta_target, std::uint64_t limit, QuorvantaAux aux);

[[nodiscard]] std::expected<WinningTicket, AiPowError> verify_winning_attempt(
    const GliskHeader& header, const MiningConfig& config, const MatmulParams& params, std::uint32_t row_offset,
    std::uint32_t col_offset, std::span<const std::int8_t> a, std::span<const std::int8_t> b,
    const Bytes32& quorvanta_target, std::uint64_t limit, QuorvantaAux aux);

}  // namespace gq::aipow
