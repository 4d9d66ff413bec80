// The artifact of one honest ticket, proved all the way through both recursion layers, verified
// three ways (against the block and the matrices, with the proof against the digest, and without
// the matrices); then what each verifier must refuse: another block, an unmet target, an untrusted
// or malformed digest, a certificate of another setup, a tampered proof, another profile, a
// trace height above the consensus cap.

#include <gtest/gtest.h>

#include <memory>

#include "aipow/envelope.h"
#include "bridge/artifact_consensus.h"
#include "bridge/certificate_package.h"
#include "bridge/ticket_checks.h"
#include "certificate/artifact.h"
#include "certificate/artifact_verification.h"
#include "certificate/certificate_proof.h"
#include "proved_merge_job.h"
#include "recursion_driver/verifier_key_digest.h"
#include "support/merge_job.h"

namespace gq::bridge {
namespace {

using E = certificate::CertificateError;
using K = aipow::AiPowErrorKind;
using platform::ProverProfile;

class ArtifactVerification : public testing::Test {
 protected:
  // The run is the one the bridge's other suites check (proved_merge_job.h).
  static void SetUpTestSuite() {
    job_ = proved_merge_job().job.get();
    run_ = merge_job_recursion();
    ASSERT_NE(run_, nullptr);
    jammed_ = new std::vector<std::uint8_t>(jam_of(*run_));
    const auto digest = recursion_driver::verifier_key_digest_bytes(run_->verifier_key_digest);
    digest_ = new std::vector<std::uint8_t>(digest.begin(), digest.end());
  }
  static void TearDownTestSuite() {
    delete digest_;
    delete jammed_;
  }

  // The packaged artifact of `run`, jammed (packaging never verifies the proof).
  static std::vector<std::uint8_t> jam_of(const RecursiveRun& run) {
    auto built = build_certificate(job_->ticket, job_->inclusion, job_->matrices.a(), job_->matrices.b(), 64, run);
    EXPECT_TRUE(built.has_value()) << debug_string(built.error());
    return built->jam();
  }
  static certificate::TrustedBlockState trusted() {
    return {job_->aux.block_commitment, job_->matrices.a(), job_->matrices.b(), job_->quorvanta_target, 64};
  }
  static std::expected<ConsensusVerdict, E> consensus(std::span<const std::uint8_t> jammed,
                                                      const aipow::Bytes32& candidate, const aipow::Bytes32& target,
                                                      const recursion_driver::VerifierContext& context,
                                                      std::span<const std::uint8_t> digest) {
    return verify_artifact_consensus(jammed, noun::CueLimits{}, candidate, target, 64, context, digest);
  }
  static std::expected<ConsensusVerdict, E> consensus(std::span<const std::uint8_t> jammed) {
    return consensus(jammed, job_->aux.block_commitment, job_->quorvanta_target, run_->verifier_context, *digest_);
  }

