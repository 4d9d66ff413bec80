// `prove REQUEST OUTDIR` through the real executable. On the smallest request (m 16, n 32, k 1024,
// a 4 x 8 tile: 8,192 trace rows): the progress lines, the two outputs and the line on standard
// output, and the refusals that must leave no output behind; proved again in the hardened profile
// in-process on one worker and by the executable on all (ProveFlowSlow): the same bytes, the
// negative checks' sixth line, a peak within the memory estimate and the artifact verified again
// in-process without the matrices; proved once more under tight process limits (few processors,
// fewer worker threads than asked, few descriptors). On the completed offline fixture
// (ProveFixtureSlow: minutes and most of a 24 GiB machine): the same path at the size `make demo`
// shows, and the L0 proof and its recursion checked in-process in both profiles. Each whole proof
// is made once and every property checked on it: a proof of the fixture takes minutes on a small
// machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "aipow_zk/canonical_program.h"
#include "aipow_zk/composite_proof.h"
#include "bridge/artifact_consensus.h"
#include "bridge/certificate_package.h"
#include "bridge/recursive_run.h"
#include "bridge/ticket_checks.h"
#include "certificate/certificate_proof.h"
#include "cli/pow_command.h"
#include "cli/prove_pipeline.h"
#include "cli/request_context.h"
#include "cli/winning_attempt.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/hex.h"
#include "platform/pool.h"
#include "limited_runs.h"
#include "proof_codec/compact_certificate.h"
#include "prover_files.h"
#include "recursion_driver/compact_verifier.h"
#include "recursion_driver/statement_digest.h"
#include "recursion_driver/verifier_key_digest.h"
#include "request_builder.h"

