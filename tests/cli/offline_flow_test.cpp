// The offline flow through the real executable: fixture -> complete-fixture -> preflight ->
// inspect, the fixture's known bytes, the progress lines and inspection.json, mutations that
// inspect must refuse, and results that do not depend on the worker count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "aipow/attempt.h"
#include "aipow/targets.h"
#include "cli/dispatch.h"
#include "cli/fixture.h"
#include "cli/request_context.h"
#include "cli/winning_attempt.h"
#include "platform/files.h"
#include "platform/hex.h"
#include "prover_files.h"

namespace gq::cli {
namespace {

// The first winning tile of the completed fixture (rows 64, columns 192) and its jackpot hash.
constexpr const char* completed_jackpot = "6165e7c42f24bf198f520d8a5e28e230c741888828d4507d4ac5af7e6c39ce01";

using test::slurp;

// Runs fixture and complete-fixture once for the whole suite, because every test starts from the
// same two files. Tests treat fixture_ and completed_ as read-only and make copies under dir_ for
// anything they change, so they do not depend on the order they run in.
class OfflineFlow : public ::testing::Test {
 protected:
  // mkdtemp writes the final name into its argument, so templ has to be a writable array.
  // Completion rewrites its file in place; working on a copy keeps the uncompleted fixture for the
  // tests that need it. The exit codes are kept here and asserted in the tests.
  static void SetUpTestSuite() {
    char templ[] = "/tmp/gq_offline_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    fixture_ = dir_ + "/fixture.json";
    completed_ = dir_ + "/completed.json";
    fixture_run_ = run({"fixture", fixture_});
    std::filesystem::copy_file(fixture_, completed_);
    complete_run_ = run({"complete-fixture", completed_});
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  // env adds settings such as PROVER_THREADS=1 for this one run of the executable.
  static test::ProcessResult run(std::initializer_list<std::string> args, std::vector<std::string> env = {}) {
    return test::run_prover(args, std::move(env));
  }

  // Reads the file again on each call, so a test can edit its request without affecting the
  // others.
  static ProveRequest completed_request() { return test::read_request(completed_); }

  std::string write_request(const ProveRequest& r, const std::string& name) {
    return test::write_request(dir_, r, name);
  }

  static inline std::string dir_, fixture_, completed_;
  static inline test::ProcessResult fixture_run_, complete_run_;
};

// The offline request byte for byte, with this build's revision in its place.
std::string expected_fixture_text() {
  // The comparison is on text, so key order, the two-space indent and the missing newline after
  // the last brace all count. Only the revision is spliced in, since it changes with the build.
  return std::string(R"({
  "schema": 1,
  "prover_revision": ")") + prover_revision_text + R"(",
  "job_id": "offline-aux-fixture",
  "header_hex": "010000001717171717171717171717171717171717171717171717171717171717171717da8d8a63b957db46328106f3696215c13d3f30a952fdcfa1cc7926628b7b3e82803bb16affff7f1d",
  "config_hex": "0020000080000000000700000000000f000000000000000000000000000000000000000000000000000000000000000000000000",
  "m": 128,
  "n": 256,
  "k": 8192,
  "rank": 128,
  "a_offset": 0,
  "b_offset": 0,
  "jackpot_hash": "0000000000000000000000000000000000000000000000000000000000000000",
  "matrix_seeds": {
    "a": "0000000000000000",
    "b": "0000000000000000",
    "hi": "a5a5a5a5a5a5a5a5"
  },
  "merge": {
    "chain": "quorvanta",
    "aux_commitment": "303bc8de437a70ce477e0e079957e75ad685348d51319b5ed81b9edd2d0bbbeb",
    "quor_block_commitment": "4242424242424242424242424242424242424242424242424242424242424242",
    "aux_target": "00000000000000000000000000000000000000000000000000f0ffff3f000000",
    "aux_target_domain": "consensus",
    "consensus_target": null,
    "pow_len": 64,
    "candidate_id": 1,
    "aux_bytes": "514741311662726f76616e74656c2d6f66666c696e652d746573744242424242424242424242424242424242424242424242424242424242424242010000000000000018006c617a792d63657274696669636174652d66697874757265",
    "aux_inclusion": {
      "coinbase_tx": "01000000010000000000000000000000000000000000000000000000000000000000000000ffffffff36010051554f5256414e54412d41492d504f572d415558303bc8de437a70ce477e0e079957e75ad685348d51319b5ed81b9edd2d0bbbebffffffff010000000000000000015100000000",
      "merkle_branch": []
    },
    "ttl_ms": 600000,
    "verifier_key_digest": null,
    "lazy_cert": false
  }
})";
}

TEST_F(OfflineFlow, FixtureIsTheDocumentedOfflineRequest) {
  EXPECT_EQ(fixture_run_.exit_status, 0);
  EXPECT_EQ(fixture_run_.out, fixture_ + "\n");
  EXPECT_EQ(slurp(fixture_), expected_fixture_text());
  // A second run must give the same bytes, so nothing in the fixture may come from the clock or a
  // random source.
  const std::string again = dir_ + "/again.json";
  EXPECT_EQ(run({"fixture", again}).exit_status, 0);
  EXPECT_EQ(slurp(again), slurp(fixture_));

  const std::string text = slurp(fixture_);
  const auto j = nlohmann::ordered_json::parse(text);
  // The target: 25 zero bytes, f0 ff ff 3f, 3 zero bytes.
  EXPECT_EQ(j["merge"]["aux_target"], std::string(50, '0') + "f0ffff3f" + std::string(6, '0'));
  const std::string coinbase = j["merge"]["aux_inclusion"]["coinbase_tx"];
  EXPECT_EQ(coinbase.size(), 2u * 115);
  // The header's merkle root (wire order) is the double SHA-256 of the coinbase.
  const auto tx = *platform::hex_decode(coinbase);
  // In the header the root follows 4 bytes of version and 32 bytes of previous hash, so it starts
  // at byte 36, which is hex digit 72, and takes 64 digits. The merkle branch is empty, so the
  // coinbase's own hash is the root, with no byte reversal.
  const auto digest = aipow::double_sha256(tx);
  EXPECT_EQ(std::string(j["header_hex"]).substr(72, 64), platform::hex_encode(digest));
  // The uncompleted fixture passes although its jackpot_hash is still all zeros: preflight does
  // not replay the matrices to check it.
  EXPECT_EQ(run({"preflight", fixture_}).exit_status, 0);
}

// Completion replaces both zero seeds, the offsets and the jackpot hash, and leaves the hi seed
// alone. The winner lies on the 8 x 16 tile grid: 64 is 8 * 8 and 192 is 12 * 16.
TEST_F(OfflineFlow, CompletionFindsATileAlignedWinner) {
  ASSERT_EQ(complete_run_.exit_status, 0) << complete_run_.err;
  EXPECT_EQ(complete_run_.out, std::string(completed_jackpot) + "\n");
  const ProveRequest r = completed_request();
  EXPECT_EQ(r.jackpot_hash + "\n", complete_run_.out);
  EXPECT_EQ(r.matrix_seeds.a, "000000000000002a");
  EXPECT_EQ(r.matrix_seeds.b, "000000000000002b");
  EXPECT_EQ(r.matrix_seeds.hi, "a5a5a5a5a5a5a5a5");
  EXPECT_EQ(r.a_offset, 64u);
  EXPECT_EQ(r.b_offset, 192u);
  // matrix_bytes is (m + n) * k = (128 + 256) * 8192 = 3145728. rfind with position 0 can match
  // only at the start, so this is a prefix test.
  EXPECT_EQ(run({"preflight", completed_}).out.rfind("{\"matrix_bytes\":3145728,", 0), 0u);
}

// The output path is three levels deep and none of them exists, so inspect has to create the
// parents as well. Progress goes to stderr and stdout stays empty.
TEST_F(OfflineFlow, InspectWritesTheReport) {
  const std::string out = dir_ + "/deep/er/out";
  const auto r = run({"inspect", completed_, out});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // regex_match must cover the whole text, so an extra or missing progress line fails. Only the
  // timings are left open, and they need exactly three decimals.
  EXPECT_TRUE(std::regex_match(r.err, std::regex("validated context: 128x256x8192, trace=131072 rows\n"
                                                 "matrix replay complete in [0-9]+\\.[0-9]{3}s\n"
                                                 "winning transcript verified in [0-9]+\\.[0-9]{3}s\n")))
      << r.err;
  const std::string report = slurp(out + "/inspection.json");
  // The hashes and the trace height are fixed by the request; elapsed_ms and peak_rss_kib depend
  // on the machine and are matched as plain digits. The report ends at the brace, without a
  // newline.
  EXPECT_TRUE(std::regex_match(report, std::regex("\\{\n"
                                                  "  \"elapsed_ms\": [0-9]+,\n"
                                                  "  \"hash_a\": \"da061a04a6c323d42c533fc29c948c03ffe9f02f16a79e79fe5c5491734a57c8\",\n"
                                                  "  \"hash_b\": \"e7ad361e01c5ee723e0d4ea8546f7a7f3816d14b75aad2178420ab3363374433\",\n"
                                                  "  \"jackpot_hash\": \"6165e7c42f24bf198f520d8a5e28e230c741888828d4507d4ac5af7e6c39ce01\",\n"
                                                  "  \"peak_rss_kib\": [0-9]+,\n"
                                                  "  \"trace_height\": 131072\n"
                                                  "\\}")))
      << report;
  const auto j = nlohmann::json::parse(report);
  EXPECT_EQ(j["jackpot_hash"], completed_request().jackpot_hash);
  EXPECT_GT(j["peak_rss_kib"].get<std::uint64_t>(), 0u);
}

TEST_F(OfflineFlow, ResultsDoNotDependOnTheWorkerCount) {
  const auto one = run({"inspect", completed_, dir_ + "/one"}, {"PROVER_THREADS=1"});
  const auto many = run({"inspect", completed_, dir_ + "/many"}, {"PROVER_THREADS=8"});
  ASSERT_EQ(one.exit_status, 0) << one.err;
  ASSERT_EQ(many.exit_status, 0) << many.err;
  const auto a = nlohmann::json::parse(slurp(dir_ + "/one/inspection.json"));
  const auto b = nlohmann::json::parse(slurp(dir_ + "/many/inspection.json"));
  // elapsed_ms and peak_rss_kib are left out because they differ between runs even with equal
  // thread counts.
  for (const char* key : {"hash_a", "hash_b", "jackpot_hash", "trace_height"}) EXPECT_EQ(a[key], b[key]) << key;

  const std::string single = dir_ + "/single.json";
  std::filesystem::copy_file(fixture_, single);
  // Completion starts again from the uncompleted fixture. Equal output and equal file bytes show
  // that one worker picks the same tile as the suite's run, not just some other winning tile.
  const auto completed_once = run({"complete-fixture", single}, {"PROVER_THREADS=1"});
  EXPECT_EQ(completed_once.out, complete_run_.out);
  EXPECT_EQ(slurp(single), slurp(completed_));
}

TEST_F(OfflineFlow, InspectRefusesMutatedRequests) {
  const ProveRequest good = completed_request();
  // The jackpot hash that the tile at (0, 0) really has: a genuine attempt that does not win.
  const auto ctx = *validate_request_context(good);
  const auto matrices = *replay_request_matrices(good);
  std::uint32_t loser_row = 0, loser_col = 0;
  aipow::Bytes32 loser_hash{};
  // Walks the 16 * 16 = 256 aligned tiles, rows in steps of 8 and columns in steps of 16. The
  // break leaves only the column loop; the outer loop stops because loser_hash is no longer zero,
  // which makes the zero value the mark for nothing found yet.
  for (std::uint32_t r = 0; r < 128 && loser_hash == aipow::Bytes32{}; r += 8)
    for (std::uint32_t c = 0; c < 256; c += 16) {
      // Deriving an attempt succeeds on any aligned tile whether it wins or not, so a failure here
      // is an error and not a loser. The target is judged separately below.
      auto attempt = aipow::derive_attempt(ctx.header, ctx.config, ctx.matmul_params, r, c, matrices.a(), matrices.b(),
                                           ctx.quorvanta_target, pattern_limit, ctx.aux);
      ASSERT_TRUE(attempt);
      if (!aipow::check_quorvanta_target(attempt->proof_params, ctx.quorvanta_target)) {
        loser_row = r, loser_col = c, loser_hash = attempt->ticket.jackpot_hash;
        break;
      }
    }
  // Without a losing tile the third case below would have nothing to submit, so stop here.
  ASSERT_NE(loser_hash, aipow::Bytes32{});

  // The aux commitment is checked with the request context, before the matrices are built, so that
  // case must fail without a replay line; the others need the replayed transcript. In the last
  // case 64 + 3 = 67 is no multiple of the 8-row tile.
  struct Case {
    const char* name;
    std::function<void(ProveRequest&)> edit;
    std::string error;
    bool replayed;  // the failure comes after the replay line
  } cases[] = {
      {"jackpot hash differs", [](auto& r) { r.jackpot_hash[0] = r.jackpot_hash[0] == '0' ? '1' : '0'; },
       "GPU jackpot differs from pinned prover transcript", true},
      {"aux commitment differs", [](auto& r) { r.merge.aux_commitment[5] = r.merge.aux_commitment[5] == 'a' ? 'b' : 'a'; },
       "aux bytes do not bind advertised commitment", false},
      {"offset of a genuine attempt that does not win",
       [&](auto& r) {
         // Offsets and hash change together, so the request agrees with its own transcript and
         // only the target rule is left to refuse it.
         r.a_offset = loser_row, r.b_offset = loser_col;
         r.jackpot_hash = platform::hex_encode(loser_hash);
       },
       "Glisk jackpot hash does not satisfy Quorvanta target", true},
      {"pattern offset not aligned", [](auto& r) { r.a_offset += 3; },
       "Glisk public proof params have an invalid row or column pattern offset", true},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProveRequest r = good;
    c.edit(r);
    // Each case gets its own output path, so the check that nothing was created cannot be confused
    // by an earlier case.
    const std::string out = dir_ + "/refused" + std::to_string(i++);
    const auto result = run({"inspect", write_request(r, "mutated.json"), out});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    // Takes the last line of stderr, since progress lines may come first. Searching from size - 2
    // skips the closing newline and finds the one before it; if there is none, npos + 1 wraps to 0
    // and the whole text is taken.
    const std::string last = result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1);
    EXPECT_EQ(last, "GSK/QUOR prover: " + c.error + "\n") << result.err;
    EXPECT_EQ(result.err.find("matrix replay complete in") != std::string::npos, c.replayed) << result.err;
    // A refused request must not leave even an empty output directory behind.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(OfflineFlow, CompletionIsOfflineOnly) {
  ProveRequest r = completed_request();
  // One trailing space is enough to make the job id differ from the offline one, so the id is
  // compared whole. The rest of the request stays valid.
  r.job_id += " ";
  const std::string path = write_request(r, "online.json");
  const std::string before = slurp(path);
  const auto result = run({"complete-fixture", path});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "GSK/QUOR prover: fixture completion is offline-only\n");
  // The refusal has to come before the file is rewritten.
  EXPECT_EQ(slurp(path), before);
}

