// The command line and standard output as a user meets them through the real executable: a wrong
// command line is the usage error whatever the environment holds, and a command whose standard
// output cannot be written ends with one error line and exit 1, never with a silent success.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "cli/dispatch.h"
#include "cli/standard_output.h"
#include "prover_files.h"

namespace gq::cli {
namespace {

const std::string usage_line = std::string(error_prefix) + usage_message + "\n";

TEST(CommandLine, TheUsageErrorComesBeforeTheEnvironment) {
  struct Case {
    std::vector<std::string> env;
    std::initializer_list<std::string> args;
    std::string err;
  } const cases[] = {
      {{"PROVER_THREADS=abc"}, {"nosuch"}, usage_line},
      {{"PROVER_THREADS=abc"}, {}, usage_line},
      {{"PROVER_LOG=loud"}, {"prove", "request.json"}, usage_line},
      {{"PROVER_PROFILE=x"}, {"preflight", "request.json", "out"}, usage_line},
      {{"PROVER_THREADS=0", "PROVER_LOG=loud", "PROVER_PROFILE=x"}, {"Prove", "a", "b"}, usage_line},
      // An operand that is no UTF-8 text is a fault of the command line too.
      {{"PROVER_THREADS=abc"},
       {"preflight", "bad\xff.json"},
       "GSK/QUOR prover: command-line argument 2 is not valid UTF-8\n"},
      // A right command line meets the environment's error.
      {{"PROVER_THREADS=abc"},
       {"preflight", "request.json"},
       "GSK/QUOR prover: invalid PROVER_THREADS value \"abc\": expected a positive integer of at most "
       "4096\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.env) + testing::PrintToString(std::vector<std::string>(c.args)));
    const auto r = test::run_prover(c.args, c.env);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CommandLine, WordsAndOperands) {
  const auto revision = parse_command_line({"prover", "--revision", "bad\xff", "more"});
  ASSERT_TRUE(revision.has_value());
  EXPECT_EQ(revision->word, CommandWord::Revision);
  EXPECT_TRUE(revision->operands.empty());
  const auto prove = parse_command_line({"prover", "prove", "r.json", "out"});
  ASSERT_TRUE(prove.has_value());
  EXPECT_EQ(prove->word, CommandWord::Prove);
  EXPECT_EQ(prove->operands, (std::vector<std::string>{"r.json", "out"}));
  const auto fixture = parse_command_line({"prover", "complete-fixture", "f.json"});
  ASSERT_TRUE(fixture.has_value());
  EXPECT_EQ(fixture->word, CommandWord::CompleteFixture);
  EXPECT_EQ(fixture->operands, std::vector<std::string>{"f.json"});
}

// Runs the prover with `args` through the shell, its standard output redirected by `redirect`.
test::ProcessResult run_redirected(const std::string& redirect, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect, test::prover_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_process(argv);
}

TEST(StandardOutput, AnOutputThatCannotBeWrittenIsOneErrorLine) {
  char templ[] = "/tmp/gq_stdout_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  const std::string request = dir + "/request.json";
  ASSERT_EQ(test::run_prover({"fixture", request}).exit_status, 0);

  // A pipe whose reader has gone: the prover inherits the write end (the descriptor is not
  // closed on exec) and its first write fails.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);
  struct Sink {
    const char* name;
    std::string redirect;
    std::string error;
  } const sinks[] = {
      {"a full disk", ">/dev/full", "No space left on device (os error 28)"},
      {"a closed pipe", ">&" + std::to_string(pipe_fds[1]), "Broken pipe (os error 32)"},
  };
  const std::string completed = dir + "/completed.json";
  const std::vector<std::vector<std::string>> commands = {
      {"--revision"},
      {"--revision", "extra"},
      {"preflight", request},
      {"fixture", dir + "/written.json"},
      {"complete-fixture", completed},
  };
  for (const Sink& sink : sinks) {
    for (const auto& args : commands) {
      SCOPED_TRACE(std::string(sink.name) + " " + testing::PrintToString(args));
      std::filesystem::copy_file(request, completed, std::filesystem::copy_options::overwrite_existing);
      const auto r = run_redirected(sink.redirect, args);
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.err, "GSK/QUOR prover: cannot write standard output: " + sink.error + "\n");
    }
  }
  close(pipe_fds[1]);
  // The same commands into a file succeed and write their line.
  const auto ok = run_redirected(">" + dir + "/out.txt", {"--revision"});
  EXPECT_EQ(ok.exit_status, 0);
  EXPECT_EQ(test::slurp(dir + "/out.txt"), std::string(prover_revision_text) + "\n");
  std::filesystem::remove_all(dir);
}

TEST(StandardOutput, WriteOutputFlushesAndReportsTheFailure) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  const auto refused = write_output(full, "a line that does not fit\n");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().line(), "cannot write standard output: No space left on device (os error 28)");
  std::fclose(full);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(write_output(file, "one line\n").has_value());
  // Flushed: the bytes are in the file before the stream is closed.
  const int fd = fileno(file);
  char buf[16] = {};
  EXPECT_EQ(pread(fd, buf, sizeof buf, 0), 9);
  EXPECT_EQ(std::string(buf), "one line\n");
  std::fclose(file);
}

}  // namespace
}  // namespace gq::cli
