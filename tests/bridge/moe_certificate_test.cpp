// The MoE compact certificate check on a certificate proved here: the statement of expert 0 of
// four (16 tokens, 32 columns each, a 4 x 8 tile), its routing committed in the MoE tree, the
// expert's work proved through both recursion layers; the check accepts it, and refuses, in the
// order of its steps, other parameters, routing, commitments, expert and profile.

#include "bridge/moe_certificate.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "aipow/matrix_replay.h"
#include "aipow/tile_product.h"
#include "aipow/work_context.h"
#include "bridge/recursive_run.h"
#include "support/merge_job.h"

namespace gq::bridge {

using bridge_error::ZkProveError;
using bridge_error::ZkProveErrorKind;
namespace {

struct MoeJob {
  MoeStatement statement;
  aipow::MatmulParams params{16, 1024, 128, 32, 4, 1, 0};
  aipow::ReplayedMatrices matrices;
  RecursiveRun run;
};

// Token t goes to experts t/4 % 4 and (t/4 + 1) % 4: expert 0 holds tokens 0-3 and 12-15, and
// its tile rows (positions 0-3 of its slice) are tokens 0-3.
std::unique_ptr<MoeJob> make_moe_job() {
  auto job = std::make_unique<MoeJob>();
  const auto dense = test::make_merge_job();
  MoeStatement& s = job->statement;
  aipow::PublicProofParams& p = s.params;
  p = dense->ticket.attempt.proof_params;
  p.config.trailer[0] = 4;  // experts
  p.config.trailer[2] = 2;  // top_k
  p.n = 32;                 // columns of one expert
  p.row_offset = 0;
  p.col_offset = 0;
  for (std::uint32_t e = 0; e < 4; ++e) {
    for (std::uint32_t t = 0; t < 16; ++t)
      if (t / 4 % 4 == e || (t / 4 + 1) % 4 == e) s.routing_data.push_back(t);
    s.moe.expert_offsets.push_back(static_cast<std::uint32_t>(s.routing_data.size()));
  }
  s.moe.expert_idx = 0;
  s.moe.outer_indices = {0, 1, 2, 3};
  job->matrices = *aipow::replay_matrices(16, 128, 1024, aipow::MatrixSeedValues{42, 43, 44});
  const auto config = *p.config.encode();
  const aipow::WorkContext hashes =
      aipow::derive_work_context(p.header.encode(), config, job->matrices.a(), job->matrices.b(), 16, 128);
  s.job_key = hashes.job_key;
  p.hash_a = hashes.hash_a;
  p.hash_b = hashes.hash_b;
  std::vector<std::uint8_t> routing_bytes, offset_bytes;
  for (const std::uint32_t v : s.routing_data)
    for (unsigned b = 0; b < 4; ++b) routing_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  for (const std::uint32_t o : s.moe.expert_offsets)
    for (unsigned b = 0; b < 4; ++b) offset_bytes.push_back(static_cast<std::uint8_t>(o >> (8 * b)));
  s.moe.routing_root = aipow::commit_matrix(std::span<const std::uint8_t>(routing_bytes), s.job_key);
  const auto [commitment, b_noise_key] =
      aipow::moe_commitment_root(s.job_key, p.hash_a, p.hash_b, p.m, p.n, s.moe.routing_root, offset_bytes);

  // The expert's work as a dense tile of the whole B (its columns are 0-7 of 128) under the MoE
  // keys: that is what the prover proves for it.
  const aipow::WorkContext context{s.job_key, p.hash_a, p.hash_b, commitment, b_noise_key};
  aipow::PublicProofParams tile = p;
  tile.config.trailer = {};
  tile.n = 128;
  auto ticket = aipow::recompute_pattern_ticket(tile, job->matrices.a(), job->matrices.b(), context, 64);
  EXPECT_TRUE(ticket.has_value()) << aipow::error_message(ticket.error());
  aipow::Bytes32 any_target;
  any_target.fill(0xff);
  auto run = prove_ticket(WorkPart{*ticket, context, any_target}, tile, job->params, job->matrices.a(),
                          job->matrices.b(), platform::ProverProfile::Specified);
  EXPECT_TRUE(run.has_value()) << error_message(run.error());
  if (run) job->run = std::move(*run);
  return job;
}

class MoeCertificate : public testing::Test {
 protected:
  static void SetUpTestSuite() { job_ = make_moe_job().release(); }
  static void TearDownTestSuite() { delete job_; }
  static std::expected<void, ZkProveError> check(const MoeStatement& s,
                                                 const recursion_driver::VerifierContext& context) {
    return verify_moe_compact_certificate(context, job_->run.certificate, job_->run.public_inputs, job_->params, s);
  }
  static inline MoeJob* job_ = nullptr;
};

TEST_F(MoeCertificate, TheProvedExpertIsAccepted) {
  ASSERT_EQ(job_->run.trace_height, 8192u);
  const auto ok = check(job_->statement, job_->run.verifier_context);
  EXPECT_TRUE(ok.has_value()) << error_message(ok.error());
}

// Each step of the check in its order: the parameters, the routing, the public inputs against
// the MoE tree, then the program (another expert's columns, another profile's program).
TEST_F(MoeCertificate, OtherStatementsAndSetupsAreRefusedInOrder) {
  using Kind = ZkProveErrorKind;
  const MoeStatement& honest = job_->statement;
  recursion_driver::VerifierContext hardened = job_->run.verifier_context;
  hardened.profile = platform::ProverProfile::Hardened;
  struct Case {
    const char* name;
    std::function<void(MoeStatement&, aipow::MatmulParams&, aipow_zk::CompositePublicInputs&)> edit;
    const recursion_driver::VerifierContext* context;
    Kind kind;
    std::string detail;  // the public input's name, or the statement error's message
  } const cases[] = {
      {"difficulty bits", [](auto&, auto& p, auto&) { p.difficulty_bits = 1; }, &job_->run.verifier_context,
       Kind::GliskMergeStatement,
       aipow::error_message(aipow::AiPowError::unsupported_recursive_params(
           "difficulty_bits must be 0; Quorvanta target is verifier-supplied"))},
      {"routing root", [](auto& s, auto&, auto&) { s.moe.routing_root[0] ^= 1; }, &job_->run.verifier_context,
       Kind::GliskMergeStatement, aipow::error_message(aipow::AiPowError::of(aipow::AiPowErrorKind::MoeRoutingRootMismatch))},
      // A statement committing to another B: the MoE tree, and so the commitment, differ.
      {"hash_b", [](auto& s, auto&, auto&) { s.params.hash_b[0] ^= 1; }, &job_->run.verifier_context,
       Kind::PublicInputMismatch, "COMMITMENT_HASH"},
      {"job key", [](auto&, auto&, auto& in) { in.job_key[0] ^= 1; }, &job_->run.verifier_context,
       Kind::PublicInputMismatch, "JOB_KEY"},
      // Expert 1 also holds tokens 0-3 at the start of its slice: the same routing, columns 32-39.
      {"another expert", [](auto& s, auto&, auto&) { s.moe.expert_idx = 1; }, &job_->run.verifier_context,
       Kind::RecursiveCertificate, ""},
      {"the hardened program", [](auto&, auto&, auto&) {}, &hardened, Kind::RecursiveCertificate, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoeStatement s = honest;
    aipow::MatmulParams params = job_->params;
    aipow_zk::CompositePublicInputs inputs = job_->run.public_inputs;
    c.edit(s, params, inputs);
    const auto r = verify_moe_compact_certificate(*c.context, job_->run.certificate, inputs, params, s);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind) << error_message(r.error());
    if (c.kind == Kind::PublicInputMismatch) {
      EXPECT_EQ(r.error().text, c.detail);
    }
    if (c.kind == Kind::GliskMergeStatement) {
      EXPECT_EQ(aipow::error_message(r.error().statement), c.detail);
    }
  }
}

}  // namespace
}  // namespace gq::bridge
