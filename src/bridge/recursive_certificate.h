#pragma once
// The door from a verified winning attempt to its recursive certificate: the ticket is compared
// with itself, proved as layer L0 and compressed through layers L1 and L2 (ticket_checks.h).

#include <cstdint>
#include <expected>
#include <span>

#include "aipow/attempt.h"
#include "aipow/matmul_params.h"
#include "bridge/recursive_run.h"
#include "bridge_error/zk_prove_error.h"
#include "platform/profile.h"

namespace gq::bridge {

// The recursive run of the ticket under `profile`. A holds m*k bytes row by row, B n*k bytes
// column by column, both borrowed for the call.
[[nodiscard]] std::expected<RecursiveRun, bridge_error::ZkProveError> prove_recursive_certificate(
    const aipow::WinningTicket& ticket, const aipow::MatmulParams& params, std::span<const std::int8_t> a,
    std::span<const std::int8_t> b, platform::ProverProfile profile);

}  // namespace gq::bridge
