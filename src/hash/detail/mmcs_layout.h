#pragma once
// The height rules shared by the commit and the verifier of the mixed-matrix commitment.

#include <cstddef>
#include <optional>
#include <span>

#include "field/log2.h"
#include "hash/mmcs_error.h"

namespace gq::hash::detail {

// x >> n, 0 once every bit is shifted out (heights near 2^64 have depths of 64).
constexpr std::size_t shift_right(std::size_t x, std::size_t n) { return n >= 64 ? 0 : x >> n; }

// ceil_div(max_height, 2^depth), for max_height >= 1.
constexpr std::size_t height_at_depth(std::size_t max_height, std::size_t depth) {
  return shift_right(max_height - 1, depth) + 1;
}

// The number of sibling digests an opening carries: one per compression step from the leaf
// layer (at depth log_max_height) up to the cap layer.
constexpr std::size_t opening_proof_length(std::size_t log_max_height, std::size_t cap_height) {
  return cap_height < log_max_height ? log_max_height - cap_height : 0;
}

// The first matrix, in the given order, whose height is not ceil_div(max_height, 2^bits_reduced)
// (a height of 0 counts as 1 for its depth and so always fails); when every height keeps that
// rule, the first matrix whose depth lies above the cap layer (bits_reduced > L - min(cap_height,
// L)). The rule is checked over the whole batch first, so a batch that breaks it reports the same
// matrix whatever the cap height.
inline std::optional<MmcsError::IncompatibleHeights> first_incompatible_height(std::span<const std::size_t> heights,
                                                                              std::size_t max_height,
                                                                              std::size_t cap_height) {
  const std::size_t log_max = field::log2_ceil(max_height);
  for (std::size_t h : heights) {
    const std::size_t bits_reduced = log_max - field::log2_ceil(h);
    const std::size_t expected = height_at_depth(max_height, bits_reduced);
    if (h != expected) return MmcsError::IncompatibleHeights{h, max_height, expected, bits_reduced};
  }
  const std::size_t deepest = log_max - std::min(cap_height, log_max);
  for (std::size_t h : heights) {
    if (log_max - field::log2_ceil(h) > deepest)
      return MmcsError::IncompatibleHeights{h, max_height, height_at_depth(max_height, deepest), deepest};
  }
  return std::nullopt;
}

}  // namespace gq::hash::detail