  static inline const test::MergeJob* job_ = nullptr;
  static inline const RecursiveRun* run_ = nullptr;
  static inline std::vector<std::uint8_t>* jammed_ = nullptr;
  static inline std::vector<std::uint8_t>* digest_ = nullptr;
};

TEST_F(ArtifactVerification, TheHonestArtifactPassesAllThreeVerifiers) {
  EXPECT_EQ(run_->trace_height, 8192u);
  const auto dense = certificate::verify_dense_artifact(*jammed_, noun::CueLimits{}, trusted());
  ASSERT_TRUE(dense.has_value()) << debug_string(dense.error());
  const auto with_proof = certificate::verify_artifact_with_digest(*jammed_, noun::CueLimits{}, trusted(),
                                                                   run_->verifier_context, *digest_);
  ASSERT_TRUE(with_proof.has_value()) << debug_string(with_proof.error());
  const auto verdict = consensus(*jammed_);
  ASSERT_TRUE(verdict.has_value()) << debug_string(verdict.error());
  const auto* d = std::get_if<DenseVerdict>(&*verdict);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->statement.ticket.jackpot_hash, job_->ticket.work_ticket.jackpot_hash);
  // The run's digest is its context's, and the 40 bytes are five little-endian canonical limbs.
  ASSERT_EQ(digest_->size(), 40u);
  for (std::size_t i = 0; i < 5; ++i) {
    std::uint64_t limb = 0;
    for (std::size_t b = 0; b < 8; ++b) limb |= std::uint64_t{(*digest_)[8 * i + b]} << (8 * b);
    EXPECT_EQ(limb, run_->verifier_context.verifier_key_digest[i].as_canonical_u64());
  }
}

TEST_F(ArtifactVerification, ConsensusRefusesWhatAChainNodeMustRefuse) {
  aipow::Bytes32 other_block = job_->aux.block_commitment;
  other_block[0] ^= 1;
  std::vector<std::uint8_t> other_digest = *digest_;
  other_digest[0] ^= 1;
  const std::vector<std::uint8_t> short_digest(digest_->begin(), digest_->end() - 1);
  // A context of another setup whose digest is trusted: the certificate names the run's digest.
  recursion_driver::VerifierContext other_setup = run_->verifier_context;
  other_setup.verifier_key_digest[4] = other_setup.verifier_key_digest[4] + field::Goldilocks(1);
  const auto other_setup_bytes = recursion_driver::verifier_key_digest_bytes(other_setup.verifier_key_digest);
  struct Case {
    const char* name;
    aipow::Bytes32 candidate;
    aipow::Bytes32 target;
    const recursion_driver::VerifierContext* context;
    std::span<const std::uint8_t> digest;
    E error;
  } const cases[] = {
      {"another block", other_block, job_->quorvanta_target, &run_->verifier_context, *digest_,
       E{E::GliskMergeStatement{aipow::AiPowError::of(K::QuorvantaAuxBlockCommitmentMismatch)}}},
      {"a zero target", job_->aux.block_commitment, aipow::Bytes32{}, &run_->verifier_context, *digest_,
       E{E::GliskMergeStatement{aipow::AiPowError::of(K::QuorvantaTargetNotMet)}}},
      {"an untrusted digest", job_->aux.block_commitment, job_->quorvanta_target, &run_->verifier_context,
       other_digest, E{E::CompactVerifierKeyDigestMismatch{"verifier-context"}}},
      {"a certificate of another setup", job_->aux.block_commitment, job_->quorvanta_target, &other_setup,
       other_setup_bytes, E{E::CompactVerifierKeyDigestMismatch{"certificate"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = consensus(*jammed_, c.candidate, c.target, *c.context, c.digest);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error) << debug_string(r.error());
  }
  // 39 bytes are not a digest, for either verifier that reads one.
  const auto r = consensus(*jammed_, job_->aux.block_commitment, job_->quorvanta_target, run_->verifier_context,
                           short_digest);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(std::holds_alternative<E::CompactVerifierKeyDigestEncoding>(r.error().value)) << debug_string(r.error());
  const auto w = certificate::verify_artifact_with_digest(*jammed_, noun::CueLimits{}, trusted(),
                                                          run_->verifier_context, short_digest);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error(), r.error());
}

TEST_F(ArtifactVerification, TheProofIsCheckedNotJustCarried) {
  // A final-layer value changed: the statement and the digests still agree, the proof does not.
  RecursiveRun tampered = *run_;
  ASSERT_FALSE(tampered.certificate.proof.opened_values.empty());
  tampered.certificate = run_->certificate;
  auto& local = tampered.certificate.proof.opened_values.front().trace_local;
  ASSERT_FALSE(local.empty());
  local.front() = local.front() + field::BinomialExtension::one();
  const auto bytes = jam_of(tampered);
  ASSERT_NE(bytes, *jammed_);
  const auto r = consensus(bytes);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(std::holds_alternative<E::RecursiveCertificate>(r.error().value)) << debug_string(r.error());
  const auto w = certificate::verify_artifact_with_digest(bytes, noun::CueLimits{}, trusted(),
                                                          run_->verifier_context, *digest_);
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(std::holds_alternative<E::RecursiveCertificate>(w.error().value)) << debug_string(w.error());
  // The statement check alone does not read the proof.
  EXPECT_TRUE(certificate::verify_dense_artifact(bytes, noun::CueLimits{}, trusted()).has_value());

  // The proof of a specified-profile program does not verify as the hardened program's.
  recursion_driver::VerifierContext hardened = run_->verifier_context;
  hardened.profile = ProverProfile::Hardened;
  const auto h = consensus(*jammed_, job_->aux.block_commitment, job_->quorvanta_target, hardened, *digest_);
  ASSERT_FALSE(h.has_value());
  EXPECT_TRUE(std::holds_alternative<E::RecursiveCertificate>(h.error().value)) << debug_string(h.error());
}

TEST_F(ArtifactVerification, ConsensusCapsTheTraceHeight) {
  // Packaging refuses a run taller than the attempt; the consensus verifier sees such an
  // artifact only from outside.
  RecursiveRun tall = *run_;
  tall.trace_height = aipow::consensus_max_trace_height * 2;
  auto built = build_certificate(job_->ticket, job_->inclusion, job_->matrices.a(), job_->matrices.b(), 64, tall);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), E{E::GliskMergePublicInputMismatch{"recursive-run.trace-height"}});
  auto decoded = cue_and_decode_artifact(*jammed_, noun::CueLimits{});
  ASSERT_TRUE(decoded.has_value()) << debug_string(decoded.error());
  // One row above the cap fails before the digest is read; the cap itself passes on to the
  // statement, where the height is not the attempt's.
  const std::vector<std::uint8_t> short_digest(digest_->begin(), digest_->end() - 1);
  decoded->fields.trace_height = aipow::consensus_max_trace_height + 1;
  const auto above = consensus_verify_artifact(*decoded, noun::CueLimits{}, job_->aux.block_commitment,
                                               job_->quorvanta_target, 64, run_->verifier_context, short_digest);
  ASSERT_FALSE(above.has_value());
  EXPECT_EQ(above.error(), E{E::LimitExceeded{"ai-pow trace height above consensus cap"}});
  decoded->fields.trace_height = aipow::consensus_max_trace_height;
  const auto at = consensus_verify_artifact(*decoded, noun::CueLimits{}, job_->aux.block_commitment,
                                            job_->quorvanta_target, 64, run_->verifier_context, *digest_);
  ASSERT_FALSE(at.has_value());
  EXPECT_EQ(at.error(), E{E::GliskMergePublicInputMismatch{"trace-height"}}) << debug_string(at.error());
}

}  // namespace
}  // namespace gq::bridge
