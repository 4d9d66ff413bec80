#pragma once
// Internal invariants. A breach means a bug in this program, never bad input: the process
// prints the fixed message on standard error and aborts (exit status 134, neither 0 nor 1).
//
// GQ_CHECK is always on. GQ_VERIFY guards costly checks (canonical form before hashing, shapes
// inside loops) and compiles to nothing unless the build sets GQ_VERIFY=ON.

#include <cstddef>
#include <string_view>

namespace gq::platform {

[[noreturn]] void invariant_failed(const char* message) noexcept;

// An equality of two sizes whose breach names both sides:
//   assertion `left == right` failed
//     left: 3
//    right: 4
[[noreturn]] void sizes_differ(std::size_t left, std::size_t right) noexcept;
// The same with what was compared after the colon:
//   assertion `left == right` failed: <what>
[[noreturn]] void sizes_differ(std::size_t left, std::size_t right, std::string_view what) noexcept;

inline void check_sizes_equal(std::size_t left, std::size_t right) noexcept {
  if (left != right) [[unlikely]]
    sizes_differ(left, right);
}

}  // namespace gq::platform

#define GQ_CHECK(cond, message)                        \
  do {                                                 \
    if (!(cond)) [[unlikely]]                          \
      ::gq::platform::invariant_failed(message);       \
  } while (0)

#if defined(GQ_VERIFY_BUILD)
#define GQ_VERIFY(cond, message) GQ_CHECK(cond, message)
#else
#define GQ_VERIFY(cond, message) \
  do {                           \
  } while (0)
#endif
