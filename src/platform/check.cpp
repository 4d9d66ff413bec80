#include "platform/check.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace gq::platform {

void invariant_failed(const char* message) noexcept {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

void sizes_differ(std::size_t left, std::size_t right) noexcept {
  const std::string message = fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", left, right);
  invariant_failed(message.c_str());
}

void sizes_differ(std::size_t left, std::size_t right, std::string_view what) noexcept {
  const std::string message =
      fmt::format("assertion `left == right` failed: {}\n  left: {}\n right: {}", what, left, right);
  invariant_failed(message.c_str());
}

}  // namespace gq::platform
