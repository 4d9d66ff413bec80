#pragma once
// The certificate's proof element and the verifier-key digest a verifier trusts.
//
// The proof element of a certificate is a proof node that must be a byte string holding the
// compact recursive certificate. Before its bytes are decoded, the whole node tree is walked
// against the limits (depth, node count, list, map and vector lengths, atom bytes, canonical
// extension limbs), so a proof node from anywhere is bounded the same way as one decoded from a
// noun. The trusted digest travels as 40 bytes: five canonical Goldilocks limbs, each 8 bytes
// little-endian.

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "certificate/certificate_error.h"
#include "certificate/proof_node.h"
#include "noun/cue_limits.h"
#include "proof_codec/compact_certificate.h"

namespace gq::certificate {

inline constexpr std::size_t verifier_key_digest_bytes = 40;
using DigestLimbs = std::array<std::uint64_t, 5>;

// The compact certificate inside a proof node: the limit walk (LimitExceeded, NonCanonicalField),
// then Shape("compact recursive certificate must be bytes") for any other root,
// LimitExceeded("compact recursive certificate bytes") above 149,999 bytes, and Deserialize with
// the codec's message when the bytes are not exactly one certificate's encoding.
[[nodiscard]] std::expected<proof_codec::CompactCertificate, CertificateError>
compact_certificate_from_proof_node(const ProofNode& node, const noun::CueLimits& limits);

// The five limbs of 40 digest bytes: CompactVerifierKeyDigestEncoding with "compact batch
// verifier-key digest has {} bytes, expected 40" or "compact batch verifier-key digest limb {} is
// not canonical Goldilocks: {}" for the first limb at or above p.
[[nodiscard]] std::expected<DigestLimbs, CertificateError> parse_verifier_key_digest(
    std::span<const std::uint8_t> bytes);

}  // namespace gq::certificate
