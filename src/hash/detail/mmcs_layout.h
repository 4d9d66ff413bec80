#pragma once
// The height rules shared by the commit and the verifier of the mixed-matrix commitment.

#include <cstddef>
#include <optional>
#include <span>

#include "field/log2.h"
#include "hash/mmcs_error.h"

namespace gq::hash::detail {

// The smallest power of two at least h (1 for h <= 1).
constexpr std::size_t next_pow2(std::size_t h) { return std::size_t{1} << field::log2_ceil(h); }

// The first matrix, in the given order, whose height is not ceil_div(max_height, 2^bits_reduced),
// or whose depth lies above the cap layer (bits_reduced > L - min(cap_height, L)). A height of 0
// counts as 1 for its depth and so always fails.
inline std::optional<MmcsError::IncompatibleHeights> first_incompatible_height(std::span<const std::size_t> heights,
                                                                              std::size_t max_height,
                                                                              std::size_t cap_height) {
  const std::size_t log_max = field::log2_ceil(max_height);
  const std::size_t deepest = log_max - std::min(cap_height, log_max);
  for (std::size_t h : heights) {
    const std::size_t bits_reduced = log_max - field::log2_ceil(h);
    const std::size_t expected = ((max_height - 1) >> bits_reduced) + 1;
    if (h != expected) return MmcsError::IncompatibleHeights{h, max_height, expected, bits_reduced};
    if (bits_reduced > deepest)
      return MmcsError::IncompatibleHeights{h, max_height, ((max_height - 1) >> deepest) + 1, deepest};
  }
  return std::nullopt;
}

}  // namespace gq::hash::detail
