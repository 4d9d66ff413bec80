/*
 * Reads the monotonic clock and the process's resource usage. The elapsed functions take a fresh
 * reading and pass it to the between functions, which return 0 unless time moved forward and
 * otherwise split the gap with difference.
 */
#include "platform/clock.h"

#include <sys/resource.h>

namespace gq::platform {
namespace {

bool later(Instant a, Instant b) { return a.seconds > b.seconds || (a.seconds == b.seconds && a.nanos > b.nanos); }

// now - start as (whole seconds, nanoseconds below 10^9); requires now > start.
void difference(Instant start, Instant now, std::uint64_t& secs, std::uint64_t& nanos) {
  std::int64_t s = now.seconds - start.seconds;
  std::int64_t n = now.nanos - start.nanos;
  // Borrows a second: from 1 s 900000000 ns to 3 s 100000000 ns gives 2 and -800000000, which
  // becomes 1 and 200000000.
  if (n < 0) {
    n += 1'000'000'000;
    s -= 1;
  }
  secs = static_cast<std::uint64_t>(s);
  nanos = static_cast<std::uint64_t>(n);
}

}  // namespace

Instant monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Instant{ts.tv_sec, ts.tv_nsec};
}

double seconds_between(Instant start, Instant now) {
  // Keeps reversed readings away from the unsigned casts in difference, where a negative gap would
  // become huge.
  if (!later(now, start)) return 0.0;
  std::uint64_t s = 0, n = 0;
  difference(start, now, s, n);
  return static_cast<double>(s) + static_cast<double>(n) / 1e9;
}

unsigned __int128 millis_between(Instant start, Instant now) {
  if (!later(now, start)) return 0;
  std::uint64_t s = 0, n = 0;
  difference(start, now, s, n);
  // Widened before multiplying so the product cannot wrap; the remainder is cut, not rounded.
  return static_cast<unsigned __int128>(s) * 1000u + n / 1'000'000u;
}

double elapsed_seconds(Instant start) { return seconds_between(start, monotonic_now()); }

unsigned __int128 elapsed_millis(Instant start) { return millis_between(start, monotonic_now()); }

std::uint64_t peak_rss_kib() {
  rusage usage{};
  // Linux reports ru_maxrss in KiB already, so no scaling is needed.
  if (getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 1) return 0;
  return static_cast<std::uint64_t>(usage.ru_maxrss);
}

double process_cpu_seconds() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

}  // namespace gq::platform
