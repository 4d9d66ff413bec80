#include "platform/pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <latch>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/partitioner.h>

#include "platform/check.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/printable.h"

namespace gq::platform {
namespace {

std::size_t affinity_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool read_two_numbers(const char* path, long long& a, long long& b, bool& unlimited) {
  std::ifstream in(path);
  if (!in) return false;
  std::string first, second;
  if (!(in >> first)) return false;
  if (first == "max") {
    unlimited = true;
    return true;
  }
  if (!(in >> second)) return false;
  a = std::atoll(first.c_str());
  b = std::atoll(second.c_str());
  return true;
}

long long read_one_number(const char* path, bool& ok) {
  std::ifstream in(path);
  long long v = 0;
  ok = static_cast<bool>(in >> v);
  return v;
}

// CPUs allowed by the cgroup quota, rounded up; 0 when there is no quota.
std::size_t cgroup_quota_count() {
  long long quota = 0, period = 0;
  bool unlimited = false;
  if (read_two_numbers("/sys/fs/cgroup/cpu.max", quota, period, unlimited)) {
    if (unlimited || quota <= 0 || period <= 0) return 0;
    return static_cast<std::size_t>((quota + period - 1) / period);
  }
  bool ok_q = false, ok_p = false;
  quota = read_one_number("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", ok_q);
  period = read_one_number("/sys/fs/cgroup/cpu/cpu.cfs_period_us", ok_p);
  if (!ok_q || !ok_p || quota <= 0 || period <= 0) return 0;
  return static_cast<std::size_t>((quota + period - 1) / period);
}

std::size_t pool_size() {
  auto n = configured_worker_count();
  if (!n) invariant_failed("PROVER_THREADS must be a positive integer");
  return *n;
}

std::atomic<std::size_t> thread_start_limit{std::numeric_limits<std::size_t>::max()};

// Threads of this process now (field 20 of /proc/self/stat); 0 when it cannot be read.
std::size_t threads_now() {
  std::ifstream in("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name, field 2, is in parentheses and may hold anything: count from its end.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::size_t at = close + 1;
  for (int field = 2; field < 20 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return 0;
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(stat.data() + at + 1, stat.data() + stat.size(), n);
  return ec == std::errc() ? n : 0;
}

struct ThreadProbe {
  std::size_t started = 0;
  int error = 0;  // why the next one could not start; 0 when all did
};

// Starts up to `wanted` threads with `stack_bytes` of stack, all alive at once, then lets them
// go: how many threads beside the caller this process can have now. A joined thread is counted
// out of the process-count limits only a moment after its join returns (about one probe in two
// thousand under a tight pids cgroup saw it), so this waits until the process's thread count is
// back where it was, normally not at all, a second at most; a worker created sooner could be
// refused, which would end the process inside the pool library.
ThreadProbe probe_threads(std::size_t wanted, std::size_t stack_bytes) {
  const std::size_t before = threads_now();
  ThreadProbe probe;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_bytes != 0) pthread_attr_setstacksize(&attr, stack_bytes);
  std::latch release(1);
  std::vector<pthread_t> threads;
  threads.reserve(wanted);
  const std::size_t limit = thread_start_limit.load();
  while (threads.size() < wanted) {
    if (threads.size() == limit) {
      probe.error = EAGAIN;
      break;
    }
    pthread_t t;
    const int rc = pthread_create(
        &t, &attr,
        [](void* gate) -> void* {
          static_cast<std::latch*>(gate)->wait();
          return nullptr;
        },
        &release);
    if (rc != 0) {
      probe.error = rc;
      break;
    }
    threads.push_back(t);
  }
  pthread_attr_destroy(&attr);
  release.count_down();
  for (pthread_t t : threads) pthread_join(t, nullptr);
  probe.started = threads.size();
  for (int i = 0; i < 10'000 && before != 0 && threads_now() > before; ++i) ::usleep(100);
  return probe;
}

// The pool library starts its workers lazily, each woken by another. Made to arrive all at once
// here, right after the probe, they are created while the room it found is still there; after
// this the pool never creates another thread. A worker that fails to arrive in time (nothing
// should hold one up) only costs the wait.
void start_workers(tbb::task_arena& arena, std::size_t workers) {
  const std::size_t target =
      std::min(workers, tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
  if (target <= 1) return;
  std::mutex mutex;
  std::condition_variable all_here;
  std::size_t arrived = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  arena.execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, target, 1),
        [&](const tbb::blocked_range<std::size_t>&) {
          std::unique_lock lock(mutex);
          if (++arrived == target) all_here.notify_all();
          all_here.wait_until(lock, deadline, [&] { return arrived >= target; });
        },
        tbb::simple_partitioner());
  });
}

// Why the system refused a thread, and what is likely to have refused it.
std::string refusal_text(int error) {
  return os_error_text(error) +
         "; the process-count limit (ulimit -u, pids cgroup) or the address-space limit allows no more "
         "threads";
}

struct SharedPool {
  std::expected<std::size_t, Error> started{0};
  // Lifts the pool library's own cap on workers (the processors of the affinity mask, with a
  // warning on standard error) to the pool's size, and keeps it there.
  std::unique_ptr<tbb::global_control> parallelism;
  std::unique_ptr<tbb::task_arena> arena;
};

SharedPool& shared_pool() {
  static SharedPool pool = [] {
    SharedPool p;
    const std::size_t wanted = pool_size();
    const auto stack = tbb::global_control::active_value(tbb::global_control::thread_stack_size);
    const ThreadProbe probe = wanted > 1 ? probe_threads(wanted - 1, stack) : ThreadProbe{};
    const std::size_t workers = 1 + probe.started;
    if (wanted > 1 && probe.started == 0) {
      p.started = std::unexpected(Error(fmt::format(
          "cannot start any worker thread: {} (PROVER_THREADS=1 needs none)", refusal_text(probe.error))));
    } else {
      p.started = workers;
      if (workers < wanted)
        GQ_EVENT(Warn, "platform::pool", "started {} of {} workers: cannot start another worker thread: {}",
                 workers, wanted, refusal_text(probe.error));
    }
    p.parallelism =
        std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, workers);
    p.arena = std::make_unique<tbb::task_arena>(static_cast<int>(workers));
    p.arena->initialize();
    start_workers(*p.arena, workers);
    return p;
  }();
  return pool;
}

}  // namespace

std::size_t available_parallelism() {
  std::size_t n = affinity_count();
  const std::size_t quota = cgroup_quota_count();
  if (quota != 0 && (n == 0 || quota < n)) n = quota;
  return n == 0 ? 1 : n;
}

std::expected<std::size_t, Error> parse_worker_count(const char* text) {
  const std::string_view s(text);
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value == 0 || value > 4096) {
    return std::unexpected(Error(fmt::format(
        "invalid PROVER_THREADS value \"{}\": expected a positive integer of at most 4096", echo_value(s))));
  }
  return value;
}

std::expected<std::size_t, Error> configured_worker_count() {
  const char* text = std::getenv("PROVER_THREADS");
  if (text == nullptr) return available_parallelism();
  return parse_worker_count(text);
}

std::expected<std::size_t, Error> start_pool() {
  if (auto n = configured_worker_count(); !n) return n;
  return shared_pool().started;
}

void set_thread_start_limit_for_testing(std::size_t threads) { thread_start_limit.store(threads); }

namespace detail {
tbb::task_arena& shared_arena() { return *shared_pool().arena; }
}  // namespace detail

std::size_t worker_count() {
  return static_cast<std::size_t>(detail::shared_arena().max_concurrency());
}

}  // namespace gq::platform
