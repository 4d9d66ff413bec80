#pragma once
// CompactCertificate: the final-layer proof as it leaves the prover, and its byte encoding.
//
// Fields in declaration order, which is also the byte order: the verifier-key digest (five field
// limbs, limb 0 first), the final-layer proof (final_layer_proof.h), its FRI shape (seven
// integers) and two path dictionaries that this system always writes empty (the compact verifier
// refuses non-empty ones; the reader still parses them in full so that such a certificate reaches
// that check). The proof metadata is not part of it: the verifier holds it, bound by the digest.
// A certificate as this system writes it ends with 05 02 03 0c 00 00 04 00 00.
//
// The reader accepts exactly the bytes the writer produces for some certificate, and at most
// 149,999 of them: `decode_compact_certificate` refuses longer input before parsing, bytes left
// over, and any input that does not re-encode to itself (a non-minimal integer, for instance),
// each with DeserializeUnexpectedEnd.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "hash/digest.h"
#include "proof_codec/certificate_codec_error.h"
#include "proof_codec/final_layer_proof.h"
#include "proof_codec/fri_shape.h"

namespace gq::proof_codec {

inline constexpr std::size_t max_compact_certificate_bytes = 149'999;

struct PathDictionaryNode {
  std::uint64_t index = 0;
  std::vector<hash::Blake3Digest> digests;
  friend bool operator==(const PathDictionaryNode&, const PathDictionaryNode&) = default;
};

struct PathDictionaryEntry {
  std::uint64_t key = 0;
  std::vector<std::uint32_t> indices;
  std::vector<PathDictionaryNode> nodes;
  friend bool operator==(const PathDictionaryEntry&, const PathDictionaryEntry&) = default;
};

struct CompactCertificate {
  // Compared modulo p, like every field value.
  hash::Tip5Digest verifier_key_digest{};
  FinalLayerProof proof;
  GoldilocksBlake3FriShape fri_shape;
  std::vector<PathDictionaryEntry> path_dictionary_0;
  std::vector<PathDictionaryEntry> path_dictionary_1;

  friend bool operator==(const CompactCertificate&, const CompactCertificate&) = default;
};

// The certificate's bytes (canonical field values whatever words are stored). The writer imposes
// no size limit and cannot fail: the codec's serialisation kinds are never raised here.
[[nodiscard]] std::vector<std::uint8_t> encode_compact_certificate(const CompactCertificate& certificate);

// The strict reader; see above.
[[nodiscard]] std::expected<CompactCertificate, CertificateCodecError> decode_compact_certificate(
    std::span<const std::uint8_t> bytes);

}  // namespace gq::proof_codec
