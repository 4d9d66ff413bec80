/*
 * Checks how memory limits are read and how the process ends when an allocation failure escapes.
 * The parsers take file contents as plain text, so their tables pair a literal string with the
 * expected result, nullopt standing for no usable value. The live reading is compared with
 * getrlimit, then replaced by an override. The death tests run in child processes, so the handler
 * they install does not stay in this one.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <new>
#include <stdexcept>

#include "platform/pool.h"

namespace gq::platform {
namespace {

// gib is 64 bits wide because 4 * gib, used below, is 2^32 and would overflow a 32-bit int.
constexpr std::uint64_t kib = 1024, gib = std::uint64_t{1} << 30;

// A kB counts 1024 bytes here, so 2048 kB gives 2097152. The overflow case is 2^64 - 1, which fits
// 64 bits until it is multiplied by 1024.
TEST(MemoryLimits, ReadsMemTotal) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::uint64_t> bytes;
  } const cases[] = {
      {"first line", "MemTotal:       24682116 kB\nMemFree:         3393948 kB\n", 24682116 * kib},
      {"later line, no final newline", "MemFree: 1 kB\nMemTotal: 2048 kB", 2048 * kib},
      {"MemTotal only as a prefix of another key", "MemTotalX: 5 kB\nMemTotal: 7 kB\n", 7 * kib},
      {"absent", "MemFree: 1 kB\n", std::nullopt},
      {"no unit", "MemTotal: 2048\n", std::nullopt},
      {"not a number", "MemTotal: lots kB\n", std::nullopt},
      {"overflows in bytes", "MemTotal: 18446744073709551615 kB\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_meminfo_total(c.text), c.bytes);
  }
}

// The cut-off lies at 2^62: one less is still taken as a limit. Zero is a real limit, distinct
// from nullopt.
TEST(MemoryLimits, ReadsCgroupLimits) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> bytes;
  } const cases[] = {
      {"4294967296\n", 4 * gib},
      {"4294967296", 4 * gib},
      {"max\n", std::nullopt},
      {"9223372036854771712\n", std::nullopt},  // the v1 controller's "no limit"
      {"4611686018427387904\n", std::nullopt},  // 2^62: beyond any machine
      {"4611686018427387903\n", 4611686018427387903},
      {"0\n", 0},
      {"-1\n", std::nullopt},
      {"12k\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_cgroup_memory_limit(c.text), c.bytes);
  }
}

// The v2 path comes from the line with hierarchy 0 and no controllers, the v1 path from a line
// whose comma-separated list holds memory as a whole item. Only the first two colons split a line,
// and a path without a leading slash is dropped.
TEST(MemoryLimits, FindsTheCgroupPaths) {
  struct Case {
    const char* name;
    const char* text;
    CgroupPaths paths;
  } const cases[] = {
      {"v2 only", "0::/user.slice/session-1.scope\n", {"/user.slice/session-1.scope", std::nullopt}},
      {"v1 memory among others",
       "9:name=systemd:/\n4:memory:/process_api/14de\n1:cpu:/\n0::/\n",
       {"/", "/process_api/14de"}},
      {"v1 memory in a shared hierarchy", "3:cpu,memory,cpuacct:/a/b\n", {std::nullopt, "/a/b"}},
      {"a controller named like memory is not it", "5:memory_x:/c\n6:xmemory:/d\n", {}},
      {"a path holding colons", "0::/a:b:c\n", {"/a:b:c", std::nullopt}},
      {"malformed lines are skipped", "garbage\n7:memory\n8:memory:relative\n", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_proc_cgroup(c.text), c.paths);
  }
}

TEST(MemoryLimits, ReadsTheProcessLimitsAndHonoursTheTestOverride) {
  const MemoryLimits read = read_memory_limits();
  ASSERT_TRUE(read.physical.has_value());
  EXPECT_GT(*read.physical, 0u);
  for (const auto& [resource, limit] : {std::pair{RLIMIT_AS, read.address_space}, {RLIMIT_DATA, read.data}}) {
    rlimit r{};
    ASSERT_EQ(getrlimit(resource, &r), 0);
    // The soft limit, rlim_cur, is what must be reported, with RLIM_INFINITY read as nullopt.
    EXPECT_EQ(limit, r.rlim_cur == RLIM_INFINITY ? std::nullopt : std::optional<std::uint64_t>(r.rlim_cur));
  }

  const MemoryLimits fake{gib, 2 * gib, 3 * gib, std::nullopt};
  set_memory_limits_for_testing(fake);
  EXPECT_EQ(read_memory_limits(), fake);
  // Passing nullopt lifts the override; left in place, fake would answer later reads too.
  set_memory_limits_for_testing(std::nullopt);
  EXPECT_EQ(read_memory_limits(), read);
}

TEST(MemoryLimits, NamesEveryLimit) {
  EXPECT_EQ(memory_limit_name(MemoryLimitKind::Physical), "physical memory");
  EXPECT_EQ(memory_limit_name(MemoryLimitKind::Cgroup), "cgroup memory limit");
  EXPECT_EQ(memory_limit_name(MemoryLimitKind::AddressSpace), "address-space limit");
  EXPECT_EQ(memory_limit_name(MemoryLimitKind::Data), "data-segment limit");
}

constexpr const char* oom_line = "prefix: out of memory: an allocation failed\n";

[[gnu::noinline]] void raise(bool out_of_memory) {
  if (out_of_memory) throw std::bad_alloc();
  throw std::runtime_error("not about memory");
}

// A failure that no caller can see: thrown through a function that may not throw, on a worker.
void fail_where_nothing_may_throw(bool out_of_memory) {
  // Of the 64 indices only 37 throws. Leaving the noexcept lambda calls std::terminate on the
  // spot, before the pool can carry the exception back to the caller of parallel_for.
  parallel_for(0, 64, [&](std::size_t i) {
    if (i != 37) return;
    [&]() noexcept { raise(out_of_memory); }();
  });
}

TEST(MemoryLimitsDeathTest, AnEscapedAllocationFailureEndsWithTheLineAndStatusOne) {
  EXPECT_EXIT(
      {
        install_out_of_memory_handler(oom_line);
        fail_where_nothing_may_throw(true);
      },
      testing::ExitedWithCode(1), "^prefix: out of memory: an allocation failed\n$");
  // Anything else still aborts: a broken invariant is a bug, not a shortage.
  EXPECT_EXIT(
      {
        install_out_of_memory_handler(oom_line);
        fail_where_nothing_may_throw(false);
      },
      testing::KilledBySignal(SIGABRT), "not about memory");
}

}  // namespace
}  // namespace gq::platform
