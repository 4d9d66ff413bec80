#include "platform/pool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/log.h"

namespace gq::platform {
namespace {

TEST(Pool, ParsesWorkerCount) {
  EXPECT_EQ(*parse_worker_count("1"), 1u);
  EXPECT_EQ(*parse_worker_count("64"), 64u);
  for (const char* bad : {"", "0", "-1", "+2", "2x", " 2", "1.0", "99999999999999999999", "5000"}) {
    SCOPED_TRACE(bad);
    auto r = parse_worker_count(bad);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("PROVER_THREADS"), std::string::npos);
  }
}

TEST(Pool, AvailableParallelismIsPositive) {
  EXPECT_GE(available_parallelism(), 1u);
  EXPECT_GE(worker_count(), 1u);
}

TEST(Pool, EveryIndexVisitedExactlyOnce) {
  for (std::size_t n : {0u, 1u, 7u, 1000u, 100'003u}) {
    std::vector<std::atomic<int>> hits(n);
    parallel_for(0, n, [&](std::size_t i) { hits[i].fetch_add(1); });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << i;

    // Ranges hold more than half the grain unless the whole range is smaller (what callers such
    // as the quotient's pieces rely on).
    std::vector<std::atomic<int>> hits2(n);
    std::atomic<std::size_t> smallest{n};
    parallel_for_ranges(0, n, 64, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) hits2[i].fetch_add(1);
      std::size_t seen = smallest.load();
      while (hi - lo < seen && !smallest.compare_exchange_weak(seen, hi - lo)) {
      }
    });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits2[i].load(), 1) << i;
    if (n > 64) {
      EXPECT_GT(smallest.load(), 32u) << n;
    }
  }
}

TEST(Pool, ChunkBoundariesDependOnlyOnSizes) {
  const std::size_t n = 10'250, chunk = 1024;
  std::vector<std::pair<std::size_t, std::size_t>> bounds((n + chunk - 1) / chunk);
  parallel_chunks(n, chunk, [&](std::size_t c, std::size_t lo, std::size_t hi) { bounds[c] = {lo, hi}; });
  for (std::size_t c = 0; c < bounds.size(); ++c) {
    EXPECT_EQ(bounds[c].first, c * chunk);
    EXPECT_EQ(bounds[c].second, std::min(n, (c + 1) * chunk));
  }
}

TEST(Pool, ChunkedReductionIsIdenticalWithOneWorkerAndMany) {
  const std::size_t n = 1 << 20;
  auto reduce = [&] {
    std::vector<std::uint64_t> partial((n + 4095) / 4096);
    parallel_chunks(n, 4096, [&](std::size_t c, std::size_t lo, std::size_t hi) {
      std::uint64_t h = 0;
      for (std::size_t i = lo; i < hi; ++i) h = h * 1099511628211ull ^ i;
      partial[c] = h;
    });
    std::uint64_t h = 0;
    for (auto p : partial) h = h * 31 + p;
    return h;
  };
  const auto many = reduce();
  std::uint64_t one = 0;
  {
    ScopedParallelismLimit limit(1);
    one = reduce();
  }
  EXPECT_EQ(one, many);
}

TEST(Pool, JoinMapAndIsolatedRunEverything) {
  int a = 0, b = 0;
  join([&] { a = 1; }, [&] { b = 2; });
  EXPECT_EQ(a + b, 3);
  std::vector<std::size_t> out(5000);
  parallel_map(std::span(out), [](std::size_t i) { return i * i; });
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i * i);
  // An isolated region beside other work, with loops of its own inside it.
  std::vector<std::size_t> inside(5000, 0), beside(5000, 0);
  join([&] { isolated([&] { parallel_map(std::span(inside), [](std::size_t i) { return i + 1; }); }); },
       [&] { parallel_map(std::span(beside), [](std::size_t i) { return 2 * i + 1; }); });
  for (std::size_t i = 0; i < inside.size(); ++i) {
    ASSERT_EQ(inside[i], i + 1);
    ASSERT_EQ(beside[i], 2 * i + 1);
  }
}

