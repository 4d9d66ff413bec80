// `preflight REQUEST` through the real executable: the summary of a valid request, and one
// mutated request per validation rule with its exact error line and exit status 1.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "aipow/targets.h"
#include "cli/request_context.h"
#include "platform/files.h"
#include "request_builder.h"
#include "prover_binary.h"
#include "support/process.h"

namespace gq::cli {
namespace {

using test::build_request;
using test::hex;
using test::RequestSpec;

// Each test gets a directory of its own, made in SetUp and removed with everything in it in
// TearDown, so files of the same name in different tests never meet.
class PreflightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/gq_preflight_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // With the default name each call overwrites the previous request, which suits the loops below
  // that run one case at a time. EXPECT is used because gtest's ASSERT macros return without a
  // value and so cannot stand in a function that returns a string.
  std::string write(const std::string& text, const std::string& name = "request.json") {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(platform::write_file(path, std::string_view(text)));
    return path;
  }
  test::ProcessResult preflight(const std::string& path) { return test::run_process({test::prover_binary(), "preflight", path}); }
  // Writes the text to request.json and runs the executable on it, so the cases also cover reading
  // the file.
  test::ProcessResult preflight_text(const std::string& text) { return preflight(write(text)); }

  std::string dir_;
};

// The exact stdout: compact JSON with its keys in alphabetical order and one newline. Tests
// compare the whole text, so a new key or another order fails them.
std::string summary(std::uint64_t matrix_bytes, std::uint64_t trace_height) {
  return "{\"matrix_bytes\":" + std::to_string(matrix_bytes) + ",\"prover_revision\":\"" + prover_revision_text +
         "\",\"trace_height\":" + std::to_string(trace_height) + "}\n";
}

TEST_F(PreflightTest, ValidRequestsPrintTheSummary) {
  // Trace height of the offline shape (m 128, n 256, k 8192, rank 128, 8 x 16 tile): openings of
  // A (1091 compressions) and B (2179), 16384 product rows, 24577 input rows and 91 more give
  // 67212 rows, rounded up to 131072.
  struct Case {
    // spec names only the fields that differ from the offline shape. matrix_bytes is (m + n) * k:
    // (128 + 256) * 8192 = 3,145,728 for the first case and (4096 + 4096) * 2048 = 16,777,216 for
    // the second.
    const char* name;
    RequestSpec spec;
    std::uint64_t matrix_bytes, trace_height;
  } cases[] = {
      {"offline shape", RequestSpec{}, 3'145'728, 131'072},
      {"4096 x 4096 by 2048", RequestSpec{.m = 4096, .n = 4096, .k = 2048}, 16'777'216, 32'768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = preflight_text(request_to_json_pretty(build_request(c.spec)));
    // A valid request must leave stderr empty, without even a progress line.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, summary(c.matrix_bytes, c.trace_height));
  }
}

TEST_F(PreflightTest, ArrayFormAndUpperCaseHexReadLikeTheCanonicalForm) {
  ProveRequest upper = build_request();
  // The commitment is raised to upper case too, so it must be compared as bytes and not as text.
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (auto* s : {&upper.header_hex, &upper.config_hex, &upper.merge.aux_bytes, &upper.merge.aux_commitment})
    for (auto& ch : *s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(preflight_text(request_to_json(upper)).out, summary(3'145'728, 131'072));

  // The whole request as an array of its 14 values, the merge part as an array too.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(request_to_json(build_request()));
  // In the array form a value is known only by its position. ordered_json keeps the fields in the
  // order they were written; plain json would sort the keys and put the values in the wrong
  // places.
  nlohmann::ordered_json merge = nlohmann::ordered_json::array();
  for (auto& [key, value] : j["merge"].items()) merge.push_back(value);
  j["merge"] = merge;
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (auto& [key, value] : j.items()) array.push_back(value);
  EXPECT_EQ(preflight_text(array.dump()).out, summary(3'145'728, 131'072));
}

// One broken rule: mutate edits a freshly built valid request, and error is the expected message
// without the program's prefix.
struct Mutation {
  const char* name;
  std::function<void(ProveRequest&)> mutate;
  std::string error;
};

// Requires exit status 1, empty stdout and exactly one error line on stderr. The runner comes in
// as a function because preflight_text is a protected member: a free function cannot call it, but
// a lambda inside the test can.
void expect_rejected(PreflightTest& t, const ProveRequest& request, const std::string& error,
                     const std::function<test::ProcessResult(const std::string&)>& run) {
  const auto r = run(request_to_json_pretty(request));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "GSK/QUOR prover: " + error + "\n");
  (void)t;
}

// These rules are applied before the request's parts are checked against each other. With two
// faults the earlier rule wins, so a mutation must break nothing that is checked before its own
// rule.
TEST_F(PreflightTest, EachRequestRuleRejectsWithItsMessage) {
  // Replaces a digit without changing the length, so the length rule passes and the digit check is
  // reached. The position in the message counts characters, not bytes.
  const auto g_at_10 = [](std::string& s) { s[10] = 'g'; };
  // Several rows sit right at a limit. "0x00000000000000" has 16 characters, so it passes the
  // length rule and fails on the x. 2050 digits are 1025 bytes and 8194 are 4097. For the 8 GiB
  // row, m + n is 2^21, and 2^21 * 4097 is 2^33 plus 2^21 bytes. An offset equal to m or n is
  // already outside, since offsets count from 0.
  const Mutation cases[] = {
      {"schema 2", [](auto& r) { r.schema = 2; }, "prover revision/schema mismatch"},
      {"revision in upper case",
       [](auto& r) {
         for (auto& c : r.prover_revision) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         // A revision made only of digits is not changed by toupper. Altering its first character
         // then keeps the case a real mismatch.
         if (r.prover_revision == prover_revision_text) r.prover_revision[0] = 'x';
       },
       "prover revision/schema mismatch"},
      {"header of 150 digits", [](auto& r) { r.header_hex.resize(150); }, "expected 76 bytes of hex"},
      {"header with a g", [&](auto& r) { g_at_10(r.header_hex); }, "invalid hex: Invalid character 'g' at position 10"},
      {"two faults report the earlier", [](auto& r) { r.header_hex.resize(150), r.merge.chain = "x"; },
       "expected 76 bytes of hex"},
      {"config of 102 digits", [](auto& r) { r.config_hex.resize(102); }, "expected 52 bytes of hex"},
      {"jackpot hash of 66 digits", [](auto& r) { r.jackpot_hash += "00"; }, "expected 32 bytes of hex"},
      {"seed of 17 characters", [](auto& r) { r.matrix_seeds.b += "0"; }, "matrix seed must be 16 hex digits"},
      {"seed with 0x", [](auto& r) { r.matrix_seeds.a = "0x00000000000000"; },
       "invalid matrix seed: invalid digit found in string"},
      {"chain with capital", [](auto& r) { r.merge.chain = "Quorvanta"; }, "unsupported auxiliary chain"},
      {"pow_len 32", [](auto& r) { r.merge.pow_len = 32; }, "unsupported QUOR pow_len"},
      {"aux commitment short", [](auto& r) { r.merge.aux_commitment.pop_back(); }, "expected 32 bytes of hex"},
      {"block commitment of 66 digits", [](auto& r) { r.merge.quor_block_commitment += "42"; },
       "expected 32 bytes of hex"},
      {"aux target with a g", [&](auto& r) { g_at_10(r.merge.aux_target); },
       "invalid hex: Invalid character 'g' at position 10"},
      {"zero target", [](auto& r) { r.merge.aux_target = std::string(64, '0'); }, "zero auxiliary target"},
      {"jackpot domain without consensus target",
       [](auto& r) { r.merge.aux_target_domain = TargetDomain::Jackpot; },
       "jackpot-domain aux_target also requires consensus_target"},
      {"aux bytes of 2050 digits", [](auto& r) { r.merge.aux_bytes = std::string(2050, 'a'); }, "invalid aux_bytes size"},
      {"empty aux bytes", [](auto& r) { r.merge.aux_bytes.clear(); }, "invalid aux_bytes size"},
      {"aux bytes of 3 digits", [](auto& r) { r.merge.aux_bytes = "abc"; },
       "invalid aux_bytes hex: Odd number of digits"},
      {"coinbase of 8194 digits", [](auto& r) { r.merge.aux_inclusion.coinbase_tx = std::string(8194, '0'); },
       "invalid coinbase size"},
      {"coinbase of 3 digits", [](auto& r) { r.merge.aux_inclusion.coinbase_tx = "abc"; },
       "invalid coinbase hex: Odd number of digits"},
      {"merkle branch with one sibling", [](auto& r) { r.merge.aux_inclusion.merkle_branch = {""}; },
       "only coinbase-only merge templates are supported"},
      {"expired", [](auto& r) { r.merge.ttl_ms = 0; }, "expired auxiliary candidate"},
      {"empty verifier digest", [](auto& r) { r.merge.verifier_key_digest = ""; }, "invalid verifier digest size"},
      {"verifier digest with z", [](auto& r) { r.merge.verifier_key_digest = "zz"; },
       "invalid verifier digest hex: Invalid character 'z' at position 0"},
      {"size overflow before zero rank",
       [](auto& r) { r.m = r.n = r.k = 0xffffffffu, r.rank = 0; }, "matrix size overflow"},
      {"zero m", [](auto& r) { r.m = 0; }, "zero matrix dimension"},
      {"zero rank", [](auto& r) { r.rank = 0; }, "zero matrix dimension"},
      {"8 GiB plus one row", [](auto& r) { r.m = (1u << 20) + 1, r.n = (1u << 20) - 1, r.k = 4097; },
       "matrix snapshot exceeds 8 GiB limit"},
      {"a_offset equal to m", [](auto& r) { r.a_offset = r.m; }, "tile outside matrix"},
      {"b_offset equal to n", [](auto& r) { r.b_offset = r.n; }, "tile outside matrix"},
  };
  for (const Mutation& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a new valid request each time, so a mutation cannot carry over into the next
    // case.
    ProveRequest r = build_request();
    c.mutate(r);
    expect_rejected(*this, r, c.error, [&](const std::string& text) { return preflight_text(text); });
  }
}

// The size limit is inclusive. The request still fails, but with the message of a later rule, and
// that is the proof that the size rule let it through.
TEST_F(PreflightTest, ExactlyEightGiBPassesTheSizeRule) {
  ProveRequest r = build_request();
  r.m = 1u << 20;
  r.n = 1u << 20;
  r.k = 4096;  // (m + n) * k = 2^33; the context then refuses the drifted dimension
  const auto out = preflight_text(request_to_json(r));
  EXPECT_EQ(out.err, "GSK/QUOR prover: config dimension drift\n");
}

// Dereferences the encoder's result without a check, so it may be given only configs that encode.
std::string config_hex_of(const aipow::MiningConfig& c) { return hex(*c.encode()); }

// These requests satisfy the field rules above and fail once the header, config, coinbase and
// merge data are compared. A mutation that changes k, rank or the tile therefore has to keep the
// config in step, unless the drift itself is what it tests.
TEST_F(PreflightTest, EachContextRuleRejectsWithItsMessage) {
  const aipow::Bytes32 commitment = *test::sample_aux().commitment();
  // The two offset rows pass the plain "tile outside matrix" rule, because 124 < 128 and 250 <
  // 256. What fails is the tile's far edge: 124 + 7 = 131 with 8 rows, and 250 + 15 = 265 with 16
  // columns. In the overflow row, 80 in the last byte makes the target 2^255, which the work
  // factor 2^20 pushes past 256 bits.
  const Mutation cases[] = {
      {"experts announced",
       [](auto& r) {
         // The arguments are k, rank, then the tile's rows and columns. They match the default
         // request, so only the trailer set on the next line is at fault.
         auto c = test::dense_config(8192, 128, 8, 16);
         c.trailer[0] = 4;
         r.config_hex = config_hex_of(c);
       },
       "only dense AIP1 is supported"},
      {"config trailer with top_k and no experts",
       [](auto& r) {
         auto c = test::dense_config(8192, 128, 8, 16);
         r.config_hex = config_hex_of(c);
         // Changes the encoded digits directly; the two digits of byte n stand at 2n and 2n + 1,
         // so byte 22 is at 44 and 45.
         r.config_hex[44] = '0', r.config_hex[45] = '2';  // top_k = 2 at config byte 22
       },
       "Glisk mining config has top_k=2 with e==0 (a non-MoE job requires top_k==0)"},
      {"header too short to decode is refused earlier", [](auto& r) { r.header_hex.resize(150); },
       "expected 76 bytes of hex"},
      {"k differs from the config", [](auto& r) { r.k = 4096; }, "config dimension drift"},
      {"rank differs from the config", [](auto& r) { r.rank = 64; }, "config dimension drift"},
      {"rank below the envelope",
       [](auto& r) { r.rank = 16, r.k = 1024, r.config_hex = config_hex_of(test::dense_config(1024, 16, 8, 16)); },
       "Glisk public proof params violate the production parameter envelope"},
      {"row pattern above the limit of 64",
       [](auto& r) { r.config_hex = config_hex_of(test::dense_config(8192, 128, 128, 2)); },
       "Glisk periodic pattern list would exceed caller limit"},
      {"tile too small",
       [](auto& r) { r.config_hex = config_hex_of(test::dense_config(8192, 128, 2, 8)); },
       "Glisk public proof params violate the production parameter envelope"},
      {"pattern reaches past m",
       [](auto& r) { r.m = 4, r.config_hex = config_hex_of(test::dense_config(8192, 128, 8, 16)); },
       "Glisk public proof params place the row or column pattern outside the matrix"},
      {"aux bytes with a bad magic", [](auto& r) { r.merge.aux_bytes.replace(0, 2, "00"); },
       "Quorvanta aux bytes have bad magic: [0, 71, 65, 49]"},
      {"block commitment of another block", [](auto& r) { r.merge.quor_block_commitment = std::string(64, '4'); },
       "QUOR commitment mismatch"},
      {"block commitment with a bad digit", [&](auto& r) { r.merge.quor_block_commitment[3] = 'x'; },
       "invalid hex: Invalid character 'x' at position 3"},
      {"advertised aux commitment differs", [](auto& r) { r.merge.aux_commitment = std::string(64, 'a'); },
       "aux bytes do not bind advertised commitment"},
      {"commitment tag twice",
       [&](auto& r) {
         // The builder's coinbase already holds the tag once, and the tail adds it again, hence "2
         // times". The header's merkle root no longer fits this new coinbase either, so the
         // expected message also shows that the tags are counted before the root is compared.
         std::vector<std::uint8_t> tail(test::bytes_of(aipow::aux_commitment_tag));
         r.merge.aux_inclusion.coinbase_tx = hex(test::coinbase_tx(commitment, tail));
       },
       "Glisk aux commitment tag occurs 2 times in the coinbase script; exactly one is required so one Glisk PoW "
       "binds at most one Quorvanta commitment"},
      {"merkle root of another transaction",
       [](auto& r) { r.header_hex.replace(72, 2, r.header_hex[72] == '0' ? "11" : "00"); },
       "Glisk aux inclusion merkle branch does not match the Glisk header merkle root"},
      {"jackpot-domain target that is not the product",
       [](auto& r) {
         // Both targets are now the same T, while the jackpot domain expects aux_target to be T *
         // 2^20.
         r.merge.aux_target_domain = TargetDomain::Jackpot;
         r.merge.consensus_target = r.merge.aux_target;
       },
       "aux_target does not match consensus_target times this GPU's work factor"},
      {"effective target above 256 bits",
       [](auto& r) { r.merge.aux_target = std::string(62, '0') + "80"; }, "QUOR effective target overflows 256 bits"},
      {"row offset off the pattern grid", [](auto& r) { r.a_offset = 124; },
       "A strip schedule index 131 out of committed dimension 128"},
      {"column offset past n", [](auto& r) { r.b_offset = 250; },
       "B strip schedule index 265 out of committed dimension 256"},
  };
  for (const Mutation& c : cases) {
    SCOPED_TRACE(c.name);
    ProveRequest r = build_request();
    c.mutate(r);
    expect_rejected(*this, r, c.error, [&](const std::string& text) { return preflight_text(text); });
  }
}

// The counterpart of the mismatch case above: the same domain, but with the product worked out
// correctly.
TEST_F(PreflightTest, JackpotDomainWithTheExactProductPasses) {
  // consensus target T and aux_target = T * (8 * 16 * 8192), written little-endian.
  RequestSpec spec;
  ProveRequest r = build_request(spec);
  // The factor is tile rows * tile columns * k = 2^20. k = 8192 is a multiple of rank 128, so
  // nothing is rounded off. The checked multiplication fails on overflow, which is why the result
  // is asserted before it is used.
  const auto product = aipow::u256_mul_u128_checked(spec.target, 8 * 16 * 8192);
  ASSERT_TRUE(product);
  r.merge.aux_target_domain = TargetDomain::Jackpot;
  r.merge.consensus_target = hex(spec.target);
  r.merge.aux_target = hex(*product);
  EXPECT_EQ(preflight_text(request_to_json(r)).out, summary(3'145'728, 131'072));
}

// Missing files and directories are reported with the system's own text and error number.
TEST_F(PreflightTest, FileProblemsAreReportedNotCrashed) {
  EXPECT_EQ(preflight(dir_ + "/missing.json").err,
            "GSK/QUOR prover: No such file or directory (os error 2)\n");
  // On Linux a directory can be opened for reading and the error comes only from the read, so this
  // covers a failure after a successful open.
  EXPECT_EQ(preflight(dir_).err, "GSK/QUOR prover: Is a directory (os error 21)\n");

  // 65,536 bytes are read; 65,537 are too many whatever they hold.
  std::string fits = request_to_json(build_request());
  // Spaces after the closing brace are legal JSON, so padding brings the file to exactly the limit
  // without changing the request.
  fits.append(max_request_bytes - fits.size(), ' ');
  EXPECT_EQ(preflight_text(fits).exit_status, 0);
  // One more space leaves the JSON valid, so only the size can be the reason for the refusal.
  EXPECT_EQ(preflight_text(fits + " ").err, "GSK/QUOR prover: request too large\n");
  // This text is malformed as well as too long. The size message shows that the length is judged
  // before any parsing.
  EXPECT_EQ(preflight_text(std::string(1'000'000, '{')).err, "GSK/QUOR prover: request too large\n");
}

// A FIFO has no size to look up beforehand, so the limit has to be enforced while reading. A
// reader that waited for the end of the input would never return.
TEST_F(PreflightTest, EndlessFifoStopsOneBytePastTheLimit) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A writer that never stops; it ends on SIGPIPE once the reader has closed the pipe.
  pid_t writer = 0;
  // exec replaces the shell with yes, so the spawned process id is the writer itself and waitpid
  // below waits for the right process. The shell's open of the FIFO blocks until the prover opens
  // the other end.
  const std::string script = "exec yes '{' > '" + fifo + "'";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  // posix_spawn returns at once, which is needed here: the writer and the prover have to run at
  // the same time, as each waits for the other at the FIFO.
  ASSERT_EQ(posix_spawn(&writer, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  const auto r = preflight(fifo);
  int status = 0;
  // Collects the ended writer so that it does not stay behind as a zombie.
  waitpid(writer, &status, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "GSK/QUOR prover: request too large\n");
}

// No exact messages here, only the form of the answer: exit status 1, empty stdout and one short
// printable line, whatever bytes came in.
TEST_F(PreflightTest, MalformedInputIsAnErrorLineNeverACrash) {
  const std::string valid = request_to_json(build_request());
  // The cases cover empty, cut-off and trailing input, deep nesting, numbers out of range, raw
  // bytes and a byte order mark. The raw-byte string needs its explicit length of 6, because it
  // begins with a zero byte that would otherwise end it at once.
  const std::string cases[] = {
      "",
      valid.substr(0, valid.size() / 2),
      valid + "}",
      std::string(200, '[') + std::string(200, ']'),
      "{\"schema\":1e999999}",
      "{\"schema\":123456789012345678901234567890}",
      std::string("\x00\xff\xfe{\x80\"", 6),
      "\xEF\xBB\xBF" + valid,
      // Values the error line quotes: a target domain with a line break and a terminal escape, a
      // number of 60,000 digits, a long string where an object belongs.
      [&] {
        // The search text includes both quotes, 11 characters in all, so it finds the domain's
        // value and not the key "consensus_target". The doubled backslashes put JSON escapes into
        // the file, and the parser turns them into a real line break and a real escape character.
        std::string t = valid;
        return t.replace(t.find("\"consensus\""), 11, "\"a\\nb\\u001b[2J\"");
      }(),
      [&] {
        // The text "m":128 is 7 characters long and is replaced as a whole, key included.
        std::string t = valid;
        return t.replace(t.find("\"m\":128"), 7, "\"m\":" + std::string(60000, '9'));
      }(),
      "{\"schema\":1,\"merge\":\"" + std::string(60000, 'x') + "\"}",
  };
  for (const std::string& text : cases) {
    // Only the first 40 characters go into the trace, since some of these texts are over 60,000
    // long.
    SCOPED_TRACE(text.substr(0, 40));
    const auto r = preflight_text(text);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("GSK/QUOR prover: ", 0), 0u) << r.err;
    // One newline in total, and the next check puts it at the end, so quoted input cannot split
    // the message into two lines.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    // Long values must be shortened when they are quoted; otherwise the 60,000-digit number would
    // fill the terminal.
    EXPECT_LE(r.err.size(), 300u) << r.err;
    // Checks everything before the final newline for printable ASCII, so a control character from
    // the request must not reach the terminal raw. Writing i + 1 < size avoids the wrap-around
    // that size - 1 would have on an empty string. Bytes from 0x80 up fail whether char is signed
    // or not.
    for (std::size_t i = 0; i + 1 < r.err.size(); ++i)
      ASSERT_TRUE(r.err[i] >= 0x20 && r.err[i] < 0x7f) << r.err;
  }
}

}  // namespace
}  // namespace gq::cli
