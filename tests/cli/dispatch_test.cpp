// The command line as a user sees it: the real executable, its exit status and the exact bytes
// on standard output and standard error.
#include <gtest/gtest.h>

#include <regex>

#include "cli/dispatch.h"
#include "prover_binary.h"
#include "support/process.h"

namespace gq::cli {
namespace {

using test::run_process;

// Spelled out here instead of built from usage_message, so a change to the text in the header
// fails this test. It names neither fixture nor complete-fixture, although both are accepted as
// command words.
const std::string expected_usage =
    "GSK/QUOR prover: usage: brovantel-gsk-quor-prover --revision | preflight REQUEST | inspect REQUEST "
    "OUTDIR | prove REQUEST OUTDIR\n";

// Puts the binary's path at index 0, so the first of `args` is command-line argument 1.
std::vector<std::string> command(std::initializer_list<std::string> args) {
  std::vector<std::string> v{test::prover_binary()};
  v.insert(v.end(), args);
  return v;
}

TEST(Dispatch, WrongCommandLinesGiveTheUsageLine) {
  // Too many operands are as wrong as too few, command words are matched by exact case and dashes,
  // and an empty word is no better than a missing one.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"prove"},
      {"prove", "req.json"},
      {"prove", "a", "b", "c"},
      {"preflight"},
      {"preflight", "req.json", "out"},
      {"inspect", "req.json"},
      {"inspect", "a", "b", "c"},
      {"fixture"},
      {"fixture", "a", "b"},
      {"complete-fixture"},
      {"complete-fixture", "a", "b"},
      {"Prove", "a", "b"},
      {"PROVE", "a", "b"},
      {"--REVISION"},
      {"-revision"},
      {"revision"},
      {"help"},
      {""},
  };
  for (const auto& args : cases) {
    // Built by hand because command() takes an initializer_list, which a vector cannot be turned
    // into.
    std::vector<std::string> argv{test::prover_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    const auto r = run_process(argv);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expected_usage);
  }
}

TEST(Dispatch, RevisionPrintsFortyHexDigitsWhateverFollowsAndWhateverTheEnvironmentHolds) {
  const std::vector<std::string> environments[] = {
      {},
      {"PROVER_THREADS=0", "PROVER_LOG=loud", "PROVER_PROFILE=x\ry"},
      {"PROVER_THREADS=many"},
  };
  for (const auto& env : environments) {
    for (const auto& argv : {command({"--revision"}), command({"--revision", "extra", "args"}),
                             command({"--revision", "bad\xff"})}) {
      SCOPED_TRACE(testing::PrintToString(env) + testing::PrintToString(argv));
      const auto r = run_process(argv, env);
      EXPECT_EQ(r.exit_status, 0);
      // regex_match has to cover the whole output, so a second line or an uppercase digit fails.
      // The comparison below would still pass if the built-in text itself were malformed.
      EXPECT_TRUE(std::regex_match(r.out, std::regex("[0-9a-f]{40}\n"))) << r.out;
      EXPECT_EQ(r.out, std::string(prover_revision_text) + "\n");
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(Dispatch, InvalidEnvironmentIsOneErrorLine) {
  struct Case {
    const char* env;
    const char* needle;
  } cases[] = {
      {"PROVER_THREADS=0", "GSK/QUOR prover: invalid PROVER_THREADS value \"0\""},
      {"PROVER_THREADS=many", "GSK/QUOR prover: invalid PROVER_THREADS value \"many\""},
      {"PROVER_LOG=loud", "GSK/QUOR prover: invalid PROVER_LOG value \"loud\""},
      {"PROVER_LOG=a\nb\x1b[2J", "GSK/QUOR prover: invalid PROVER_LOG value \"a\\x0ab\\x1b[2J\": expected"},
      {"PROVER_PROFILE=x\ry", "GSK/QUOR prover: invalid PROVER_PROFILE value \"x\\x0dy\": expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    // The request does not exist, yet the environment's error is the one expected, so the
    // variables must be checked before the request is opened.
    const auto r = run_process(command({"preflight", "/nonexistent/request.json"}), {c.env});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    // rfind from position 0 can match only at the start, which makes this a prefix test; the rest
    // of the message is left open.
    EXPECT_EQ(r.err.rfind(c.needle, 0), 0u) << r.err;
    // A raw newline echoed from the PROVER_LOG value a\nb would make this count 2.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
  EXPECT_EQ(run_process(command({"fixture", "/dev/null"}), {"PROVER_THREADS=3", "PROVER_LOG=info"}).exit_status, 0);
}

TEST(Dispatch, NonUtf8ArgumentIsRefused) {
  // The count starts after the binary: preflight is argument 1, the bad path argument 2. After
  // --revision the same byte is accepted.
  const auto r = run_process(command({"preflight", "bad\xff.json"}));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "GSK/QUOR prover: command-line argument 2 is not valid UTF-8\n");
}

TEST(Dispatch, ErrorLineJoinsTheCauseChain) {
  // The context added last is printed first, the root cause at the end.
  const platform::Error e = platform::Error("Odd number of digits").context("invalid coinbase hex");
  EXPECT_EQ(error_line(e), "GSK/QUOR prover: invalid coinbase hex: Odd number of digits");
}

// The last guard: a message that slipped through unescaped still prints as one line, while fixed
// messages written with non-ASCII characters print unchanged.
TEST(Dispatch, ErrorLineIsOnePrintableLine) {
  EXPECT_EQ(error_line(platform::Error("b\r\x1b[2J").context("a\n")),
            "GSK/QUOR prover: a\\x0a: b\\x0d\\x1b[2J");
  // The literal is split after \xa7 because a hex escape takes in every hex digit that follows,
  // and the 4 of 4.8 would join it.
  const char* fixed =
      "k\xc2\xb7(h+w) must be <= 2^22 (Glisk \xc2\xa7"
      "4.8 universal trace bound \xe2\x80\x94 one-tile-one-STARK)";
  EXPECT_EQ(error_line(platform::Error(fixed)), std::string("GSK/QUOR prover: ") + fixed);
}

}  // namespace
}  // namespace gq::cli
