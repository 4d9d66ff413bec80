// Linked into every test program. Death tests fork while the shared pool's workers may be
// running; the re-executing style starts the child from a clean process instead of a copy
// with live threads. Set once here rather than in each test.

#include <gtest/gtest.h>

namespace {

class ThreadsafeDeathTests : public testing::Environment {
 public:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Registered during start-up; gtest runs SetUp after parsing the command line, before any test.
[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

}  // namespace
