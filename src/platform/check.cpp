/*
 * Ends the process on a broken invariant; both size mismatch reports format their numbers through
 * the template in check_format.h, which hands the finished text to the plain overload here.
 */
#include "platform/check.h"

#include <cstdio>
#include <cstdlib>

#include "platform/check_format.h"

namespace gq::platform {

void invariant_failed(const char* message) noexcept {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  // abort need not flush stdio streams.
  std::fflush(stderr);
  std::abort();
}

void sizes_differ(std::size_t left, std::size_t right) noexcept {
  invariant_failed("assertion `left == right` failed\n  left: {}\n right: {}", left, right);
}

void sizes_differ(std::size_t left, std::size_t right, std::string_view what) noexcept {
  invariant_failed("assertion `left == right` failed: {}\n  left: {}\n right: {}", what, left, right);
}

}  // namespace gq::platform