// An allocation that fails in a task, on whichever worker runs it, must reach the thread that
// started the loop as the same std::bad_alloc: the command entry turns it into its error line
// there. A pool that swallowed it, or wrapped it in another type, would leave the abort.
TEST(Pool, AnAllocationFailureInATaskReachesTheCaller) {
  const std::size_t n = 100'000, failing = 77'777;
  const auto fail_at = [&](std::size_t i) {
    if (i == failing) throw std::bad_alloc();
  };
  struct Case {
    const char* name;
    std::function<void()> loop;
  } const cases[] = {
      {"parallel_for", [&] { parallel_for(0, n, fail_at); }},
      {"parallel_for_ranges",
       [&] { parallel_for_ranges(0, n, 64, [&](std::size_t lo, std::size_t hi) { for (auto i = lo; i < hi; ++i) fail_at(i); }); }},
      {"parallel_chunks",
       [&] { parallel_chunks(n, 1000, [&](std::size_t, std::size_t lo, std::size_t hi) { for (auto i = lo; i < hi; ++i) fail_at(i); }); }},
      {"join, second branch", [&] { join([] {}, [&] { fail_at(failing); }); }},
      {"parallel_map",
       [&] {
         std::vector<std::size_t> out(n);
         parallel_map(std::span(out), [&](std::size_t i) { fail_at(i); return i; });
       }},
      {"nested loops", [&] { parallel_for(0, 8, [&](std::size_t) { parallel_for(0, n, fail_at); }); }},
      {"isolated", [&] { isolated([&] { parallel_for(0, n, fail_at); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.loop(), std::bad_alloc);
    // The pool is whole afterwards.
    std::atomic<std::size_t> visited{0};
    parallel_for(0, 1000, [&](std::size_t) { visited.fetch_add(1); });
    EXPECT_EQ(visited.load(), 1000u);
  }
}

// How the pool starts, each case in a fresh process (a death-test child) whose pool has not
// started yet: the workers asked for through PROVER_THREADS, the processors of the affinity
// mask, how many threads the system lets start (the test hook stands for a process-count limit;
// the runs of the real executable under a pids cgroup are in tests/cli), and what must follow.
struct PoolStart {
  const char* name;
  const char* threads;                      // PROVER_THREADS
  bool one_processor;                       // the mask narrowed to one processor first
  std::optional<std::size_t> thread_limit;  // threads the system lets start beside the caller
  std::size_t workers;                      // the pool's size after start-up
  const char* error;                        // start_pool's error; empty: it returns `workers`
  const char* log;                          // standard error at PROVER_LOG=warn, a pattern
};

// Threads of this process now, from /proc/self/status.
std::size_t process_threads() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
  return 0;
}

// How many distinct threads a loop of `n` indices runs on at once when each index waits for all
// `n` to arrive. A pool of fewer than `n` workers gives up after half a minute, so a wrong pool fails
// the test rather than hang it.
std::size_t threads_at_once(std::size_t n) {
  std::mutex mutex;
  std::condition_variable all_here;
  std::set<std::thread::id> seen;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  parallel_for_ranges(0, n, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      std::unique_lock lock(mutex);
      seen.insert(std::this_thread::get_id());
      all_here.notify_all();
      all_here.wait_until(lock, give_up, [&] { return seen.size() >= n; });
    }
  });
  return seen.size();
}

// The child: starts the pool as the case says, writes what differs from it on standard error and
// exits 1 then, else 0.
[[noreturn]] void start_pool_as(const PoolStart& c) {
  if (c.one_processor) {
    cpu_set_t all, one;
    CPU_ZERO(&one);
    if (sched_getaffinity(0, sizeof all, &all) != 0) std::exit(2);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    if (sched_setaffinity(0, sizeof one, &one) != 0 || available_parallelism() != 1) std::exit(2);
  }
  setenv("PROVER_THREADS", c.threads, 1);
  if (c.thread_limit) set_thread_start_limit_for_testing(*c.thread_limit);
  set_log_level(LogLevel::Warn);
  const auto started = start_pool();
  bool ok = true;
  const auto expect = [&](bool holds, const std::string& what) {
    if (!holds) std::fprintf(stderr, "%s\n", what.c_str());
    ok = ok && holds;
  };
  if (*c.error == '\0') {
    expect(started.has_value() && *started == c.workers,
           started ? "started " + std::to_string(*started) : "failed: " + started.error().line());
  } else {
    expect(!started.has_value() && started.error().line() == c.error,
           started ? "started " + std::to_string(*started) : "wrong error: " + started.error().line());
  }
  expect(worker_count() == c.workers, "worker_count " + std::to_string(worker_count()));
  // Every worker was started at start-up and the probe's threads are gone: none more, none fewer.
  expect(process_threads() == c.workers, "threads " + std::to_string(process_threads()));
  expect(threads_at_once(c.workers) == c.workers, "a loop did not run on every worker at once");
  std::fflush(stderr);
  std::exit(ok ? 0 : 1);
}

TEST(PoolStart, RunsWithTheThreadsTheSystemLetsStartAndNeverAborts) {
  const std::string refusal =
      "Resource temporarily unavailable \\(os error 11\\); the process-count limit \\(ulimit -u, pids "
      "cgroup\\) or the address-space limit allows no more threads";
  const std::string warned =
      "^ *[0-9]+\\.[0-9]{6}s WARN platform::pool: started 3 of 6 workers: cannot start another "
      "worker thread: " +
      refusal + "\n$";
  const PoolStart cases[] = {
      {"as many as asked", "4", false, {}, 4, "", "^$"},
      // The pool library caps its workers at the mask's processors and says so on standard error,
      // unless told otherwise before its first arena: neither may happen.
      {"more than the processors of the mask", "9", true, {}, 9, "", "^$"},
      {"one worker needs no thread", "1", false, 0, 1, "", "^$"},
      {"fewer threads than asked", "6", false, 2, 3, "", warned.c_str()},
      {"not one thread", "6", false, 0, 1,
       "cannot start any worker thread: Resource temporarily unavailable (os error 11); the process-count "
       "limit (ulimit -u, pids cgroup) or the address-space limit allows no more threads (PROVER_THREADS=1 "
       "needs none)",
       "^$"},
  };
  for (const PoolStart& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(start_pool_as(c), testing::ExitedWithCode(0), c.log);
  }
}

}  // namespace
}  // namespace gq::platform
