#pragma once
// Equality assertions on sizes whose failure message names both sides, in the form that the
// callers' diagnostics expect:
//   assertion `left == right` failed
//     left: 3
//    right: 4

#include <cstddef>

namespace gq::field::detail {

[[noreturn]] void sizes_differ(std::size_t left, std::size_t right) noexcept;

inline void assert_sizes_equal(std::size_t left, std::size_t right) noexcept {
  if (left != right) [[unlikely]]
    sizes_differ(left, right);
}

}  // namespace gq::field::detail
