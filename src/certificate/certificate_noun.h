#pragma once
// The artifact noun that the prover hands to the Quorvanta chain, and the certificate inside it.
//
// Artifact: the 3-tuple [%ai-pow nonce certificate] ([a b c] is the right-nested cell [a [b c]]).
//   nonce        [length atom]: the dense "AIP1" nonce bytes (nonce_bytes.h) little-endian; the
//                atom drops the trailing zero bytes and the explicit length restores them
//   certificate  the 7-tuple [version zk-params found-idx trace-height commitments public-inputs
//                proof]:
//     version        1
//     zk-params      [m k n noise-rank tile difficulty-bits], direct atoms
//     found-idx      the attempt's tile index; trace-height the composite trace height
//     commitments    [h-a-chunk h-b-chunk], each the atom of its 32 bytes read little-endian
//     public-inputs  [cumsum jackpot hash-a hash-b job-key commitment-hash hash-jackpot]: cumsum the
//                    4 sums sign-extended to 64 bits (a negative v is the atom 2^64 + v), jackpot the
//                    16 words as direct atoms, the hashes the atoms of their 32 bytes (eight 32-bit
//                    words, each little-endian)
//     proof          the proof node ["bytes" [length atom]] of the compact certificate bytes
// Text tags are the atoms of their ASCII bytes ("ai-pow" is 0x776f702d6961); every atom is normal.
//
// The readers are strict and allocate nothing that outlives them: every element is checked for
// its shape and range in a fixed order, and the first failure is the CertificateError returned.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "aipow/aux_inclusion.h"
#include "aipow/glisk_header.h"
#include "aipow/matmul_params.h"
#include "aipow_zk/composite_public_inputs.h"
#include "certificate/certificate_error.h"
#include "certificate/nonce_bytes.h"
#include "certificate/proof_node.h"
#include "noun/noun.h"
#include "noun/noun_slab.h"
#include "proof_codec/compact_certificate.h"

namespace gq::certificate {

inline constexpr std::string_view artifact_tag = "ai-pow";
inline constexpr std::uint64_t certificate_version = 1;

// The two 32-byte matrix commitments the certificate asserts.
struct CertificateCommitments {
  aipow::Bytes32 h_a_chunk{};
  aipow::Bytes32 h_b_chunk{};
  friend bool operator==(const CertificateCommitments&, const CertificateCommitments&) = default;
};

// The decoded certificate without its proof.
struct CertificateFields {
  CertificateCommitments commitments;
  aipow_zk::CompositePublicInputs public_inputs;
  std::uint64_t version = certificate_version;
  aipow::ZkParams zk_params;
  std::uint64_t trace_height = 0;
  std::uint64_t found_idx = 0;  // below 2^32 once decoded
  friend bool operator==(const CertificateFields&, const CertificateFields&) = default;
};

// The compact certificate's bytes as a Bytes proof node: LimitExceeded("compact recursive
// certificate bytes") above 149,999 bytes.
[[nodiscard]] std::expected<ProofNode, CertificateError> compact_certificate_to_proof_node(
    const proof_codec::CompactCertificate& certificate);
// The same check on bytes already encoded.
[[nodiscard]] std::expected<ProofNode, CertificateError> compact_certificate_bytes_to_proof_node(
    std::vector<std::uint8_t> bytes);

// A new slab whose root is the artifact noun. In order: the statement bytes (GliskMergeStatement),
// the nonce limits (LimitExceeded "ai-pow nonce statement bytes", "... coinbase bytes", "... merkle
// branch"), the nonce bytes, then the statement's header and the inclusion of its expected aux
// commitment in the coinbase (GliskMergeStatement); only then are nouns built. The trace height
// must be below 2^63 (a fatal error otherwise, as for every direct atom).
[[nodiscard]] std::expected<noun::NounSlab, CertificateError> build_artifact_noun(
    const NonceStatement& statement, const aipow::AuxInclusion& inclusion, const aipow::ZkParams& zk_params,
    std::uint32_t found_idx, std::uint64_t trace_height, const CertificateCommitments& commitments,
    const aipow_zk::CompositePublicInputs& public_inputs, const ProofNode& proof);

// The head and tail of a cell; Shape(label) for an atom.
[[nodiscard]] std::expected<std::pair<noun::Noun, noun::Noun>, CertificateError> expect_cell(
    noun::Noun noun, const noun::NounSpace& space, std::string_view label);

// The N elements of a right-nested N-tuple, or nothing when an atom stands on its spine.
template <std::size_t N>
std::optional<std::array<noun::Noun, N>> tuple_elements(noun::Noun noun, const noun::NounSpace& space) {
  static_assert(N >= 2);
  std::array<noun::Noun, N> out;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (!noun.is_cell()) return std::nullopt;
    out[i] = noun::cell_head(noun, space);
    noun = noun::cell_tail(noun, space);
  }
  out[N - 1] = noun;
  return out;
}

// The seven element nouns of a certificate, or Shape(label).
[[nodiscard]] std::expected<std::array<noun::Noun, 7>, CertificateError> decode_certificate_tuple(
    noun::Noun noun, const noun::NounSpace& space, std::string_view label);
// Elements 1 to 6 (the proof element is not read), in order.
[[nodiscard]] std::expected<CertificateFields, CertificateError> decode_certificate_fields(
    const std::array<noun::Noun, 7>& elements, const noun::NounSpace& space, std::uint64_t max_atom_bytes);
// decode_certificate_tuple with the label "ai-pow-certificate", then decode_certificate_fields.
[[nodiscard]] std::expected<CertificateFields, CertificateError> decode_certificate(
    noun::Noun noun, const noun::NounSpace& space, std::uint64_t max_atom_bytes);

// GliskMergePublicInputMismatch with the first differing value, in order: hash-a, hash-b, job-key,
// commitment-hash, the jackpot words (only when `compare_jackpot`), hash-jackpot. The cumulative
// sums are never compared.
[[nodiscard]] std::expected<void, CertificateError> check_public_inputs(
    const aipow_zk::CompositePublicInputs& certificate, const aipow_zk::CompositePublicInputs& expected,
    bool compare_jackpot);

}  // namespace gq::certificate
