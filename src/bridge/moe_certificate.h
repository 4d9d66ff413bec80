#pragma once
// The matrix-free check of a compact recursive certificate for mixture-of-experts (MoE) work.
//
// Without the matrices, it recomputes what the certificate's L0 statement must be bound to (the
// routing, the expert's columns, the MoE commitment tree), rebuilds the canonical program such a
// statement uses (always for tile position (0, 0)) and lets the compact verifier check the
// certificate against the verifier context, the public inputs and that program's commitment. It
// shares the FRI choice, the trace-height rule and the strip-schedule validation with the prover,
// so a certificate is accepted only for the program the prover would have built.

#include <cstdint>
#include <expected>
#include <vector>

#include "aipow/matmul_params.h"
#include "aipow/public_proof_params.h"
#include "aipow/statement_checks.h"
#include "aipow_zk/composite_public_inputs.h"
#include "bridge_error/zk_prove_error.h"
#include "proof_codec/compact_certificate.h"
#include "recursion_driver/compact_verifier.h"

namespace gq::bridge {

// What a MoE statement publishes besides the certificate: its public params (mining config with
// the expert count and top_k, hash_a, hash_b, m tokens, n columns of one expert, the offsets), the
// expert's routing data, and the job key and pattern index limit they are checked with.
struct MoeStatement {
  aipow::PublicProofParams params;
  aipow::MoePublicData moe;
  std::vector<std::uint32_t> routing_data;
  aipow::Bytes32 job_key{};
  std::uint64_t pattern_index_limit = 64;
};

// In order: difficulty_bits 0 (GliskMergeStatement UnsupportedRecursiveGliskParams), the routing
// checks and the expert's columns (GliskMergeStatement), the public inputs against the recomputed
// commitment hash, hash_a, hash_b and job key (PublicInputMismatch "COMMITMENT_HASH", "HASH_A",
// "HASH_B", "JOB_KEY"), the strip schedules, shape and canonical program (ZkParamsInvalid), then the
// compact verifier (RecursiveCertificate). The certificate is consumed.
[[nodiscard]] std::expected<void, bridge_error::ZkProveError> verify_moe_compact_certificate(
    const recursion_driver::VerifierContext& context, proof_codec::CompactCertificate certificate,
    const aipow_zk::CompositePublicInputs& public_inputs, const aipow::MatmulParams& params,
    const MoeStatement& statement);

}  // namespace gq::bridge