namespace gq::cli {
namespace {

using platform::ProverProfile;
using test::entries;
using test::slurp;

std::vector<std::uint8_t> bytes_of_file(const std::string& path) {
  const std::string s = slurp(path);
  return {s.begin(), s.end()};
}

test::ProcessResult run(std::initializer_list<std::string> args, std::vector<std::string> env = {}) {
  return test::run_prover(args, std::move(env));
}

// The progress lines of a successful prove of a request of m x n x k and `height` trace rows.
std::string progress_pattern(const std::string& dims, std::uint64_t height, bool negative_checks) {
  const std::string seconds = "[0-9]+\\.[0-9]{3}s\n";
  return "validated context: " + dims + ", trace=" + std::to_string(height) + " rows\n" +
         "matrix replay complete in " + seconds + "winning transcript verified in " + seconds +
         "recursive certificate complete in " + seconds + "matrix-free consensus verification passed\n" +
         (negative_checks ? "negative checks passed: wrong candidate, zero target, wrong verifier setup\n" : "");
}

// What a successful prove left behind, checked against its request: exactly the two files,
// result.json in its layout without a final newline, the same document on standard output, the
// artifact's length. Returns the result document.
nlohmann::ordered_json check_outputs(const test::ProcessResult& r, const ProveRequest& request,
                                     const std::string& out) {
  EXPECT_EQ(entries(out), (std::vector<std::string>{"artifact.jam", "result.json"}));
  const std::string text = slurp(out + "/result.json");
  const std::string hex = "[0-9a-f]";
  EXPECT_TRUE(std::regex_match(
      text, std::regex("\\{\n"
                       "  \"schema\": 1,\n"
                       "  \"prover_revision\": \"" + std::string(prover_revision_text) + "\",\n"
                       "  \"job_id\": \"" + request.job_id + "\",\n"
                       "  \"jackpot_hash\": \"" + request.jackpot_hash + "\",\n"
                       "  \"verifier_key_digest\": \"" + hex + "{80}\",\n"
                       "  \"raw_jam_bytes\": [0-9]+,\n"
                       "  \"elapsed_ms\": [0-9]+,\n"
                       "  \"peak_rss_kib\": [0-9]+,\n"
                       "  \"locally_verified\": true\n"
                       "\\}")))
      << text;
  const auto doc = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(r.out, doc.dump() + "\n");
  EXPECT_EQ(doc["raw_jam_bytes"].get<std::uint64_t>(), std::filesystem::file_size(out + "/artifact.jam"));
  EXPECT_GT(doc["peak_rss_kib"].get<std::uint64_t>(), 0u);
  return doc;
}

// The attempt a request holds, checked as `prove` checks it.
void check_attempt(const std::string& request_path, std::optional<CheckedAttempt>& attempt) {
  auto checked = check_winning_attempt(request_path, platform::monotonic_now());
  ASSERT_TRUE(checked.has_value()) << checked.error().line();
  attempt.emplace(std::move(*checked));
}

// The artifact `prove` writes for a recursive run of the attempt: the run packaged and jammed.
std::vector<std::uint8_t> jam_as_prove_does(const CheckedAttempt& attempt, const bridge::RecursiveRun& run) {
  auto command = bridge::package_certificate(attempt.ticket, attempt.context.inclusion, attempt.matrices.a(),
                                             attempt.matrices.b(), pattern_limit, run);
  EXPECT_TRUE(command.has_value());
  if (!command) return {};
  auto jammed = jam_pow_command(*command);
  EXPECT_TRUE(jammed.has_value());
  return jammed ? *jammed : std::vector<std::uint8_t>{};
}

// An artifact of `run` (proved in this process), verified without the matrices against the
// verifier context of that run.
void check_artifact_without_matrices(const CheckedAttempt& attempt, const bridge::RecursiveRun& run,
                                     std::span<const std::uint8_t> artifact) {
  const auto digest = recursion_driver::verifier_key_digest_bytes(run.verifier_key_digest);
  const auto verdict = bridge::verify_artifact_consensus(artifact, verification_limits,
                                                         attempt.context.aux.block_commitment,
                                                         attempt.context.quorvanta_target, pattern_limit,
                                                         run.verifier_context, digest);
  ASSERT_TRUE(verdict.has_value()) << certificate::debug_string(verdict.error());
  ASSERT_TRUE(std::holds_alternative<bridge::DenseVerdict>(*verdict));
  aipow::Bytes32 jackpot{};
  ASSERT_TRUE(platform::hex_decode_into(attempt.request.jackpot_hash, jackpot));
  EXPECT_EQ(std::get<bridge::DenseVerdict>(*verdict).statement.ticket.jackpot_hash, jackpot);
}

// The artifact a prove wrote, which `run` (proved in this process) must have given byte for byte:
// verified without the matrices, and the digest the result reports is the run's.
void check_artifact_of_run(const CheckedAttempt& attempt, const bridge::RecursiveRun& run,
                           const std::string& artifact_path, const std::string& digest_hex) {
  const std::vector<std::uint8_t> artifact = bytes_of_file(artifact_path);
  EXPECT_EQ(jam_as_prove_does(attempt, run), artifact);
  EXPECT_EQ(platform::hex_encode(recursion_driver::verifier_key_digest_bytes(run.verifier_key_digest)),
            digest_hex);
  check_artifact_without_matrices(attempt, run, artifact);
}

class ProveFlow : public test::SmallestRequestSuite {
 protected:
  static ProveRequest request() { return test::read_request(request_); }
  static std::string write_request(const ProveRequest& r, const std::string& name) {
    return test::write_request(dir_, r, name);
  }
};

// The same request, for the runs that prove it more than once.
class ProveFlowSlow : public ProveFlow {};

TEST_F(ProveFlow, WritesTheVerifiedArtifactAndItsResult) {
  const std::string out = dir_ + "/first";
  const auto r = run({"prove", request_, out});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.err, std::regex(progress_pattern("16x32x1024", 8192, false)))) << r.err;
  check_outputs(r, request(), out);
}

// The artifact does not depend on the worker count: proved in-process on one worker, then by the
// executable on all with the negative checks, which add their line, and with the digest of the
// first pinned in upper case (the same digest). Both in the hardened profile, which the
// executable takes from its environment: the fixture test proves the specified profile's artifact
// through the executable, and the profile reaches the prover the same way at every size, so this
// run is the executable's end-to-end path of the other profile. The executable runs under an
// address-space limit of its estimate and stays within the resident estimate; its artifact
// passes the matrix-free verifier in-process.
TEST_F(ProveFlowSlow, OneWorkerGivesTheSameVerifiedArtifact) {
  std::optional<CheckedAttempt> attempt;
  ASSERT_NO_FATAL_FAILURE(check_attempt(request_, attempt));
  std::optional<bridge::RecursiveRun> single;
  {
    platform::ScopedParallelismLimit one_worker(1);
    auto proved = bridge::check_ticket_and_prove(attempt->ticket, attempt->context.matmul_params,
                                                 attempt->matrices.a(), attempt->matrices.b(),
                                                 ProverProfile::Hardened);
    ASSERT_TRUE(proved.has_value()) << bridge_error::error_message(proved.error());
    single.emplace(std::move(*proved));
  }
  const std::string digest =
      platform::hex_encode(recursion_driver::verifier_key_digest_bytes(single->verifier_key_digest));
  ProveRequest r = request();
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  r.merge.verifier_key_digest = upper;
  const std::string out = dir_ + "/pinned";
  const auto many = test::prove_within_estimate(write_request(r, "pinned.json"), out,
                                                {"GLISK_AUX_NEGATIVE_TESTS=", "PROVER_PROFILE=hardened"});
  ASSERT_EQ(many.exit_status, 0) << many.err;
  EXPECT_TRUE(std::regex_match(many.err, std::regex(progress_pattern("16x32x1024", 8192, true)))) << many.err;
  EXPECT_EQ(check_outputs(many, r, out)["verifier_key_digest"], digest);
  check_artifact_of_run(*attempt, *single, out + "/artifact.jam", digest);
}

