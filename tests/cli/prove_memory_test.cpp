// Memory shortage in `prove`: a job that cannot fit the memory the process may use is refused
// right after its context is validated, with one line giving the estimate and the limit; an
// allocation that fails in the middle of the proof ends in the out-of-memory line and status 1,
// never an abort. The estimate itself is held against whole runs of the two shipped sizes, each
// proved under an address-space limit of exactly its estimate, by the whole proofs of
// prove_flow_test.cpp (limited_runs.h), which prove those sizes once for all their checks.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "bridge/memory_estimate.h"
#include "cli/dispatch.h"
#include "cli/memory_check.h"
#include "cli/request_context.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/pool.h"
#include "limited_runs.h"
#include "prover_files.h"
#include "request_builder.h"

namespace gq::cli {
namespace {

using platform::MemoryLimits;
using test::estimate_for;
using test::run_limited;
using test::entries;
using test::slurp;

constexpr std::uint64_t gib = std::uint64_t{1} << 30;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
constexpr const char* no_address_limits_under_asan =
    "AddressSanitizer reserves terabytes of address space at start-up: no address-space limit can be set";

TEST(MemoryCheck, RefusesTheLimitOvershotMost) {
  const bridge::MemoryEstimate need{4 * gib, 5 * gib};
  struct Case {
    const char* name;
    MemoryLimits limits;
    const char* error;  // empty: fits
  } const cases[] = {
      {"no limit at all", {}, ""},
      {"every limit above", {8 * gib, 8 * gib, 8 * gib, 8 * gib}, ""},
      {"every limit exactly the need", {4 * gib, 4 * gib, 5 * gib, 5 * gib}, ""},
      {"physical memory one byte short",
       {4 * gib - 1, {}, {}, {}},
       "it needs an estimated 4.00 GiB, the physical memory allows 3.99 GiB"},
      {"cgroup",
       {{}, 3 * gib, {}, {}},
       "it needs an estimated 4.00 GiB, the cgroup memory limit allows 3.00 GiB"},
      {"address space holds the address-space need",
       {{}, {}, 4 * gib + gib / 2, {}},
       "it needs an estimated 5.00 GiB, the address-space limit allows 4.50 GiB"},
      {"data segment",
       {{}, {}, {}, gib},
       "it needs an estimated 5.00 GiB, the data-segment limit allows 1.00 GiB"},
      {"the largest shortfall is named",
       {3 * gib, 2 * gib, 4 * gib, {}},
       "it needs an estimated 4.00 GiB, the cgroup memory limit allows 2.00 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = check_memory_fits(need, c.limits);
    if (*c.error == '\0') {
      EXPECT_TRUE(r.has_value()) << r.error().line();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().line(), std::string("not enough memory for this job: ") + c.error);
    }
  }
  // The need is rounded up and the allowance down, so a refusal never shows two equal figures.
  const auto r = check_memory_fits({2 * gib + 1, 2 * gib + 1}, {2 * gib, {}, {}, {}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(
      r.error().line(),
      "not enough memory for this job: it needs an estimated 2.01 GiB, the physical memory allows 2.00 GiB");
}

class ProveMemory : public test::SmallestRequestSuite {};

const std::string validated_line = "validated context: 16x32x1024, trace=8192 rows\n";

// Through the real executable: a limit below the job's estimate refuses it before the matrices are
// replayed, and no OUTDIR is made.
TEST_F(ProveMemory, AJobAboveTheProcessLimitIsRefusedBeforeProving) {
  if (address_sanitizer) GTEST_SKIP() << no_address_limits_under_asan;
  const bridge::MemoryEstimate need = estimate_for(request_);
  struct Case {
    const char* flag;
    MemoryLimits limits;
  } const cases[] = {{"-v", {{}, {}, gib, {}}}, {"-d", {{}, {}, {}, gib}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    const std::string out = dir_ + "/refused" + c.flag;
    const auto r = run_limited(c.flag, gib / 1024, {"prove", request_, out});
    const auto expected = check_memory_fits(need, c.limits);
    ASSERT_FALSE(expected.has_value());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, validated_line + error_line(expected.error()) + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// In-process, under made-up physical and cgroup limits: the same refusal through dispatch.
TEST_F(ProveMemory, AJobAboveMadeUpLimitsIsRefusedBeforeProving) {
  const bridge::MemoryEstimate need = estimate_for(request_);
  for (const MemoryLimits& limits : {MemoryLimits{gib, {}, {}, {}}, MemoryLimits{{}, gib / 2, {}, {}}}) {
    const std::string out = dir_ + "/made-up";
    platform::set_memory_limits_for_testing(limits);
    const auto r = dispatch({"prover", "prove", request_, out});
    platform::set_memory_limits_for_testing(std::nullopt);
    const auto expected = check_memory_fits(need, limits);
    ASSERT_FALSE(expected.has_value());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), expected.error());
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

std::uint64_t current_address_space_bytes() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// The child of the test below: `prove` with no limit to refuse the job and an address space
// too small for it. Exits with the prover's status, or 3 when OUTDIR holds outputs.
[[noreturn]] void prove_short_of_memory(const std::string& dir, const std::string& request) {
  const std::string out = dir + "/short";
  platform::set_memory_limits_for_testing(MemoryLimits{});
  // Room for the small steps before the proof, far from the 3.5 GB its proof and recursion take.
  const rlimit limit{current_address_space_bytes() + gib + gib / 2, RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
  int status = run_entry({"prover", "prove", request, out});
  if (!entries(out).empty()) status = 3;
  std::filesystem::remove_all(dir);
  std::exit(status);
}

// With nothing to refuse the job, the address space runs out during the proof, in the pool's
// workers (L0's traces and quotient, or the recursion's set-up beside them): the process still ends with the one line and status 1,
// after its progress lines, and leaves OUTDIR without outputs. The child runs in a fresh process
// with a request of its own, which it removes before it ends.
TEST_F(ProveMemory, AnAllocationFailureMidProofEndsWithTheLineAndStatusOne) {
  if (address_sanitizer) GTEST_SKIP() << no_address_limits_under_asan;
  EXPECT_EXIT(
      prove_short_of_memory(dir_, request_), testing::ExitedWithCode(1),
      "^validated context: 16x32x1024, trace=8192 rows\nmatrix replay complete in [0-9]+\\.[0-9]{3}s\n"
      "winning transcript verified in [0-9]+\\.[0-9]{3}s\n"
      "GSK/QUOR prover: out of memory: an allocation failed\n$");
}

}  // namespace
}  // namespace gq::cli
