#pragma once
// The monotonic clock and the process's peak resident size.

#include <cstdint>
#include <ctime>

namespace gq::platform {

// One reading of the monotonic clock.
struct Instant {
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
};

Instant monotonic_now();

// Seconds since `start` as a double; 0 when the clock has not moved past it.
double elapsed_seconds(Instant start);

// Whole milliseconds since `start`, without overflow; 0 when the clock has not moved past it.
unsigned __int128 elapsed_millis(Instant start);

// Differences of two readings, exposed so the rules above can be tested at fixed instants.
double seconds_between(Instant start, Instant now);
unsigned __int128 millis_between(Instant start, Instant now);

// The process's peak resident set size in KiB; 0 if the OS does not tell.
std::uint64_t peak_rss_kib();

// Processor seconds (user and system) of every thread of the process so far: on a shared
// machine the steadier figure beside the wall clock. 0 if the OS does not tell.
double process_cpu_seconds();

}  // namespace gq::platform
