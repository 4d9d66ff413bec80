#include "platform/check.h"

#include <cstdio>
#include <cstdlib>

namespace gq::platform {

void invariant_failed(const char* message) noexcept {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace gq::platform