// The whole pipeline in a process whose process-count limit lets fewer workers start than
// PROVER_THREADS asks for, on fewer processors than either, with no more descriptors than writing
// the outputs needs: it proves, no worker is started later to fail, standard error holds its
// progress lines alone (the pool library would add its own on a pool above the processors), and
// the pair is written.
TEST_F(ProveFlow, ProvesUnderTightProcessLimits) {
  const test::NarrowedAffinity two_processors(2);
  const test::PidsCgroup cgroup(4);  // the main thread and three workers
  test::keep_descriptors_from_children();
  std::string setup = test::ulimit_step("-n", 5);
  if (cgroup.error().empty())
    setup = cgroup.enter_step() + " " + setup;
  else
    std::cout << "no process-count limit can be set here (" << cgroup.error() << "): proved without one\n";
  const std::string out = dir_ + "/limited";
  const auto r = test::run_after(setup, {"prove", request_, out}, {"PROVER_THREADS=6", "PROVER_LOG"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.err, std::regex(progress_pattern("16x32x1024", 8192, false)))) << r.err;
  check_outputs(r, request(), out);
}

TEST_F(ProveFlow, RefusalsLeaveNoNewOutputs) {
  const ProveRequest good = request();
  struct Case {
    const char* name;
    std::function<void(ProveRequest&)> edit;
    std::string error;
    bool proved;  // the failure comes after the recursive certificate
  } const cases[] = {
      {"a wrong jackpot", [](auto& r) { r.jackpot_hash[63] = r.jackpot_hash[63] == '0' ? '1' : '0'; },
       "GPU jackpot differs from pinned prover transcript", false},
      {"another verifier digest", [](auto& r) { r.merge.verifier_key_digest = std::string(80, '7'); },
       "pool verifier setup digest mismatch", true},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProveRequest r = good;
    c.edit(r);
    // An OUTDIR holding an earlier result keeps it untouched.
    const std::string out = dir_ + "/refused" + std::to_string(i++);
    std::filesystem::create_directories(out);
    ASSERT_TRUE(platform::write_file(out + "/result.json", std::string("earlier")));
    const auto result = run({"prove", write_request(r, "refused.json"), out});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    const std::string last = result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1);
    EXPECT_EQ(last, "GSK/QUOR prover: " + c.error + "\n") << result.err;
    EXPECT_EQ(result.err.find("recursive certificate complete in") != std::string::npos, c.proved) << result.err;
    EXPECT_EQ(entries(out), std::vector<std::string>{"result.json"});
    EXPECT_EQ(slurp(out + "/result.json"), "earlier");
  }
}

