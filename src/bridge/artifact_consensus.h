#pragma once
// The matrix-free verification of a jammed artifact, as a chain node runs it: the statement in the
// nonce against a candidate block commitment and a target, the parameter envelope, a cap on the
// trace height and the recursive proof, without the matrices. It reads dense ("AIP1") and
// mixture-of-experts ("AIM1") artifacts; the prover writes only dense ones. Every failure is a
// CertificateError and each sequence stops at its first failure.

#include <cstdint>
#include <expected>
#include <span>
#include <variant>

#include "aipow/matmul_params.h"
#include "aipow/statement_checks.h"
#include "bridge/moe_certificate.h"
#include "certificate/certificate_error.h"
#include "certificate/certificate_noun.h"
#include "certificate/nonce_bytes.h"
#include "certificate/proof_node.h"
#include "noun/cue_limits.h"
#include "recursion_driver/compact_verifier.h"

namespace gq::bridge {

// An artifact decoded with its proof, its nonce in either layout.
struct DecodedArtifact {
  std::variant<certificate::DenseNonce, certificate::MoeNonce> nonce;
  certificate::CertificateFields fields;
  certificate::ProofNode proof;
};

// The verified statement: Dense carries the dense public statement (its jackpot hash the
// front end compares), Moe the verified MoE statement.
struct DenseVerdict {
  aipow::StatementCheck statement;
};
struct MoeVerdict {
  aipow::MoeStatementCheck statement;
};
using ConsensusVerdict = std::variant<DenseVerdict, MoeVerdict>;

// The root read with the nonce maximum 1,048,575, the nonce parsed as MoE when it begins with
// "AIM1" (dense otherwise), then the certificate with its proof element.
[[nodiscard]] std::expected<DecodedArtifact, certificate::CertificateError> decode_artifact(noun::Noun root,
                                                                                    const noun::NounSpace& space,
                                                                                    const noun::CueLimits& limits);

// cue_with_limits, then decode_artifact; the slab is dropped, the decoded values own their data.
[[nodiscard]] std::expected<DecodedArtifact, certificate::CertificateError> cue_and_decode_artifact(
    std::span<const std::uint8_t> jammed, const noun::CueLimits& limits);

// The MatmulParams a MoE certificate proves: its m, k and noise rank, n the statement's columns of
// one expert times the expert count (PublicParamEnvelope when that leaves 32 bits), all equal to
// the certificate's (Shape), difficulty bits 0 (UnsupportedRecursiveGliskParams).
[[nodiscard]] std::expected<aipow::MatmulParams, certificate::CertificateError> check_moe_zk_params(
    const MoeStatement& statement, const aipow::ZkParams& certificate);

// The MoE certificate against its statement: tile, found index 0, envelope, commitments, the
// expert's columns, strip schedules, shape and trace height.
[[nodiscard]] std::expected<void, certificate::CertificateError> check_moe_certificate_statement(
    const certificate::CertificateFields& certificate, const MoeStatement& statement,
    const aipow::MatmulParams& params);

// The checks of a decoded artifact, dense or MoE.
[[nodiscard]] std::expected<ConsensusVerdict, certificate::CertificateError> consensus_verify_artifact(
    const DecodedArtifact& artifact, const noun::CueLimits& limits, const aipow::Bytes32& candidate_block_commitment,
    const aipow::Bytes32& quorvanta_target, std::uint64_t pattern_index_limit,
    const recursion_driver::VerifierContext& context, std::span<const std::uint8_t> digest);

// cue_and_decode_artifact, then consensus_verify_artifact.
[[nodiscard]] std::expected<ConsensusVerdict, certificate::CertificateError> verify_artifact_consensus(
    std::span<const std::uint8_t> jammed, const noun::CueLimits& limits, const aipow::Bytes32& candidate_block_commitment,
    const aipow::Bytes32& quorvanta_target, std::uint64_t pattern_index_limit,
    const recursion_driver::VerifierContext& context, std::span<const std::uint8_t> digest);

}  // namespace gq::bridge
