#include "platform/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <numeric>
#include <vector>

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

    std::vector<std::atomic<int>> hits2(n);
    parallel_for_ranges(0, n, 64, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) hits2[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits2[i].load(), 1) << i;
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

}  // namespace
}  // namespace gq::platform
