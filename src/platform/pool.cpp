#include "platform/pool.h"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "platform/check.h"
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

namespace detail {
tbb::task_arena& shared_arena() {
  static tbb::task_arena arena(static_cast<int>(pool_size()));
  return arena;
}
}  // namespace detail

std::size_t worker_count() {
  return static_cast<std::size_t>(detail::shared_arena().max_concurrency());
}

}  // namespace gq::platform
