#pragma once
// The artifact verified with its proof: the certificate's statement against the trusted block
// state (artifact.h), then the recursive proof against a verifier context and a trusted
// verifier-key digest.
//
// The proof is checked against the canonical L0 program a verifier rebuilds from the statement
// alone (verify_zk_certificate): the program under the profile the verifier context records, its
// commitment under the L0 FRI choice of the certificate's trace height. The context's digest must
// equal the trusted one and the certificate's its context's (limbs compared modulo p), then the
// compact verifier decides. Every failure is a CertificateError; a failure of the compact
// verifier or of the canonical program keeps only its display text (RecursiveCertificate).

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "aipow/statement_checks.h"
#include "certificate/artifact.h"
#include "certificate/certificate_error.h"
#include "certificate/certificate_noun.h"
#include "certificate/certificate_proof.h"
#include "certificate/proof_node.h"
#include "field/goldilocks.h"
#include "noun/cue_limits.h"
#include "platform/profile.h"
#include "recursion_driver/compact_verifier.h"

namespace gq::certificate {

// The L0 program commitment the certificate's proof must be bound to: the strip schedules of the
// expected attempt under the certificate's parameters (GliskMergeUnsupportedTileShape), n at least
// the tile (the same), the canonical program of the trace height under `profile`
// (RecursiveCertificate "canonical L0 program: {}"), committed under the trace height's FRI choice.
[[nodiscard]] std::expected<std::vector<field::Goldilocks>, CertificateError> verify_zk_certificate(
    const CertificateFields& certificate, const aipow::StatementCheck& expected, platform::ProverProfile profile);

// CompactVerifierKeyDigestMismatch("verifier-context") when the context's digest is not the
// trusted one, the compact certificate from the proof node, CompactVerifierKeyDigestMismatch
// ("certificate") when its digest is not the context's: the certificate a verifier may then check.
[[nodiscard]] std::expected<proof_codec::CompactCertificate, CertificateError> trusted_compact_certificate(
    const ProofNode& proof, const recursion_driver::VerifierContext& context,
    const DigestLimbs& trusted_digest, const noun::CueLimits& limits);

// trusted_compact_certificate, then the compact verifier against the certificate's public inputs
// and the program commitment.
[[nodiscard]] std::expected<void, CertificateError> verify_certificate_proof(
    const CertificateFields& certificate, const ProofNode& proof,
    const recursion_driver::VerifierContext& context, const DigestLimbs& trusted_digest,
    const noun::CueLimits& limits, std::span<const field::Goldilocks> program_commitment);

// verify_dense_artifact, then the proof element, verify_zk_certificate and verify_certificate_proof.
[[nodiscard]] std::expected<VerifiedStatement, CertificateError> verify_artifact(
    std::span<const std::uint8_t> jammed, const noun::CueLimits& limits, const TrustedBlockState& trusted,
    const recursion_driver::VerifierContext& context, const DigestLimbs& trusted_digest);

// The 40 digest bytes checked (parse_verifier_key_digest), then verify_artifact.
[[nodiscard]] std::expected<VerifiedStatement, CertificateError> verify_artifact_with_digest(
    std::span<const std::uint8_t> jammed, const noun::CueLimits& limits, const TrustedBlockState& trusted,
    const recursion_driver::VerifierContext& context, std::span<const std::uint8_t> digest);

}  // namespace gq::certificate
