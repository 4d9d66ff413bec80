#pragma once
// Structured logging: spans and events with fixed names, written to standard error.
//
// Silent by default. PROVER_LOG=error|warn|info|debug|trace turns it on at that level. A span or
// event below the level costs one relaxed atomic load and a branch; its text is never built.
// Lines look like "  12.345678s DEBUG qn_dft::radix_2_dit_parallel: coset_dft close 1.234ms".

#include <atomic>
#include <chrono>
#include <expected>
#include <string_view>

#include <fmt/format.h>

#include "platform/error.h"

namespace gq::platform {

enum class LogLevel : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Parses a PROVER_LOG value (case-insensitive level name, or "off").
[[nodiscard]] std::expected<LogLevel, Error> parse_log_level(std::string_view text);

// Reads PROVER_LOG and sets the level; an error when it is set but names no level.
[[nodiscard]] std::expected<void, Error> configure_logging_from_env();

void set_log_level(LogLevel level);

namespace detail {
extern std::atomic<int> g_log_level;
void write_log_line(LogLevel level, std::string_view target, std::string_view text);
}  // namespace detail

inline bool log_enabled(LogLevel level) {
  return static_cast<int>(level) <= detail::g_log_level.load(std::memory_order_relaxed);
}

// A timed region. Enter and close lines are written only when the level is enabled.
class Span {
 public:
  Span(LogLevel level, std::string_view target, std::string_view name);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  bool active_;
  LogLevel level_;
  std::string_view target_;
  std::string_view name_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace gq::platform

#define GQ_LOG_CONCAT_INNER(a, b) a##b
#define GQ_LOG_CONCAT(a, b) GQ_LOG_CONCAT_INNER(a, b)

// GQ_SPAN(Debug, "qn_dft::radix_2_dit_parallel", "coset_dft"); lives to the end of the scope.
#define GQ_SPAN(level, target, name) \
  ::gq::platform::Span GQ_LOG_CONCAT(gq_span_, __LINE__)(::gq::platform::LogLevel::level, target, name)

// GQ_EVENT(Info, "target", "format {}", args...)
#define GQ_EVENT(level, target, ...)                                                      \
  do {                                                                                    \
    if (::gq::platform::log_enabled(::gq::platform::LogLevel::level))                     \
      ::gq::platform::detail::write_log_line(::gq::platform::LogLevel::level, target,     \
                                             ::fmt::format(__VA_ARGS__));                 \
  } while (0)
