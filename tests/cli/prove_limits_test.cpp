// The real executable under the limits of a process other than memory (prove_memory_test.cpp):
// a process-count limit that lets fewer worker threads start than asked, or none (a pids cgroup
// of the test's own, which binds the superuser too); PROVER_THREADS above the processors of the
// affinity mask; an open-files limit too low to write the outputs. Each is told in one line
// before anything is proved, or the command runs as it would without it; standard error holds
// nothing else. A whole prove under such limits is in prove_flow_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cli/dispatch.h"
#include "limited_runs.h"
#include "platform/files.h"
#include "prover_files.h"

namespace gq::cli {
namespace {

class ProveLimits : public test::SmallestRequestSuite {};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The progress lines of the checks before the proof, which `inspect` writes too, as a pattern.
const std::string lines_before_proof =
    "validated context: 16x32x1024, trace=8192 rows\nmatrix replay complete in [0-9]+\\.[0-9]{3}s\n"
    "winning transcript verified in [0-9]+\\.[0-9]{3}s\n";
const std::string thread_refusal =
    "Resource temporarily unavailable (os error 11); the process-count limit (ulimit -u, pids cgroup) or the "
    "address-space limit allows no more threads";

std::string regex_escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([()\\.])"), R"(\$&)");
}

// A process that may have `tasks` threads in all (its main thread among them) runs `inspect`
// (its replay runs on the pool) with the workers that can start, says so at PROVER_LOG=warn, and
// refuses `prove` in one line when not one worker can start, unless one was asked for.
TEST_F(ProveLimits, WorkerThreadsThatCannotStartNeverAbort) {
  struct Case {
    const char* name;
    std::uint64_t tasks;
    const char* command;
    std::vector<std::string> env;
    int exit_status;
    std::string err;  // pattern
  } const cases[] = {
      {"not one thread",
       1,
       "prove",
       {"PROVER_THREADS=8"},
       1,
       regex_escaped(error_prefix + std::string("cannot start any worker thread: ") + thread_refusal +
                     " (PROVER_THREADS=1 needs none)\n")},
      {"not one thread, and one worker asked for",
       1,
       "inspect",
       {"PROVER_THREADS=1", "PROVER_LOG=warn"},
       0,
       lines_before_proof},
      {"three of seven threads",
       4,
       "inspect",
       {"PROVER_THREADS=8", "PROVER_LOG=warn"},
       0,
       " *[0-9]+\\.[0-9]{6}s WARN platform::pool: started 4 of 8 workers: cannot start another worker "
       "thread: " +
           regex_escaped(thread_refusal) + "\n" + lines_before_proof},
      {"three of seven threads, silent by default",
       4,
       "inspect",
       {"PROVER_THREADS=8", "PROVER_LOG"},
       0,
       lines_before_proof},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::PidsCgroup cgroup(c.tasks);
    if (!cgroup.error().empty()) GTEST_SKIP() << "no process-count limit can be set here: " << cgroup.error();
    const std::string out = dir_ + "/threads" + std::to_string(i++);
    std::vector<std::string> env = c.env;
    // The leak check at exit runs in a thread of its own, which the limit does not let start.
    if (sanitized) env.push_back("ASAN_OPTIONS=detect_leaks=0");
    const auto r = test::run_after(cgroup.enter_step(), {c.command, request_, out}, env);
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
    // A refused prove makes no OUTDIR; inspect writes its report.
    EXPECT_EQ(test::entries(out),
              c.exit_status == 0 ? std::vector<std::string>{"inspection.json"} : std::vector<std::string>{});
  }
}

// PROVER_THREADS above the processors the process may use starts that many workers (the pool's
// own tests count them) without a line of the pool library's on standard error.
TEST_F(ProveLimits, MoreWorkersThanProcessorsAddNothingToStandardError) {
  const test::NarrowedAffinity one_processor(1);
  ASSERT_EQ(one_processor.processors(), 1u);
  for (const char* threads : {"PROVER_THREADS=2", "PROVER_THREADS=64"}) {
    SCOPED_TRACE(threads);
    const auto r = test::run_prover({"inspect", request_, dir_ + "/many"}, {threads, "PROVER_LOG"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(lines_before_proof))) << r.err;
  }
}

// Too few descriptors to write the outputs (the standard three, OUTDIR's and one file's): `prove`
// stops right after the checks, before the proof, as for an OUTDIR that cannot be written.
TEST_F(ProveLimits, TooFewOpenFilesAreRefusedBeforeProving) {
  if (sanitized) GTEST_SKIP() << "the sanitizers' checks open descriptors of their own";
  const std::string out = dir_ + "/descriptors";
  test::keep_descriptors_from_children();
  const auto r = test::run_limited("-n", 4, {"prove", request_, out});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_match(
      r.err,
      std::regex(lines_before_proof + regex_escaped(error_prefix + platform::os_error_text(EMFILE)) + "\n")))
      << r.err;
  EXPECT_TRUE(test::entries(out).empty());
}

}  // namespace
}  // namespace gq::cli
