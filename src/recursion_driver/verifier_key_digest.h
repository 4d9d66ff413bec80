#pragma once
// The verifier-key digest: five field limbs naming everything a verifier holds fixed to accept a
// final-layer proof (a fixed record of the recursion's parameters, the final proof's metadata and
// its FRI shape). The driver computes it after proving the final layer and writes it into the
// certificate; the compact verifier recomputes it from its context and requires equality.
//
// Message, a list of limbs, absorbed with the statement sponge (statement_digest.h):
//   30, the domain text "ai-pow-compact-batch-blake3-v1" packed;
//   15, the parameter record's 15 LEB128 bytes (03 14 04 02 04 05 05 0c 04 02 03 08 05 02 03) packed;
//   the byte length of the metadata's compact form, its bytes packed;
//   the byte length of the FRI shape's seven LEB128 values, its bytes packed.
// Packing cuts a byte string into chunks of 7 bytes (the last possibly shorter), each chunk one
// limb read little-endian (always below 2^56, so canonical); no bytes give no limbs.
//
// Byte form (as a trusted digest is handed in from outside): 40 bytes, limb 0 first, each limb 8
// bytes little-endian and canonical. Digests compare limb by limb modulo p (the field's ==).

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "field/goldilocks.h"
#include "hash/digest.h"
#include "proof_codec/certificate_codec_error.h"
#include "proof_codec/fri_shape.h"
#include "proof_codec/proof_metadata.h"

namespace gq::recursion_driver {

inline constexpr std::string_view verifier_key_domain = "ai-pow-compact-batch-blake3-v1";
// Compiled in and read by nothing else: only the values and their order matter.
inline constexpr std::array<std::uint64_t, 15> recursion_parameter_record{3, 20, 4, 2, 4, 5, 5, 12,
                                                                          4, 2,  3, 8, 5, 2, 3};
inline constexpr std::size_t verifier_key_digest_byte_count = 40;

// The limbs of a byte string, 7 bytes per limb.
std::vector<field::Goldilocks> pack_bytes_into_limbs(std::span<const std::uint8_t> bytes);

// The message above, before absorption.
std::vector<field::Goldilocks> verifier_key_message(
    const proof_codec::GoldilocksBlake3BatchStarkProofMetadata& metadata,
    const proof_codec::GoldilocksBlake3FriShape& fri_shape);

// The digest of the metadata and FRI shape. The compact writers cannot fail on a growable buffer,
// so no error is ever returned; the result type is the one both callers wrap.
[[nodiscard]] std::expected<hash::Tip5Digest, proof_codec::CertificateCodecError> compute_verifier_key_digest(
    const proof_codec::GoldilocksBlake3BatchStarkProofMetadata& metadata,
    const proof_codec::GoldilocksBlake3FriShape& fri_shape);

// The 40-byte form (canonical limbs).
std::array<std::uint8_t, verifier_key_digest_byte_count> verifier_key_digest_bytes(
    const hash::Tip5Digest& digest);
// The digest of a 40-byte form; nothing for another length or a limb at or above p.
std::optional<hash::Tip5Digest> verifier_key_digest_from_bytes(std::span<const std::uint8_t> bytes);

}  // namespace gq::recursion_driver
