#pragma once
// Small index helpers of the FRI code.

#include <cstddef>
#include <cstdint>

namespace gq::fri::detail {

// a + b, or SIZE_MAX when the sum does not fit: sizes read from a proof are summed this way so
// that a huge value fails the bound check that follows instead of wrapping below it.
constexpr std::size_t saturating_add(std::size_t a, std::size_t b) {
  const std::size_t s = a + b;
  return s < a ? SIZE_MAX : s;
}

}  // namespace gq::fri::detail
