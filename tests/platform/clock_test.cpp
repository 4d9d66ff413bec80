/*
 * Checks elapsed-time arithmetic on hand-written instants, where the results are exact, then the
 * live clock and memory reading, where only lower bounds can be asserted.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace gq::platform {
namespace {

TEST(Clock, ElapsedRulesAtFixedInstants) {
  // Starting at 900'000'000 ns lets a later instant have the smaller nanosecond part: 102.4 s less
  // 100.9 s is 2 s less 0.5 s, so 1.5.
  const Instant start{100, 900'000'000};
  struct Case {
    Instant now;
    double seconds;
    unsigned long long millis;
  } cases[] = {
      {{100, 900'000'000}, 0.0, 0},        // not later: zero
      {{99, 0}, 0.0, 0},                   // earlier: zero
      {{102, 400'000'000}, 1.5, 1500},     // nanosecond borrow
      {{100, 900'999'999}, 0.000999999, 0},  // below one millisecond
      {{1'000'000'100, 900'000'000}, 1e9, 1'000'000'000'000ull},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(seconds_between(start, c.now), c.seconds);
    EXPECT_EQ(static_cast<unsigned long long>(millis_between(start, c.now)), c.millis);
  }
}

TEST(Clock, MonotonicAndPeakRss) {
  const Instant a = monotonic_now();
  EXPECT_GE(elapsed_seconds(a), 0.0);
  EXPECT_GT(peak_rss_kib(), 0u);
}

}  // namespace
}  // namespace gq::platform