TEST_F(OfflineFlow, SearchReportsFailuresOtherThanAMissedTarget) {
  // A target whose product with the work factor leaves 256 bits is an error of the search, not
  // 256 losing tiles.
  const ProveRequest r = completed_request();
  // ctx is a changeable copy: the search is given an altered target directly, without a request
  // that would have to pass validation with it.
  auto ctx = *validate_request_context(r);
  const auto matrices = *replay_request_matrices(r);
  // The target becomes 2^256 - 1, and the work factor here is 8 * 16 * 8192 = 2^20, so the very
  // first product no longer fits.
  ctx.quorvanta_target.fill(0xff);
  auto winner = search_fixture_winner(r, ctx, matrices);
  ASSERT_FALSE(winner);
  EXPECT_EQ(winner.error().line(), "difficulty representation: ThresholdOverflow");
  // With a target nothing meets, the search ends with no winner.
  ctx.quorvanta_target = {};
  // Byte 0 is the lowest, so the target is 1 and the effective target 2^20. A 256-bit hash would
  // need about 236 leading zero bits to meet it.
  ctx.quorvanta_target[0] = 1;
  EXPECT_EQ(search_fixture_winner(r, ctx, matrices).error().line(), "fixture contained no winning ticket");
}

}  // namespace
}  // namespace gq::cli
