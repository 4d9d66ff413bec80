/*
 * Checks how level names are parsed and what reaches standard error at a given level. The level
 * set by one call stays in force for later code, so the output test sets it before each capture
 * and ends with Off.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

namespace gq::platform {
namespace {

TEST(Log, ParsesLevelsAndRejectsOthers) {
  EXPECT_EQ(*parse_log_level("off"), LogLevel::Off);
  EXPECT_EQ(*parse_log_level("error"), LogLevel::Error);
  EXPECT_EQ(*parse_log_level("WARN"), LogLevel::Warn);
  EXPECT_EQ(*parse_log_level("info"), LogLevel::Info);
  EXPECT_EQ(*parse_log_level("Debug"), LogLevel::Debug);
  EXPECT_EQ(*parse_log_level("trace"), LogLevel::Trace);
  EXPECT_FALSE(parse_log_level("verbose"));
  EXPECT_FALSE(parse_log_level(""));
}

TEST(Log, SilentByDefaultAndSpansWriteOnlyWhenEnabled) {
  set_log_level(LogLevel::Off);
  testing::internal::CaptureStderr();
  { GQ_SPAN(Debug, "gq::test", "quiet"); }
  GQ_EVENT(Info, "gq::test", "not shown {}", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  set_log_level(LogLevel::Debug);
  testing::internal::CaptureStderr();
  { GQ_SPAN(Debug, "gq::test", "loud"); }
  // Trace is finer than the Debug level now set, so this span must leave no text.
  GQ_SPAN(Trace, "gq::test", "too fine");
  GQ_EVENT(Info, "gq::test", "value {}", 42);
  const std::string out = testing::internal::GetCapturedStderr();
  set_log_level(LogLevel::Off);
  // The braces around the loud span end it before the capture is read, so its close line is there
  // too.
  EXPECT_NE(out.find("DEBUG gq::test: loud enter"), std::string::npos) << out;
  EXPECT_NE(out.find("DEBUG gq::test: loud close"), std::string::npos) << out;
  EXPECT_NE(out.find("INFO gq::test: value 42"), std::string::npos) << out;
  EXPECT_EQ(out.find("too fine"), std::string::npos) << out;
}

}  // namespace
}  // namespace gq::platform
