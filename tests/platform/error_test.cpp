/*
 * Checks how an Error gathers context around a first cause, and how one is made from an enum that
 * has its own message function.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

namespace gq::platform {
namespace {

enum class SampleError { First, Second };
std::string_view error_message(SampleError e) { return e == SampleError::First ? "first failed" : "second failed"; }

TEST(Error, ContextPushesOuterMessagesAndKeepsCausesInOrder) {
  // Each context call makes its text the message and moves the former message to the front of the
  // causes, so they read from newest to oldest.
  Error e = Error("Odd number of digits").context("invalid coinbase hex").context("request rejected");
  EXPECT_EQ(e.message(), "request rejected");
  ASSERT_EQ(e.causes().size(), 2u);
  EXPECT_EQ(e.causes()[0], "invalid coinbase hex");
  EXPECT_EQ(e.causes()[1], "Odd number of digits");
  EXPECT_EQ(e.line(), "request rejected: invalid coinbase hex: Odd number of digits");
}

TEST(Error, FromSubsystemEnumKeepsDisplayText) {
  EXPECT_EQ(Error::from(SampleError::Second).line(), "second failed");
  EXPECT_TRUE(Error::from(SampleError::First).causes().empty());
}

}  // namespace
}  // namespace gq::platform
