#pragma once
// Death tests fork a process that may share the thread pool's threads: run them in the
// re-executing style so the child starts clean.

#include <gtest/gtest.h>

namespace gq::air::test {

struct ThreadsafeDeathTests {
  ThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
inline const ThreadsafeDeathTests threadsafe_death_tests;

}  // namespace gq::air::test
