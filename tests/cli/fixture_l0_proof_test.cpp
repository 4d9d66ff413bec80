// The offline fixture's L0 proof, in both profiles: the completed fixture's winning attempt is
// checked, proved (131072 rows, log blowup 2, 30 queries) and verified again against the program a
// verifier rebuilds from the job and against the target, then recursed to its compact certificate,
// which verifies. The one test of the suite that proves a trace of the fixture's size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "aipow_zk/canonical_program.h"
#include "aipow_zk/composite_proof.h"
#include "bridge/recursive_run.h"
#include "bridge/ticket_checks.h"
#include "cli/fixture.h"
#include "cli/winning_attempt.h"
#include "platform/clock.h"
#include "proof_codec/compact_certificate.h"
#include "recursion_driver/compact_verifier.h"
#include "recursion_driver/statement_digest.h"

namespace gq::cli {
namespace {

using platform::ProverProfile;

TEST(FixtureL0ProofSlow, ProvedAndVerifiedInBothProfiles) {
  char dir[] = "/tmp/gq_fixture_l0_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/fixture.json";
  ASSERT_TRUE(write_fixture(path).has_value());
  ASSERT_TRUE(complete_fixture(path).has_value());
  auto attempt = check_winning_attempt(path, platform::monotonic_now());
  ASSERT_TRUE(attempt.has_value()) << attempt.error().message();
  const aipow::MatmulParams& params = attempt->context.matmul_params;

  for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    auto run = bridge::check_ticket_and_prove_l0(attempt->ticket, params, attempt->matrices.a(),
                                                 attempt->matrices.b(), profile);
    ASSERT_TRUE(run.has_value()) << bridge_error::error_message(run.error());
    EXPECT_EQ(run->l0.trace_height, attempt->context.trace_height);
    EXPECT_EQ(run->l0.trace_height, 131072u);
    EXPECT_TRUE(run->l0.fold_mode);
    EXPECT_EQ(run->l0.public_inputs.jackpot, attempt->ticket.work_ticket.jackpot_msg);

    // A verifier that holds only the job: the canonical program, the statement and the proof.
    const auto program = aipow_zk::canonical_program(run->zk_params, run->program_inputs.schedules,
                                                     run->program_inputs.keys, run->l0.trace_height, profile);
    ASSERT_TRUE(program.has_value()) << program.error();
    const aipow_zk::CompositeStarkConfig config =
        aipow_zk::composite_stark_config(aipow_zk::composite_fri_choice(run->l0.trace_height));
    EXPECT_EQ(config.pcs.fri_params.log_blowup, 2u);
    EXPECT_EQ(config.pcs.fri_params.num_queries, 30u);
    const auto verified = aipow_zk::verify_composite_proof(config, *program, run->l0.composite.proof,
                                                           run->l0.public_inputs, run->l0.fold_mode, profile);
    EXPECT_TRUE(verified.has_value()) << aipow_zk::error_message(verified.error());
    EXPECT_TRUE(bridge::verify_composite_against_target(params, attempt->ticket.scaled_quorvanta_target,
                                                        run->program_inputs, run->l0, profile)
                    .has_value());
    // The other profile's verifier rejects it: the hardened program routes the children of every parent.
    const ProverProfile other =
        profile == ProverProfile::Specified ? ProverProfile::Hardened : ProverProfile::Specified;
    const auto other_program = aipow_zk::canonical_program(
        run->zk_params, run->program_inputs.schedules, run->program_inputs.keys, run->l0.trace_height, other);
    ASSERT_TRUE(other_program.has_value());
    EXPECT_FALSE(aipow_zk::verify_composite_proof(config, *other_program, run->l0.composite.proof,
                                                  run->l0.public_inputs, run->l0.fold_mode, other)
                     .has_value());

    // The recursion to the compact certificate, which the verifier accepts through its bytes with
    // the program commitment it rebuilds, and refuses with the other profile's program.
    auto recursive = bridge::prove_recursive_run(std::move(*run), profile);
    ASSERT_TRUE(recursive.has_value()) << bridge_error::error_message(recursive.error());
    EXPECT_EQ(recursive->verifier_context.profile, profile);
    const std::vector<std::uint8_t> bytes =
        proof_codec::encode_compact_certificate(recursive->certificate);
    EXPECT_LE(bytes.size(), proof_codec::max_compact_certificate_bytes);
    const auto verify_with = [&](const aipow_zk::ProgramMatrix& rebuilt, ProverProfile p) {
      auto decoded = proof_codec::decode_compact_certificate(bytes);
      EXPECT_TRUE(decoded.has_value());
      const auto commitment = recursion_driver::l0_program_commitment(
          aipow_zk::composite_fri_choice(recursive->trace_height), rebuilt, p);
      return recursion_driver::verify_compact_batch_certificate(
                 recursive->verifier_context, std::move(*decoded), recursive->public_inputs, commitment)
          .has_value();
    };
    EXPECT_TRUE(verify_with(*program, profile));
    EXPECT_FALSE(verify_with(*other_program, other));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace gq::cli
