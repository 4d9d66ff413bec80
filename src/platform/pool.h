#pragma once
// The shared work-stealing pool. Every parallel loop of the program runs here; no other threads.
//
// One process-wide pool, started on first use, with as many workers as the process may use
// (its processor affinity mask and cgroup CPU quota, rounded up, at least 1) unless the
// environment variable PROVER_THREADS (a positive integer of at most 4096) says otherwise; a
// PROVER_THREADS above the processors the process may use is honoured as it is. The calling
// thread counts as one worker, so a pool of N starts N - 1 threads.
//
// A thread the system refuses to create (a process-count limit: `ulimit -u`, a pids cgroup; or
// no address space for its stack) must not end the process, and the pool library would end it
// in whichever thread asked for the new worker. So the pool finds out at start-up how many
// threads the process can really have, by starting them (with the workers' stack size) and
// letting them go, then sizes itself to that, never more, and starts every worker right away.
// Fewer than asked: it runs with those and says so at PROVER_LOG=warn. Not one: `start_pool`
// returns the error, and the pool runs its loops on the calling thread alone.
//
// The command entry calls `configured_worker_count` before any work so that an invalid value
// is reported as an error, and `start_pool` before a command that runs parallel loops; a pool
// started on first use with an invalid value aborts.
//
// Determinism: `parallel_chunks` splits at fixed chunk boundaries that depend only on the sizes
// given, so callers that reduce chunk results in index order get the same bytes for any worker
// count. `parallel_for` splits adaptively: use it only when each index is independent.

#include <cstddef>
#include <expected>
#include <span>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include "platform/error.h"

namespace gq::platform {

// Processors this process may run on: affinity mask and cgroup quota (v2 cpu.max, v1
// cfs_quota_us / cfs_period_us), the quota rounded up, at least 1.
std::size_t available_parallelism();

// The pool's worker count from PROVER_THREADS or `available_parallelism`; an error when the
// variable is set but not a positive integer.
[[nodiscard]] std::expected<std::size_t, Error> configured_worker_count();

// Parses a PROVER_THREADS value; exposed for tests.
[[nodiscard]] std::expected<std::size_t, Error> parse_worker_count(const char* text);

// Starts the shared pool (a no-op once started) and returns its worker count: the configured
// count, or fewer when the system lets no more threads start. Errors: an invalid PROVER_THREADS
// (the message of `configured_worker_count`), and more than one worker asked when not one
// thread could be started: "cannot start any worker thread: {os error}; the process-count
// limit (ulimit -u, pids cgroup) or the address-space limit allows no more threads
// (PROVER_THREADS=1 needs none)". Fewer started than asked: the event at warn level "started
// {n} of {asked} workers: cannot start another worker thread: {the same reason}".
[[nodiscard]] std::expected<std::size_t, Error> start_pool();

// The number of workers of the shared pool (starting it if needed).
std::size_t worker_count();

// Makes the start-up of the pool find room for at most `threads` threads beside the caller, as
// if the system refused the next one (EAGAIN). Only for a test process that has not started the
// pool yet; never called by the prover itself.
void set_thread_start_limit_for_testing(std::size_t threads);

// Limits how many workers may run at once while it lives, for tests that compare one worker
// with many. Not for production code paths.
class ScopedParallelismLimit {
 public:
  explicit ScopedParallelismLimit(std::size_t workers)
      : control_(tbb::global_control::max_allowed_parallelism, workers) {}

 private:
  tbb::global_control control_;
};

namespace detail {
tbb::task_arena& shared_arena();
}  // namespace detail

// Runs body(i) for every i in [begin, end), splitting the range adaptively.
template <class F>
void parallel_for(std::size_t begin, std::size_t end, F&& body) {
  if (begin >= end) return;
  detail::shared_arena().execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
                      });
  });
}

// Runs body(lo, hi) over subranges of [begin, end), split adaptively by halves: a subrange is
// split only while it holds more than `grain` indices, so every one holds more than grain / 2
// (unless the whole range holds fewer), and none is split once it holds at most `grain`; one
// may stay larger when the pool keeps it whole. For loops whose per-index cost is tiny.
template <class F>
void parallel_for_ranges(std::size_t begin, std::size_t end, std::size_t grain, F&& body) {
  if (begin >= end) return;
  detail::shared_arena().execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, grain == 0 ? 1 : grain),
                      [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
  });
}

// Splits [0, n) into chunks of `chunk_size` (the last may be shorter) and runs
// body(chunk_index, lo, hi) for each chunk. Boundaries depend only on n and chunk_size.
template <class F>
void parallel_chunks(std::size_t n, std::size_t chunk_size, F&& body) {
  if (n == 0) return;
  if (chunk_size == 0) chunk_size = 1;
  const std::size_t chunks = (n + chunk_size - 1) / chunk_size;
  parallel_for(0, chunks, [&](std::size_t c) {
    const std::size_t lo = c * chunk_size;
    const std::size_t hi = lo + chunk_size < n ? lo + chunk_size : n;
    body(c, lo, hi);
  });
}

// Runs a and b, possibly in parallel, and returns when both are done.
template <class A, class B>
void join(A&& a, B&& b) {
  detail::shared_arena().execute([&] { tbb::parallel_invoke(a, b); });
}

// Runs f on the pool so that a thread waiting inside it for the tasks f spawned runs no other
// task meanwhile: a long task of work running beside f cannot hold up f's loops.
template <class F>
void isolated(F&& f) {
  detail::shared_arena().execute([&] { tbb::this_task_arena::isolate(f); });
}

// out[i] = f(i) for every index of `out`, in parallel. `out` is preallocated by the caller.
template <class T, class F>
void parallel_map(std::span<T> out, F&& f) {
  parallel_for(0, out.size(), [&](std::size_t i) { out[i] = f(i); });
}

}  // namespace gq::platform
