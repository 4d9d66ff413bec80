/*
 * Writes timestamped log lines to standard error, filtered by one process-wide atomic level.
 * Start-up code can set that level from the environment, where the text is parsed before anything
 * is stored, so a bad value leaves the level as it was. Events and spans test the level themselves
 * and then meet in one function that formats and writes the line.
 */
#include "platform/log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/printable.h"

namespace gq::platform {
namespace detail {

// Zero is LogLevel::Off, below every real level, so nothing is logged until the level is raised.
std::atomic<int> g_log_level{0};

namespace {
// Line times count from the initialisation of this variable, on a steady clock that wall-clock
// changes do not move.
const auto g_process_start = std::chrono::steady_clock::now();

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
    case LogLevel::Off: break;
  }
  return "OFF";
}
}  // namespace

// Does not test the level; callers must have done so.
void write_log_line(LogLevel level, std::string_view target, std::string_view text) {
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_process_start).count();
  // One fputs per line so that lines from several workers do not interleave.
  const std::string line = fmt::format("{:12.6f}s {} {}: {}\n", t, level_name(level), target, text);
  std::fputs(line.c_str(), stderr);
}

}  // namespace detail

std::expected<LogLevel, Error> parse_log_level(std::string_view text) {
  std::string lower;
  // std::tolower is undefined for negative values other than EOF, so bytes above 127 go through
  // unsigned char first.
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "off") return LogLevel::Off;
  if (lower == "error") return LogLevel::Error;
  if (lower == "warn") return LogLevel::Warn;
  if (lower == "info") return LogLevel::Info;
  if (lower == "debug") return LogLevel::Debug;
  if (lower == "trace") return LogLevel::Trace;
  return std::unexpected(Error(
      fmt::format("invalid PROVER_LOG value \"{}\": expected one of off, error, warn, info, debug, trace",
                  echo_value(text))));
}

std::expected<void, Error> configure_logging_from_env() {
  const char* text = std::getenv("PROVER_LOG");
  // An unset variable is no error and keeps the current level.
  if (text == nullptr) return {};
  auto level = parse_log_level(text);
  if (!level) return std::unexpected(level.error());
  set_log_level(*level);
  return {};
}

void set_log_level(LogLevel level) {
  // Relaxed is enough because no other data is published through the level.
  detail::g_log_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

// The level is sampled once, so enter and close lines stay paired even if it changes in between.
// Target and name are kept as views and must outlive the span.
Span::Span(LogLevel level, std::string_view target, std::string_view name)
    : active_(log_enabled(level)), level_(level), target_(target), name_(name) {
  if (active_) {
    start_ = std::chrono::steady_clock::now();
    detail::write_log_line(level_, target_, fmt::format("{} enter", name_));
  }
}

Span::~Span() {
  if (active_) {
    // Measured before the close line is formatted, but it includes the time spent writing the
    // enter line.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    detail::write_log_line(level_, target_, fmt::format("{} close {:.3f}ms", name_, ms));
  }
}

}  // namespace gq::platform
