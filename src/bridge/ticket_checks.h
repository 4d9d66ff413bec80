#pragma once
// The door from a verified winning attempt to its proof, and the check of an L0 proof against its
// target.
//
// check_ticket_and_prove compares the values the ticket carries twice (the attempt and the work
// part, the aux record and its copy, the targets), checks that the jackpot hash meets the
// work-scaled Quorvanta target, and proves the ticket all the way to its certificate
// (prove_ticket); check_ticket_and_prove_l0 stops after the L0 proof. A bad ticket costs nothing:
// the checks run before anything is allocated.

#include <expected>
#include <span>

#include "aipow/attempt.h"
#include "aipow/matmul_params.h"
#include "aipow/targets.h"
#include "bridge/prove_ticket.h"
#include "bridge/recursive_run.h"
#include "bridge_error/zk_prove_error.h"
#include "platform/profile.h"

namespace gq::bridge {

// The ticket's checks in order (GliskMergeUnsupportedTileShape, the parameter check, then
// PublicInputMismatch "ticket.aux-commitment", "ticket.aux", "ticket.commitments", "ticket.work",
// "ticket.glisk-target", "ticket.quorvanta-target", then GliskMergeStatement(QuorvantaTargetNotMet)),
// then prove_ticket with the work part and the attempt's public proof params: the ticket's
// recursive run under `profile`. A holds m*k bytes row by row, B n*k bytes column by column, both
// borrowed for the call.
[[nodiscard]] std::expected<RecursiveRun, bridge_error::ZkProveError> check_ticket_and_prove(
    const aipow::WinningTicket& ticket, const aipow::MatmulParams& params, std::span<const std::int8_t> a,
    std::span<const std::int8_t> b, platform::ProverProfile profile);
// The same checks, then prove_ticket_l0.
[[nodiscard]] std::expected<L0Run, bridge_error::ZkProveError> check_ticket_and_prove_l0(
    const aipow::WinningTicket& ticket, const aipow::MatmulParams& params, std::span<const std::int8_t> a,
    std::span<const std::int8_t> b, platform::ProverProfile profile);

// Verifies an L0 proof against the canonical program rebuilt from `inputs` (ZkParamsInvalid when
// it cannot be built), then its public jackpot hash against `target` (little-endian, equality
// passes): Pow(Stark(...)) or Pow(DifficultyNotMet).
[[nodiscard]] std::expected<void, bridge_error::ZkProveError> verify_composite_against_target(
    const aipow::MatmulParams& params, const aipow::U256& target, const ProgramInputs& inputs,
    const L0Proof& proof, platform::ProverProfile profile);

}  // namespace gq::bridge
