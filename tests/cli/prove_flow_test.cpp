// `prove REQUEST OUTDIR` through the real executable. On the smallest request (m 16, n 32, k 1024,
// a 4 x 8 tile: 8,192 trace rows): the progress lines, the two outputs and the line on standard
// output, and the refusals that must leave no output behind; proved twice (ProveFlowSlow), the
// same bytes with one worker, the negative checks' sixth line and the artifact verified again
// in-process without the matrices. On the completed offline fixture (ProveFixtureSlow: minutes
// and most of a 24 GiB machine): the same path at the size `make demo` shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bridge/artifact_consensus.h"
#include "bridge/recursive_certificate.h"
#include "certificate/certificate_proof.h"
#include "cli/prove_pipeline.h"
#include "cli/winning_attempt.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/hex.h"
#include "prover_files.h"
#include "recursion_driver/verifier_key_digest.h"
#include "request_builder.h"

namespace gq::cli {
namespace {

using test::slurp;

std::vector<std::uint8_t> bytes_of_file(const std::string& path) {
  const std::string s = slurp(path);
  return {s.begin(), s.end()};
}

test::ProcessResult run(std::initializer_list<std::string> args, std::vector<std::string> env = {}) {
  return test::run_prover(args, std::move(env));
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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

// The artifact verified in-process without the matrices, against the verifier context of the
// request proved again here, and the digest the result reports.
void check_consensus(const std::string& request_path, const std::string& artifact_path, const std::string& digest_hex,
                     const aipow::Bytes32& jackpot) {
  auto attempt = check_winning_attempt(request_path, platform::monotonic_now());
  ASSERT_TRUE(attempt.has_value()) << attempt.error().line();
  auto proved = bridge::prove_recursive_certificate(attempt->ticket, attempt->context.matmul_params,
                                                    attempt->matrices.a(), attempt->matrices.b(),
                                                    platform::ProverProfile::Specified);
  ASSERT_TRUE(proved.has_value()) << bridge_error::error_message(proved.error());
  const auto digest = recursion_driver::verifier_key_digest_bytes(proved->verifier_key_digest);
  EXPECT_EQ(platform::hex_encode(digest), digest_hex);
  const auto verdict = bridge::verify_artifact_consensus(
      bytes_of_file(artifact_path), verification_limits, attempt->context.aux.block_commitment,
      attempt->context.quorvanta_target, pattern_limit, proved->verifier_context, digest);
  ASSERT_TRUE(verdict.has_value()) << certificate::debug_string(verdict.error());
  ASSERT_TRUE(std::holds_alternative<bridge::DenseVerdict>(*verdict));
  EXPECT_EQ(std::get<bridge::DenseVerdict>(*verdict).statement.ticket.jackpot_hash, jackpot);
}

class ProveFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char templ[] = "/tmp/gq_prove_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    request_ = test::write_smallest_request(dir_);
    ASSERT_NE(request_, "");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
  static ProveRequest request() { return test::read_request(request_); }
  static std::string write_request(const ProveRequest& r, const std::string& name) {
    return test::write_request(dir_, r, name);
  }

  static inline std::string dir_, request_;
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

// The artifact does not depend on the worker count, passes the matrix-free verifier in-process,
// and the negative checks add their line; a pinned digest in upper case is the same digest.
TEST_F(ProveFlowSlow, OneWorkerGivesTheSameVerifiedArtifact) {
  const auto first = run({"prove", request_, dir_ + "/many"});
  ASSERT_EQ(first.exit_status, 0) << first.err;
  const std::string digest = nlohmann::json::parse(first.out)["verifier_key_digest"];
  ProveRequest r = request();
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  r.merge.verifier_key_digest = upper;
  const std::string out = dir_ + "/single";
  const auto single = run({"prove", write_request(r, "pinned.json"), out},
                          {"PROVER_THREADS=1", "GLISK_AUX_NEGATIVE_TESTS="});
  ASSERT_EQ(single.exit_status, 0) << single.err;
  EXPECT_TRUE(std::regex_match(single.err, std::regex(progress_pattern("16x32x1024", 8192, true)))) << single.err;
  EXPECT_EQ(check_outputs(single, r, out)["verifier_key_digest"], digest);
  EXPECT_EQ(slurp(out + "/artifact.jam"), slurp(dir_ + "/many/artifact.jam"));
  aipow::Bytes32 jackpot{};
  ASSERT_TRUE(platform::hex_decode_into(r.jackpot_hash, jackpot));
  check_consensus(request_, out + "/artifact.jam", digest, jackpot);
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

// The completed offline fixture, as `make demo` proves it, in both profiles: the negative checks
// with the specified one, whose artifact passes the matrix-free verifier and is the same from one
// worker; the hardened one writes another verifier-key digest.
TEST(ProveFixtureSlow, TheCompletedFixtureProvesInBothProfiles) {
  char templ[] = "/tmp/gq_prove_fixture_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  const std::string request_path = dir + "/request.json";
  ASSERT_EQ(run({"fixture", request_path}).exit_status, 0);
  ASSERT_EQ(run({"complete-fixture", request_path}).exit_status, 0);
  const ProveRequest request = test::read_request(request_path);

  const auto specified = run({"prove", request_path, dir + "/specified"},
                             {"GLISK_AUX_NEGATIVE_TESTS=1", "PROVER_PROFILE=specified"});
  ASSERT_EQ(specified.exit_status, 0) << specified.err;
  EXPECT_TRUE(std::regex_match(specified.err, std::regex(progress_pattern("128x256x8192", 131072, true))))
      << specified.err;
  const auto a = check_outputs(specified, request, dir + "/specified");
  aipow::Bytes32 jackpot{};
  ASSERT_TRUE(platform::hex_decode_into(request.jackpot_hash, jackpot));
  check_consensus(request_path, dir + "/specified/artifact.jam", a["verifier_key_digest"].get<std::string>(), jackpot);

  const auto single = run({"prove", request_path, dir + "/single"}, {"PROVER_THREADS=1", "PROVER_PROFILE=specified"});
  ASSERT_EQ(single.exit_status, 0) << single.err;
  EXPECT_EQ(slurp(dir + "/single/artifact.jam"), slurp(dir + "/specified/artifact.jam"));

  const auto hardened = run({"prove", request_path, dir + "/hardened"},
                            {"GLISK_AUX_NEGATIVE_TESTS", "PROVER_PROFILE=hardened"});
  ASSERT_EQ(hardened.exit_status, 0) << hardened.err;
  EXPECT_TRUE(std::regex_match(hardened.err, std::regex(progress_pattern("128x256x8192", 131072, false))))
      << hardened.err;
  const auto b = check_outputs(hardened, request, dir + "/hardened");
  EXPECT_NE(a["verifier_key_digest"], b["verifier_key_digest"]);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace gq::cli
