/*
 * Cold path of the inline size check: formats both values, then ends in the platform's failure
 * handler without returning.
 */
#include "field/detail/assert_eq.h"

#include <string>

#include <fmt/format.h>

#include "platform/check.h"

namespace gq::field::detail {

void sizes_differ(std::size_t left, std::size_t right) noexcept {
  const std::string message = fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", left, right);
  platform::invariant_failed(message.c_str());
}

}  // namespace gq::field::detail
