#pragma once
// Artifacts of the small merge job (support/merge_job.h) for the certificate tests: the attempt's
// merge statement, the certificate content an honest run of it asserts, and its jammed artifact.

#include <functional>

#include "aipow_zk/chips/blake3_compression.h"
#include "certificate/certificate_noun.h"
#include "support/merge_job.h"

namespace gq::certificate::test {

// The attempt's merge statement as the packaging hands it on.
inline NonceStatement statement_of(const aipow::WinningTicket& t) {
  NonceStatement s;
  s.statement.header_bytes = t.attempt.header_bytes;
  s.statement.params_bytes = t.attempt.params_bytes;
  s.statement.expected_aux_commitment = t.attempt.aux_commitment;
  s.statement.aux_bytes = t.attempt.aux_bytes;
  s.aux = t.attempt.aux;
  return s;
}

// Everything a certificate asserts besides the nonce.
struct CertificateContent {
  aipow::ZkParams params;
  std::uint32_t found_idx = 0;
  std::uint64_t trace_height = 0;
  CertificateCommitments commitments;
  aipow_zk::CompositePublicInputs inputs;
  ProofNode proof = ProofNode::Bytes{{0xc0, 0xde}};
};

// What an honest run of the job's ticket asserts (sums other than 0, which are never compared);
// `found_idx` is the tile index the caller expects.
inline CertificateContent honest_content(const gq::test::MergeJob& job, std::uint32_t found_idx) {
  const aipow::MiningAttempt& a = job.ticket.attempt;
  CertificateContent c;
  c.params = aipow::to_zk_params(job.params);
  c.found_idx = found_idx;
  c.trace_height = 8192;
  c.commitments = {a.context.hash_a, a.context.hash_b};
  c.inputs.jackpot = a.ticket.jackpot_msg;
  c.inputs.hash_a = aipow_zk::chips::blake3_cv_from_bytes(a.context.hash_a);
  c.inputs.hash_b = aipow_zk::chips::blake3_cv_from_bytes(a.context.hash_b);
  c.inputs.job_key = aipow_zk::chips::blake3_cv_from_bytes(a.context.job_key);
  c.inputs.commitment_hash = aipow_zk::chips::blake3_cv_from_bytes(a.context.commitment_hash);
  c.inputs.hash_jackpot = aipow_zk::chips::blake3_cv_from_bytes(a.ticket.jackpot_hash);
  c.inputs.cumsum = {5, -6, 7, -8};
  return c;
}

inline std::expected<noun::NounSlab, CertificateError> build_artifact(const gq::test::MergeJob& job,
                                                                const CertificateContent& c) {
  return build_artifact_noun(statement_of(job.ticket), job.inclusion, c.params, c.found_idx, c.trace_height,
                             c.commitments, c.inputs, c.proof);
}

}  // namespace gq::certificate::test
