/*
 * Guards the way into proving and checks a finished L0 proof. Both entry points go through
 * prove_checked_work, which runs the ticket checks in a fixed order and calls the chosen prover
 * only when all of them pass, so the full run and the L0-only run accept the same tickets.
 * verify_composite_against_target works the other way round: it rebuilds the program from its
 * inputs, verifies the proof against it and then compares the proof's jackpot hash with the
 * target.
 */
#include "bridge/ticket_checks.h"

#include <utility>

#include "aipow/envelope.h"
#include "aipow_zk/canonical_program.h"
#include "aipow_zk/chips/blake3_compression.h"
#include "aipow_zk/composite_proof.h"

namespace gq::bridge {

using bridge_error::PowVerifyError;
using bridge_error::ZkProveError;
using bridge_error::ZkProveErrorKind;
namespace {

// The entry checks of a ticket in their order; the work part to prove.
std::expected<WorkPart, ZkProveError> checked_work_part(const aipow::WinningTicket& ticket,
                                                        const aipow::MatmulParams& params) {
  const aipow::MiningAttempt& attempt = ticket.attempt;
  // This comes before the general parameter check, so parameters that fail both are reported as an
  // unsupported shape.
  if (params.difficulty_bits != 0 || params.spot_checks != 1)
    return std::unexpected(ZkProveError::of(ZkProveErrorKind::GliskMergeUnsupportedTileShape));
  if (auto ok = aipow::validate_matmul_params(params); !ok)
    return std::unexpected(ZkProveError::zk_params_invalid(ok.error()));
  // The ticket is compared with itself, copy by copy: a changed aux record is "ticket.aux" even
  // though its commitment no longer matches either copy. The packaging re-derives the commitment.
  if (attempt.aux_commitment != attempt.aux_commitment_copy)
    return std::unexpected(ZkProveError::public_input_mismatch("ticket.aux-commitment"));
  // The fields are compared one by one against the ticket's own copies, and a difference in any of
  // them gives the same error.
  if (attempt.aux.chain_id != ticket.aux_chain_id ||
      attempt.aux.block_commitment != ticket.aux_block_commitment ||
      attempt.aux.aux_value != ticket.aux_value || attempt.aux.extra != ticket.aux_extra)
    return std::unexpected(ZkProveError::public_input_mismatch("ticket.aux"));
  if (attempt.context != ticket.work_context)
    return std::unexpected(ZkProveError::public_input_mismatch("ticket.commitments"));
  // After this check the jackpot hash used below is the same in the attempt and in the work part.
  if (attempt.ticket != ticket.work_ticket)
    return std::unexpected(ZkProveError::public_input_mismatch("ticket.work"));
  if (attempt.glisk_target != ticket.glisk_target)
    return std::unexpected(ZkProveError::public_input_mismatch("ticket.glisk-target"));
  if (attempt.quorvanta_target != ticket.quorvanta_target)
    return std::unexpected(ZkProveError::public_input_mismatch("ticket.quorvanta-target"));
  // The hash is measured against the work-scaled target; the two targets above are only compared
  // with their copies. This runs last, so a ticket whose copies differ is reported as a mismatch
  // and not as a missed target.
  if (!aipow::meets_target(ticket.work_ticket.jackpot_hash, ticket.scaled_quorvanta_target))
    return std::unexpected(
        ZkProveError::merge_statement(aipow::AiPowError::of(aipow::AiPowErrorKind::QuorvantaTargetNotMet)));
  // The work part holds references into `ticket`, not copies, so the ticket must outlive every use
  // of it.
  return WorkPart{ticket.work_ticket, ticket.work_context, ticket.scaled_quorvanta_target};
}

// The entry checks, then `prove` on the work part they give.
template <class Prove>
auto prove_checked_work(const aipow::WinningTicket& ticket, const aipow::MatmulParams& params, Prove prove)
    -> decltype(prove(std::declval<const WorkPart&>())) {
  // The return type is that of `prove`, which lets one template serve both provers: a failed check
  // becomes the error of whichever result type is expected.
  auto work = checked_work_part(ticket, params);
  if (!work) return std::unexpected(std::move(work.error()));
  return prove(*work);
}

}  // namespace

std::expected<RecursiveRun, ZkProveError> check_ticket_and_prove(const aipow::WinningTicket& ticket,
                                                                 const aipow::MatmulParams& params,
                                                                 std::span<const std::int8_t> a,
                                                                 std::span<const std::int8_t> b,
                                                                 platform::ProverProfile profile) {
  // The lambda captures by reference, which holds because it is called before this function
  // returns. The proof params come from the attempt, the rest of the statement from the checked
  // work part.
  return prove_checked_work(ticket, params, [&](const WorkPart& work) {
    return prove_ticket(work, ticket.attempt.proof_params, params, a, b, profile);
  });
}

std::expected<L0Run, ZkProveError> check_ticket_and_prove_l0(const aipow::WinningTicket& ticket,
                                                             const aipow::MatmulParams& params,
                                                             std::span<const std::int8_t> a,
                                                             std::span<const std::int8_t> b,
                                                             platform::ProverProfile profile) {
  return prove_checked_work(ticket, params, [&](const WorkPart& work) {
    return prove_ticket_l0(work, ticket.attempt.proof_params, params, a, b, profile);
  });
}

std::expected<void, ZkProveError> verify_composite_against_target(const aipow::MatmulParams& params,
                                                                  const aipow::U256& target,
                                                                  const ProgramInputs& inputs,
                                                                  const L0Proof& proof,
                                                                  platform::ProverProfile profile) {
  const aipow::ZkParams zk = aipow::to_zk_params(params);
  // The FRI choice and the program below are both made from the same trace height, so the
  // configuration and the program belong together.
  const auto config = aipow_zk::composite_stark_config(aipow_zk::composite_fri_choice(proof.trace_height));
  // The program is rebuilt from the schedules, keys and parameters. The copy that travels in
  // `proof.composite` is not consulted, so a proof made over another program is not measured by
  // its own.
  auto program = aipow_zk::canonical_program(zk, inputs.schedules, inputs.keys, proof.trace_height, profile);
  if (!program) return std::unexpected(ZkProveError::zk_params_invalid(error_message(program.error())));
  // The mode is derived again from the parameters, by the same rule as in the recursion, and not
  // read from `proof.fold_mode`.
  const bool fold_mode = params.k / params.noise_rank <= aipow_zk::stripe_max;
  if (auto ok = aipow_zk::verify_composite_proof(config, *program, proof.composite.proof, proof.public_inputs,
                                                 fold_mode, profile);
      !ok)
    return std::unexpected(ZkProveError::from_pow(PowVerifyError{PowVerifyError::Kind::Stark, ok.error()}));
  // The hash is taken from the public inputs, which mean something only once the proof over them
  // has verified, so this check has to follow the one above. The default error value stands for a
  // missed target.
  if (!aipow::meets_target(aipow_zk::chips::blake3_cv_to_bytes(proof.public_inputs.hash_jackpot), target))
    return std::unexpected(ZkProveError::from_pow(PowVerifyError{}));
  return {};
}

}  // namespace gq::bridge
