/*
 * Proves layer L0 for a winning ticket in two halves: one builds the trace and reads its public
 * inputs back, the other proves the trace and verifies the result. L0Statement carries the trace
 * and a partly filled L0Run from the first half to the second, which adds the composite proof, so
 * both need the same ticket work, parameters and profile. The ticket is compared with the public
 * inputs before proving, which saves the cost of a proof on a mismatch, and more fully afterwards.
 */
#include "bridge/prove_ticket.h"

#include <algorithm>
#include <utility>

#include "aipow/envelope.h"
#include "aipow/strip_schedules.h"
#include "aipow_zk/chips/blake3_compression.h"
#include "aipow_zk/trace_statement.h"
#include "bridge/ticket_checks.h"

namespace gq::bridge {

using bridge_error::ZkProveError;
using bridge_error::ZkProveErrorKind;
namespace {

using aipow_zk::CompositePublicInputs;

// Public inputs hold digests as words and the ticket holds bytes, so the ticket's side is
// converted for each comparison.
aipow_zk::Digest8 words_of(const aipow::Bytes32& bytes) {
  return aipow_zk::chips::blake3_cv_from_bytes(bytes);
}

ZkProveError commitment_mismatch(const char* lane) {
  return ZkProveError::with_text(ZkProveErrorKind::CommitmentMismatch, lane);
}

// The lanes of the statement read back from the trace, before anything is proved.
std::expected<void, ZkProveError> check_trace_lanes(const CompositePublicInputs& pi,
                                                    const aipow::WorkContext& c) {
  // Here the jackpot hash is only required to be non-zero; its equality with the ticket's is
  // checked after proving, in check_proof_against_ticket.
  if (std::all_of(pi.hash_jackpot.begin(), pi.hash_jackpot.end(), [](std::uint32_t w) { return w == 0; }))
    return std::unexpected(commitment_mismatch("HASH_JACKPOT vacuous (jackpot-hash block not bound)"));
  if (pi.hash_a != words_of(c.hash_a)) return std::unexpected(commitment_mismatch("HASH_A != h_a_chunk"));
  if (pi.hash_b != words_of(c.hash_b)) return std::unexpected(commitment_mismatch("HASH_B != h_b_chunk"));
  if (pi.job_key != words_of(c.job_key)) return std::unexpected(commitment_mismatch("JOB_KEY != kappa"));
  if (pi.commitment_hash != words_of(c.commitment_hash))
    return std::unexpected(commitment_mismatch("COMMITMENT_HASH != jackpot_key"));
  return {};
}

}  // namespace

// Covers the four digests of check_trace_lanes again and adds the jackpot message and jackpot
// hash, which that check does not compare with the ticket. A failure names the lane that differs.
std::expected<void, ZkProveError> check_proof_against_ticket(const CompositePublicInputs& pi,
                                                             const WorkPart& work) {
  if (pi.hash_a != words_of(work.context.hash_a))
    return std::unexpected(ZkProveError::public_input_mismatch("HASH_A"));
  if (pi.hash_b != words_of(work.context.hash_b))
    return std::unexpected(ZkProveError::public_input_mismatch("HASH_B"));
  if (pi.job_key != words_of(work.context.job_key))
    return std::unexpected(ZkProveError::public_input_mismatch("JOB_KEY"));
  if (pi.commitment_hash != words_of(work.context.commitment_hash))
    return std::unexpected(ZkProveError::public_input_mismatch("COMMITMENT_HASH"));
  if (pi.jackpot != work.ticket.jackpot_msg)
    return std::unexpected(ZkProveError::public_input_mismatch("JACKPOT_MSG"));
  if (pi.hash_jackpot != words_of(work.ticket.jackpot_hash))
    return std::unexpected(ZkProveError::public_input_mismatch("HASH_JACKPOT"));
  return {};
}

namespace {

// The number of indices of a pattern when it fits 32 bits.
std::optional<std::uint64_t> pattern_size(const aipow::PeriodicPattern& p) {
  // With no dimensions the size stays 1; a zero length makes it 0, which tile_position turns away
  // because it cannot equal a non-zero tile.
  std::uint64_t size = 1;
  for (const auto& d : p.dims) {
    // Tested before multiplying, so the product stays within 32 bits: for lengths 65,536 and
    // 65,536 the quotient is 65,535, and the second step returns nullopt.
    if (d.length != 0 && size > UINT32_MAX / d.length) return std::nullopt;
    size *= d.length;
  }
  return size;
}

}  // namespace

// Gives the row tile, the column tile and the row-major index of the found tile, or a default
// TilePosition when the patterns or offsets do not fit the tile grid. With tile 4, n 16, row
// offset 8 and column offset 12 it gives row 2, column 3 and index 2 * 4 + 3 = 11.
TilePosition tile_position(const aipow::PublicProofParams& context, std::uint32_t tile) {
  const auto rows = pattern_size(context.config.row_pattern), cols = pattern_size(context.config.col_pattern);
  // The order matters: a zero tile is caught before the remainders divide by it, and the sizes are
  // tested before they are dereferenced.
  if (tile == 0 || !rows || !cols || *rows != tile || *cols != tile || context.row_offset % tile != 0 ||
      context.col_offset % tile != 0 || tile > context.n)
    return {};
  const std::uint64_t row_tile = context.row_offset / tile, col_tile = context.col_offset / tile;
  // The division drops a partial tile at the right edge: n 10 with tile 4 counts two tiles a row.
  const std::uint64_t found = row_tile * (context.n / tile) + col_tile;
  if (found > UINT32_MAX) return {};
  return TilePosition{static_cast<std::uint32_t>(row_tile), static_cast<std::uint32_t>(col_tile),
                      static_cast<std::uint32_t>(found)};
}

std::expected<L0Run, ZkProveError> prove_ticket_l0(const WorkPart& work, const aipow::PublicProofParams& context,
                                                   const aipow::MatmulParams& params,
                                                   std::span<const std::int8_t> a,
                                                   std::span<const std::int8_t> b,
                                                   platform::ProverProfile profile) {
  auto statement = build_l0_statement(work, context, params, a, b, profile);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return prove_l0_statement(std::move(*statement), work, params, profile);
}

std::expected<L0Statement, ZkProveError> build_l0_statement(const WorkPart& work,
                                                            const aipow::PublicProofParams& context,
                                                            const aipow::MatmulParams& params,
                                                            std::span<const std::int8_t> a,
                                                            std::span<const std::int8_t> b,
                                                            platform::ProverProfile profile) {
  // 1. The block context describes the job of the parameters.
  if (context.m != params.m || context.config.common_dim != params.k || context.n != params.n ||
      context.config.rank != params.noise_rank) {
    // Starts as a copy of params, so the reported pair can differ only in the four fields the
    // context also carries.
    aipow::MatmulParams seen = params;
    seen.m = context.m;
    seen.k = context.config.common_dim;
    seen.n = context.n;
    seen.noise_rank = context.config.rank;
    return std::unexpected(ZkProveError::params_mismatch(seen, params));
  }
  // 2..6. The statement parameters and the strip schedules.
  L0Run run;
  run.zk_params = aipow::to_zk_params(params);
  auto schedules = aipow::validate_strip_schedules_owned(run.zk_params, work.ticket.rows, work.ticket.cols);
  if (!schedules) return std::unexpected(ZkProveError::zk_params_invalid(schedules.error()));
  // Runs before the params are validated, so it relies on tile_position accepting any tile, zero
  // included.
  run.program_inputs.tile = tile_position(context, params.tile);
  if (auto ok = aipow::validate_matmul_params(params); !ok)
    return std::unexpected(ZkProveError::zk_params_invalid(ok.error()));
  if (auto ok = aipow::validate_strip_schedules(*schedules, run.zk_params); !ok)
    return std::unexpected(ZkProveError::zk_params_invalid(ok.error()));
  if (schedules->a_rows.size() % 2 != 0 || schedules->b_cols.size() % 2 != 0)
    return std::unexpected(ZkProveError::of(ZkProveErrorKind::GliskMergeUnsupportedTileShape));
  // 7. The trace height from the shape estimate.
  auto shape = aipow::estimate_composite_shape(params, *schedules);
  if (!shape) return std::unexpected(ZkProveError::zk_params_invalid(shape.error()));
  auto height = aipow::trace_height_for(shape->total());
  if (!height) return std::unexpected(ZkProveError::zk_params_invalid(height.error()));
  // Refused here, before the trace is built, so a job over the cap costs only the shape estimate.
  if (*height > aipow::consensus_max_trace_height)
    return std::unexpected(ZkProveError::zk_params_invalid("ai-pow trace height above consensus cap"));

  // 8..17. The trace.
  run.program_inputs.keys =
      aipow_zk::ProgramKeys{work.context.job_key, work.context.commitment_hash, work.context.b_noise_key};
  run.program_inputs.schedules = std::move(*schedules);
  aipow_zk::StatementWitness witness;
  witness.params = run.zk_params;
  // The witness holds a pointer into run, so it is taken after the schedules have moved there, and
  // run must stay in place until the trace is built.
  witness.schedules = &run.program_inputs.schedules;
  witness.keys = run.program_inputs.keys;
  witness.a = a;
  witness.b = b;
  witness.profile = profile;
  auto built = aipow_zk::build_composite_trace(witness, *height);
  if (!built) return std::unexpected(ZkProveError::zk_params_invalid(error_message(built.error())));

  // 18. The statement the trace carries must be the ticket's.
  const CompositePublicInputs public_inputs = aipow_zk::read_public_inputs_from_trace(built->trace);
  // The inputs were read from the finished trace, not copied from the ticket, so this compares
  // what will really be proved.
  if (auto ok = check_trace_lanes(public_inputs, work.context); !ok) return std::unexpected(ok.error());
  run.h_a_chunk = aipow_zk::chips::blake3_cv_to_bytes(public_inputs.hash_a);
  run.h_b_chunk = aipow_zk::chips::blake3_cv_to_bytes(public_inputs.hash_b);

  run.l0.trace_height = *height;
  run.l0.fold_mode = built->fold_mode;
  run.l0.public_inputs = public_inputs;
  // The run leaves without its composite proof, which prove_l0_statement fills in; moving it is
  // fine now that the witness is no longer used.
  return L0Statement{std::move(run), std::move(built->trace)};
}

std::expected<L0Run, ZkProveError> prove_l0_statement(L0Statement statement, const WorkPart& work,
                                                      const aipow::MatmulParams& params,
                                                      platform::ProverProfile profile) {
  // 19. Prove.
  L0Run& run = statement.run;
  const auto config = aipow_zk::composite_stark_config(aipow_zk::composite_fri_choice(run.l0.trace_height));
  // The trace is moved into the prover and is gone afterwards. The fold mode is the one the trace
  // was built with, carried over in the run.
  run.l0.composite = aipow_zk::prove_composite(config, std::move(statement.trace), run.l0.public_inputs,
                                               run.l0.fold_mode, profile);

  // 20. The proof's statement must be the ticket's.
  if (auto ok = check_proof_against_ticket(run.l0.public_inputs, work); !ok)
    return std::unexpected(ok.error());
  // 21. The proof verifies against the canonical program and meets the target.
  if (auto ok = verify_composite_against_target(params, work.scaled_quorvanta_target, run.program_inputs,
                                                run.l0, profile);
      !ok)
    return std::unexpected(ok.error());
  // run is a reference into the by-value parameter, so without the move the whole run, proof
  // included, would be copied.
  return std::move(run);
}

}  // namespace gq::bridge