// The fixture's L0 proof in this process (131072 rows, log blowup 2, 30 queries), verified again
// against the program a verifier rebuilds from the job and against the target, and refused by the
// other profile's program; then recursed to its compact certificate, which the verifier accepts
// through its bytes with the program commitment it rebuilds, and refuses with the other
// profile's program.
void prove_and_check_fixture_l0(const CheckedAttempt& attempt, ProverProfile profile,
                                std::optional<bridge::RecursiveRun>& recursed) {
  const aipow::MatmulParams& params = attempt.context.matmul_params;
  auto run = bridge::check_ticket_and_prove_l0(attempt.ticket, params, attempt.matrices.a(), attempt.matrices.b(),
                                               profile);
  ASSERT_TRUE(run.has_value()) << bridge_error::error_message(run.error());
  EXPECT_EQ(run->l0.trace_height, attempt.context.trace_height);
  EXPECT_EQ(run->l0.trace_height, 131072u);
  EXPECT_TRUE(run->l0.fold_mode);
  EXPECT_EQ(run->l0.public_inputs.jackpot, attempt.ticket.work_ticket.jackpot_msg);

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
  EXPECT_TRUE(bridge::verify_composite_against_target(params, attempt.ticket.scaled_quorvanta_target,
                                                      run->program_inputs, run->l0, profile)
                  .has_value());
  // The other profile's verifier rejects it: the hardened program routes the children of every parent.
  const ProverProfile other = profile == ProverProfile::Specified ? ProverProfile::Hardened : ProverProfile::Specified;
  const auto other_program = aipow_zk::canonical_program(run->zk_params, run->program_inputs.schedules,
                                                         run->program_inputs.keys, run->l0.trace_height, other);
  ASSERT_TRUE(other_program.has_value());
  EXPECT_FALSE(aipow_zk::verify_composite_proof(config, *other_program, run->l0.composite.proof,
                                                run->l0.public_inputs, run->l0.fold_mode, other)
                   .has_value());

  auto recursive = bridge::prove_recursive_run(std::move(*run), profile);
  ASSERT_TRUE(recursive.has_value()) << bridge_error::error_message(recursive.error());
  EXPECT_EQ(recursive->verifier_context.profile, profile);
  const std::vector<std::uint8_t> bytes = proof_codec::encode_compact_certificate(recursive->certificate);
  EXPECT_LE(bytes.size(), proof_codec::max_compact_certificate_bytes);
  const auto verify_with = [&](const aipow_zk::ProgramMatrix& rebuilt, ProverProfile p) {
    auto decoded = proof_codec::decode_compact_certificate(bytes);
    EXPECT_TRUE(decoded.has_value());
    const auto commitment =
        recursion_driver::l0_program_commitment(aipow_zk::composite_fri_choice(recursive->trace_height), rebuilt, p);
    return recursion_driver::verify_compact_batch_certificate(recursive->verifier_context, std::move(*decoded),
                                                            recursive->public_inputs, commitment)
        .has_value();
  };
  EXPECT_TRUE(verify_with(*program, profile));
  EXPECT_FALSE(verify_with(*other_program, other));
  recursed.emplace(std::move(*recursive));
}

// The completed offline fixture, as `make demo` proves it, in both profiles. The executable proves
// in the profile it takes when none is named, the specified one, with the negative checks, under
// an address-space limit of its estimate and within the resident estimate. In this process, the
// specified profile on one worker and the hardened on all: the L0 proof and its recursion
// checked, the specified one packaged into the very bytes the executable wrote, the hardened one
// under another verifier-key digest; both artifacts pass the matrix-free verifier. The hardened
// profile's path through the executable is ProveFlowSlow's: the profile reaches the prover the
// same way at every size, so a second fixture proof by the executable would check nothing more.
TEST(ProveFixtureSlow, TheCompletedFixtureProvesInBothProfiles) {
  char templ[] = "/tmp/gq_prove_fixture_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  const std::string request_path = dir + "/request.json";
  ASSERT_EQ(run({"fixture", request_path}).exit_status, 0);
  ASSERT_EQ(run({"complete-fixture", request_path}).exit_status, 0);
  const ProveRequest request = test::read_request(request_path);

  const auto specified = test::prove_within_estimate(request_path, dir + "/specified",
                                                     {"GLISK_AUX_NEGATIVE_TESTS=1", "PROVER_PROFILE"});
  ASSERT_EQ(specified.exit_status, 0) << specified.err;
  EXPECT_TRUE(std::regex_match(specified.err, std::regex(progress_pattern("128x256x8192", 131072, true))))
      << specified.err;
  const std::string specified_digest =
      check_outputs(specified, request, dir + "/specified")["verifier_key_digest"].get<std::string>();

  std::optional<CheckedAttempt> attempt;
  ASSERT_NO_FATAL_FAILURE(check_attempt(request_path, attempt));
  {
    SCOPED_TRACE("specified");
    std::optional<bridge::RecursiveRun> recursed;
    {
      platform::ScopedParallelismLimit one_worker(1);
      ASSERT_NO_FATAL_FAILURE(prove_and_check_fixture_l0(*attempt, ProverProfile::Specified, recursed));
    }
    check_artifact_of_run(*attempt, *recursed, dir + "/specified/artifact.jam", specified_digest);
  }
  {
    SCOPED_TRACE("hardened");
    std::optional<bridge::RecursiveRun> recursed;
    ASSERT_NO_FATAL_FAILURE(prove_and_check_fixture_l0(*attempt, ProverProfile::Hardened, recursed));
    EXPECT_NE(
        platform::hex_encode(recursion_driver::verifier_key_digest_bytes(recursed->verifier_key_digest)),
        specified_digest);
    check_artifact_without_matrices(*attempt, *recursed, jam_as_prove_does(*attempt, *recursed));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace gq::cli
