#pragma once
// error_from_format: an error value whose message is the formatted text.

#include <utility>

#include <fmt/format.h>

#include "platform/error.h"

namespace gq::cli {

inline platform::Error error_from_format(const char* message) { return platform::Error(message); }

template <class... Args>
platform::Error error_from_format(fmt::format_string<Args...> templ, Args&&... args) {
  return platform::Error(fmt::format(templ, std::forward<Args>(args)...));
}

}  // namespace gq::cli
