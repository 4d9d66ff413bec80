/*
 * Derives one mining attempt from a header, a config, two int8 matrices and a tile, and passes the
 * first error up to the caller. The work is split in two: a base that does not depend on the tile
 * holds the encodings and the context made from both matrices, and a second step adds one tile's
 * ticket, public params and target. The second step copies the base, so one base can serve many
 * tiles. The last function runs both steps, adds the scaled target and lays the result out as the
 * record for the prover.
 */
#include "aipow/attempt.h"

#include "aipow/targets.h"

namespace gq::aipow {

// All checks on the aux, the dimensions and the matrices come before the context is derived, so
// input refused by them never pays for hashing both matrices.
std::expected<AttemptBase, AiPowError> prepare_attempt(const GliskHeader& header, const MiningConfig& config,
                                                       const MatmulParams& params, std::span<const std::int8_t> a,
                                                       std::span<const std::int8_t> b, const QuorvantaAux& aux) {
  AttemptBase base;
  auto commitment = aux.commitment();
  if (!commitment) return std::unexpected(commitment.error());
  auto aux_bytes = aux.encode();
  if (!aux_bytes) return std::unexpected(aux_bytes.error());
  // The config carries its own inner dimension and rank, and both must equal those of params. A
  // common_dim of 1024 with a k of 2048 stops here, even if each value would be valid alone.
  if (config.common_dim != params.k) return std::unexpected(AiPowError::of(AiPowErrorKind::CommonDimMismatch));
  if (params.noise_rank != config.rank) return std::unexpected(AiPowError::of(AiPowErrorKind::RankMismatch));
  if (auto r = check_matmul_inputs(a, b, params); !r) return std::unexpected(r.error());
  base.header_bytes = header.encode();
  auto config_bytes = config.encode();
  if (!config_bytes) return std::unexpected(config_bytes.error());
  base.context = derive_work_context(base.header_bytes, *config_bytes, a, b, params.m, params.n);
  base.aux_bytes = std::move(*aux_bytes);
  base.aux_commitment = *commitment;
  return base;
}

// The base is not compared with the other arguments here. Its context came from the header, config
// and matrices given to prepare_attempt, so different ones at this point would pair new public
// params with old hashes.
std::expected<MiningAttempt, AiPowError> derive_attempt_from(const AttemptBase& base, const GliskHeader& header,
                                                             const MiningConfig& config, const MatmulParams& params,
                                                             std::uint32_t row_offset, std::uint32_t col_offset,
                                                             std::span<const std::int8_t> a,
                                                             std::span<const std::int8_t> b,
                                                             const Bytes32& quorvanta_target, std::uint64_t limit,
                                                             QuorvantaAux aux) {
  if (auto r = check_pattern_offsets(config, row_offset, col_offset); !r) return std::unexpected(r.error());
  MiningAttempt out;
  // Assigns only the AttemptBase part of out and leaves base intact for the next tile.
  static_cast<AttemptBase&>(out) = base;

  PublicProofParams& pp = out.proof_params;
  pp.config = config;
  // The matrix hashes come from the context, so they are not computed again for each tile.
  pp.hash_a = out.context.hash_a;
  pp.hash_b = out.context.hash_b;
  pp.header = header;
  pp.m = params.m;
  pp.n = params.n;
  pp.row_offset = row_offset;
  pp.col_offset = col_offset;
  // The recomputation starts with the dense envelope check.
  auto ticket = recompute_pattern_ticket_prechecked(pp, a, b, out.context, limit);
  if (!ticket) return std::unexpected(ticket.error());
  // This hash exists only after the recomputation. It has to be stored before pp is encoded, or
  // params_bytes would be taken from params whose jackpot_hash was still unset.
  pp.jackpot_hash = ticket->jackpot_hash;
  auto glisk = nbits_work_target(pp);
  if (!glisk) return std::unexpected(glisk.error());
  auto params_bytes = pp.encode();
  if (!params_bytes) return std::unexpected(params_bytes.error());

  // The ticket is moved out only now that its hash has been read and the last step that can fail
  // is done.
  out.ticket = std::move(*ticket);
  out.aux = std::move(aux);
  out.params_bytes = *params_bytes;
  out.glisk_target = *glisk;
  out.quorvanta_target = quorvanta_target;
  out.aux_commitment_copy = out.aux_commitment;
  return out;
}

std::expected<MiningAttempt, AiPowError> derive_attempt(const GliskHeader& header, const MiningConfig& config,
                                                        const MatmulParams& params, std::uint32_t row_offset,
                                                        std::uint32_t col_offset, std::span<const std::int8_t> a,
                                                        std::span<const std::int8_t> b, const Bytes32& quorvanta_target,
                                                        std::uint64_t limit, QuorvantaAux aux) {
  // A bad tile is reported before anything about the inputs.
  if (auto r = check_pattern_offsets(config, row_offset, col_offset); !r) return std::unexpected(r.error());
  // The aux is only read here and is moved in the call below, so both steps work from the same
  // value.
  auto base = prepare_attempt(header, config, params, a, b, aux);
  if (!base) return std::unexpected(base.error());
  return derive_attempt_from(*base, header, config, params, row_offset, col_offset, a, b, quorvanta_target, limit,
                             std::move(aux));
}

std::expected<WinningTicket, AiPowError> verify_winning_attempt(
    const GliskHeader& header, const MiningConfig& config, const MatmulParams& params, std::uint32_t row_offset,
    std::uint32_t col_offset, std::span<const std::int8_t> a, std::span<const std::int8_t> b,
    const Bytes32& quorvanta_target, std::uint64_t limit, QuorvantaAux aux) {
  auto attempt =
      derive_attempt(header, config, params, row_offset, col_offset, a, b, quorvanta_target, limit, std::move(aux));
  if (!attempt) return std::unexpected(attempt.error());
  auto scaled = scaled_quorvanta_target(attempt->proof_params.config, quorvanta_target);
  if (!scaled) return std::unexpected(scaled.error());
  WinningTicket t;
  // These copies must be taken while attempt still holds its values. The move into t.attempt stays
  // last, since it may leave the vectors read here empty.
  t.work_ticket = attempt->ticket;
  t.work_context = attempt->context;
  t.glisk_target = attempt->glisk_target;
  t.quorvanta_target = quorvanta_target;
  t.scaled_quorvanta_target = *scaled;
  t.aux_chain_id = attempt->aux.chain_id;
  t.aux_extra = attempt->aux.extra;
  t.aux_block_commitment = attempt->aux.block_commitment;
  t.aux_value = attempt->aux.aux_value;
  t.attempt = std::move(*attempt);
  return t;
}

}  // namespace gq::aipow
