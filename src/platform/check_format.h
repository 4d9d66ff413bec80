#pragma once
// Invariant breaches whose message carries numbers. GQ_CHECK takes fixed texts only; these
// messages are formatted on the failing path alone.

#include <utility>

#include <fmt/format.h>

#include "platform/check.h"

namespace gq::platform {

template <class... Args>
  requires(sizeof...(Args) > 0)
[[noreturn]] void invariant_failed(fmt::format_string<Args...> format, Args&&... args) noexcept {
  invariant_failed(fmt::format(format, std::forward<Args>(args)...).c_str());
}

}  // namespace gq::platform
