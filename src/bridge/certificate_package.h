#pragma once
// Packaging the certificate: the winning-attempt record and the recursive run are cross-checked
// against each other and against the attempt re-derived from the ticket's own merge statement and
// the replayed matrices; only when every value agrees is the artifact noun built, decoded again
// as a self-check and handed back wrapped as the command noun [%command %pow artifact].
//
// The ticket plays the merge ticket: its attempt's statement encodings (aux bytes, 76 header
// bytes, 164 public-data bytes, aux commitment) are the merge statement, its decoded public proof
// params and header are the ticket's own, the work part (pattern ticket, work context, targets)
// and the aux copy are the values compared. Every failure is a CertificateError; nothing is
// built before all 29 checks have passed.

#include <cstdint>
#include <expected>
#include <span>

#include "aipow/attempt.h"
#include "aipow/aux_inclusion.h"
#include "bridge/recursive_run.h"
#include "certificate/certificate_error.h"
#include "noun/cue_limits.h"
#include "noun/noun_slab.h"

namespace gq::bridge {

// The limits of the packaging self-check: those of every artifact verifier.
inline constexpr noun::CueLimits self_check_limits{};

// The artifact noun (root = artifact) of the ticket and run, after the checks in their order.
[[nodiscard]] std::expected<noun::NounSlab, certificate::CertificateError> build_certificate(
    const aipow::WinningTicket& ticket, const aipow::AuxInclusion& inclusion, std::span<const std::int8_t> a,
    std::span<const std::int8_t> b, std::uint64_t pattern_index_limit, const RecursiveRun& run);

// The artifact decoded again under the self-check limits, then copied into a new slab whose root
// is [%command %pow artifact].
[[nodiscard]] std::expected<noun::NounSlab, certificate::CertificateError> wrap_pow_command(
    const noun::NounSlab& artifact);

// build_certificate, then wrap_pow_command.
[[nodiscard]] std::expected<noun::NounSlab, certificate::CertificateError> package_certificate(
    const aipow::WinningTicket& ticket, const aipow::AuxInclusion& inclusion, std::span<const std::int8_t> a,
    std::span<const std::int8_t> b, std::uint64_t pattern_index_limit, const RecursiveRun& run);

}  // namespace gq::bridge
