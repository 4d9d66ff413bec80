#pragma once
// The second half of `prove`: the recursive certificate of the checked attempt, its packaging, the
// jammed artifact verified again three ways (the last without the matrices) and, when
// GLISK_AUX_NEGATIVE_TESTS is set, three tampered verifications that must fail; then the result
// is checked and artifact.jam and result.json are written through temporary files
// (prove_outputs.h). Nothing is written to OUTDIR before every check has passed.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bridge/artifact_consensus.h"
#include "bridge/recursive_run.h"
#include "cli/winning_attempt.h"
#include "noun/cue_limits.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/profile.h"

namespace gq::cli {

// The limits of every re-verification.
inline constexpr noun::CueLimits verification_limits{};

// The matrix-free verification of the jammed artifact against one candidate block commitment, one
// Quorvanta target and one verifier-key digest.
using ConsensusCheck = std::function<std::expected<bridge::ConsensusVerdict, certificate::CertificateError>(
    const aipow::Bytes32& candidate, const aipow::Bytes32& target, std::span<const std::uint8_t> digest)>;

// The matrix-free verification with the trusted values: a certificate error; "dense artifact
// decoded as MoE"; "matrix-free consensus verifier returned a different jackpot" when its jackpot
// hash is not `jackpot_hash`. With `negative_checks`, then the three tampered verifications, each
// of which must fail: "wrong QUOR commitment unexpectedly verified", "unmet target unexpectedly
// verified", "untrusted verifier setup unexpectedly verified". Writes the progress lines of both.
[[nodiscard]] std::expected<void, platform::Error> check_consensus_verdicts(const ConsensusCheck& consensus,
                                                                            const aipow::Bytes32& block_commitment,
                                                                            const aipow::Bytes32& target,
                                                                            std::span<const std::uint8_t> digest,
                                                                            const aipow::Bytes32& jackpot_hash,
                                                                            bool negative_checks);

// The three re-verifications of the jammed artifact and, with `negative_checks`, the three
// tampered consensus verifications. Writes the progress lines of both.
[[nodiscard]] std::expected<void, platform::Error> reverify_artifact(const CheckedAttempt& attempt,
                                                                     const bridge::RecursiveRun& run,
                                                                     std::span<const std::uint8_t> jammed,
                                                                     std::span<const std::uint8_t> digest,
                                                                     bool negative_checks);

// Steps from the recursive proof to the outputs, for an attempt checked from `start` on.
[[nodiscard]] std::expected<void, platform::Error> prove_checked_attempt(const CheckedAttempt& attempt,
                                                                         const std::string& out_dir,
                                                                         platform::ProverProfile profile,
                                                                         platform::Instant start);

}  // namespace gq::cli
