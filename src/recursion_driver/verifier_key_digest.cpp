/*
 * Reduces a verifier's fixed parameters, metadata and FRI shape to one Tip5 digest, and converts
 * that digest to and from bytes. Each part is serialized, prefixed with its byte length, packed
 * into limbs and joined in a fixed order; the statement sponge then absorbs the list. Changing the
 * order, the packing or a serializer's output changes the message and so the digest.
 */
#include "recursion_driver/verifier_key_digest.h"

#include <algorithm>

#include "proof_codec/compact_encoding.h"
#include "proof_codec/proof_metadata_codec.h"
#include "recursion_driver/statement_digest.h"

namespace gq::recursion_driver {

using proof_codec::CertificateCodecError;
using proof_codec::GoldilocksBlake3BatchStarkProofMetadata;
using proof_codec::GoldilocksBlake3FriShape;
using proof_codec::append_leb128;
using proof_codec::serialize_fri_shape;
using proof_codec::serialize_verifier_metadata;

using field::Goldilocks;

namespace {

// Eight bytes could reach the field order, and two different chunks could then give equal limbs.
constexpr std::size_t bytes_per_limb = 7;

// The byte length, then the bytes packed.
void append_part(std::vector<Goldilocks>& message, std::span<const std::uint8_t> bytes) {
  // The length keeps trailing zero bytes distinct: the bytes 01 and 01 00 both pack to limb 1, but
  // their lengths are 1 and 2.
  message.push_back(Goldilocks(bytes.size()));
  const std::vector<Goldilocks> limbs = pack_bytes_into_limbs(bytes);
  message.insert(message.end(), limbs.begin(), limbs.end());
}

}  // namespace

std::vector<Goldilocks> pack_bytes_into_limbs(std::span<const std::uint8_t> bytes) {
  std::vector<Goldilocks> limbs;
  // Rounds up: 30 bytes need (30 + 6) / 7 = 5 limbs.
  limbs.reserve((bytes.size() + bytes_per_limb - 1) / bytes_per_limb);
  for (std::size_t at = 0; at < bytes.size(); at += bytes_per_limb) {
    std::uint64_t limb = 0;
    const std::size_t n = std::min(bytes_per_limb, bytes.size() - at);
    // The byte is widened before the shift, which reaches 48 bits and would overflow an int. Bytes
    // 01 02 give 1 + 2 * 256 = 513.
    for (std::size_t j = 0; j < n; ++j) limb |= std::uint64_t{bytes[at + j]} << (8 * j);
    limbs.push_back(Goldilocks(limb));
  }
  return limbs;
}

std::vector<Goldilocks> verifier_key_message(const GoldilocksBlake3BatchStarkProofMetadata& metadata,
                                             const GoldilocksBlake3FriShape& fri_shape) {
  std::vector<std::uint8_t> parameters;
  for (const std::uint64_t v : recursion_parameter_record) append_leb128(parameters, v);
  std::vector<std::uint8_t> metadata_bytes;
  serialize_verifier_metadata(metadata, metadata_bytes);
  std::vector<std::uint8_t> shape_bytes;
  serialize_fri_shape(fri_shape, shape_bytes);

  std::vector<Goldilocks> message;
  const auto* domain = reinterpret_cast<const std::uint8_t*>(verifier_key_domain.data());
  append_part(message, std::span<const std::uint8_t>(domain, verifier_key_domain.size()));
  // The domain takes 1 + 5 limbs and the parameters 1 + 3, so these constants exactly fill the
  // sponge's first chunk of ten and the metadata length starts the second.
  append_part(message, parameters);
  append_part(message, metadata_bytes);
  append_part(message, shape_bytes);
  return message;
}

std::expected<hash::Tip5Digest, CertificateCodecError> compute_verifier_key_digest(
    const GoldilocksBlake3BatchStarkProofMetadata& metadata, const GoldilocksBlake3FriShape& fri_shape) {
  return statement_digest(verifier_key_message(metadata, fri_shape));
}

std::array<std::uint8_t, verifier_key_digest_byte_count> verifier_key_digest_bytes(
    const hash::Tip5Digest& digest) {
  std::array<std::uint8_t, verifier_key_digest_byte_count> out{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // The canonical value gives equal digests equal bytes, whatever representative a limb holds.
    const std::uint64_t limb = digest[i].as_canonical_u64();
    for (std::size_t j = 0; j < 8; ++j) out[8 * i + j] = static_cast<std::uint8_t>(limb >> (8 * j));
  }
  return out;
}

std::optional<hash::Tip5Digest> verifier_key_digest_from_bytes(std::span<const std::uint8_t> bytes) {
  // Checked first, because the loop below indexes 40 bytes unconditionally.
  if (bytes.size() != verifier_key_digest_byte_count) return std::nullopt;
  hash::Tip5Digest digest;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    std::uint64_t limb = 0;
    for (std::size_t j = 0; j < 8; ++j) limb |= std::uint64_t{bytes[8 * i + j]} << (8 * j);
    // A limb at or above the order would reduce to a smaller one, giving one digest two byte
    // forms; the order itself would read as zero.
    if (limb >= Goldilocks::order) return std::nullopt;
    digest[i] = Goldilocks(limb);
  }
  return digest;
}

}  // namespace gq::recursion_driver
