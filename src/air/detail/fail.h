#pragma once
// Aborts with a message that carries numbers. GQ_CHECK takes fixed texts only; the few invariant
// messages of this folder that name sizes are built here, and only on the failing path.

#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/check.h"

namespace gq::air::detail {

template <class... Args>
[[noreturn]] void fail(fmt::format_string<Args...> format, Args&&... args) {
  const std::string message = fmt::format(format, std::forward<Args>(args)...);
  platform::invariant_failed(message.c_str());
}

}  // namespace gq::air::detail
