#pragma once
// Reading a jammed artifact and checking the certificate's statement against what the verifier
// trusts.
//
// The artifact root [%ai-pow [nonce certificate]] is read in three steps shared by every entry:
// the shape (Shape "ai-pow artifact"), the tag (IntegerOutOfRange "ai-pow artifact tag", Shape
// "expected %ai-pow artifact"), and the nonce bytes up to the caller's maximum length: 101,424
// where only dense artifacts are accepted, 1,048,575 where mixture-of-experts ones may come.
//
// check_certificate_statement binds the certificate (parameters, tile, found index, trace height,
// commitments, public inputs) to a statement whose attempt has been re-derived, either from the
// matrices (verify_merge_statement_with_inclusion) or without them (verify_dense_public_statement);
// both give an aipow::StatementCheck, the expected attempt record. Every failure is a
// CertificateError and each sequence stops at its first failure, in the order documented.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "aipow/matmul_params.h"
#include "aipow/merge_public_statement.h"
#include "aipow/public_proof_params.h"
#include "aipow/statement_checks.h"
#include "aipow_zk/composite_public_inputs.h"
#include "certificate/certificate_error.h"
#include "certificate/certificate_noun.h"
#include "certificate/nonce_bytes.h"
#include "certificate/proof_node.h"
#include "noun/cue_limits.h"
#include "noun/noun.h"

namespace gq::certificate {

// The attempt re-derived from a merge statement and the matrices.
using VerifiedStatement = aipow::MergeStatementCheck;

// What the caller trusts besides the artifact: the Quorvanta block the aux record must name, the
// replayed matrices (A row-major, B by column), the Quorvanta target and the pattern index limit.
struct TrustedBlockState {
  aipow::Bytes32 candidate_block_commitment{};
  std::span<const std::int8_t> a;
  std::span<const std::int8_t> b;
  aipow::Bytes32 quorvanta_target{};
  std::uint64_t pattern_index_limit = 64;
};

// The nonce and certificate of a dense artifact, proof not decoded.
struct DenseArtifact {
  DenseNonce nonce;
  CertificateFields fields;
};

// The nonce bytes and the certificate noun of an artifact root (the three shared steps).
struct ArtifactParts {
  std::vector<std::uint8_t> nonce;
  noun::Noun certificate;
};
[[nodiscard]] std::expected<ArtifactParts, CertificateError> read_artifact_root(noun::Noun root,
                                                                                const noun::NounSpace& space,
                                                                                std::uint64_t max_nonce_bytes,
                                                                                std::uint64_t max_atom_bytes);

// The root read with the nonce maximum 1,048,575, then the certificate, then the dense nonce;
// the proof element is not decoded. The packaging self-check uses it.
[[nodiscard]] std::expected<DenseArtifact, CertificateError> decode_artifact_noun(
    noun::Noun root, const noun::NounSpace& space, const noun::CueLimits& limits);

// The certificate's fields, then its proof element as a proof node under a fresh budget.
[[nodiscard]] std::expected<std::pair<CertificateFields, ProofNode>, CertificateError> decode_certificate_with_proof(
    noun::Noun certificate, const noun::NounSpace& space, const noun::CueLimits& limits);

// Where the attempt's tile sits among the tiles of width `tile`: (row offset / tile) * (n / tile) +
// column offset / tile, defined only when both patterns hold exactly `tile` indices, both offsets
// are multiples of it, n is at least `tile` and the index fits 32 bits.
std::optional<std::uint32_t> attempt_tile_index(const aipow::PublicProofParams& params, std::uint32_t tile);

// The shapes the recursive prover supports: m, n nonzero; k in 1..=65,536; noise_rank a power of
// two of at least 2 dividing k; at most 512 stripes (k / noise_rank). GliskMergeUnsupportedTileShape
// otherwise; spot_checks and difficulty_bits are not looked at.
[[nodiscard]] std::expected<void, CertificateError> check_recursive_envelope(const aipow::MatmulParams& params);

// The public inputs a proof of the expected attempt carries (the sums left 0: never compared).
aipow_zk::CompositePublicInputs expected_public_inputs(const aipow::StatementCheck& expected);

// The certificate against the statement and the expected attempt, in order: header; MoE config
// refused; public params; ZkParams (Mismatch "params.m", "params.k", "params.n",
// "params.noise-rank", "params.difficulty-bits"); tile; envelope; strip schedules; found index;
// trace height; commitments; public inputs (jackpot words only with `compare_jackpot`).
[[nodiscard]] std::expected<void, CertificateError> check_certificate_statement(
    const CertificateFields& certificate, const aipow::MergePublicStatement& statement,
    const aipow::StatementCheck& expected, bool compare_jackpot);

// Re-derives the attempt from the nonce's statement and the trusted matrices (with the nonce's
// coinbase as the aux inclusion) and checks the certificate against it, jackpot words included.
[[nodiscard]] std::expected<VerifiedStatement, CertificateError> check_ticket_statement(
    const DenseArtifact& artifact, const TrustedBlockState& trusted);

// The root with the nonce maximum 101,424, the dense nonce, then the certificate (proof not
// decoded); the certificate noun comes back beside it for the readers of its proof.
[[nodiscard]] std::expected<std::pair<DenseArtifact, noun::Noun>, CertificateError> decode_dense_artifact(
    noun::Noun root, const noun::NounSpace& space, const noun::CueLimits& limits);

// Cue under the limits, decode_dense_artifact, then check_ticket_statement. The proof is not
// looked at.
[[nodiscard]] std::expected<VerifiedStatement, CertificateError> verify_dense_artifact(
    std::span<const std::uint8_t> jammed, const noun::CueLimits& limits, const TrustedBlockState& trusted);

}  // namespace gq::certificate
