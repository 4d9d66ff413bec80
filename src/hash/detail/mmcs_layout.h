#pragma once
// The height rules shared by the commit and the verifier of the mixed-matrix commitment.

#include <algorithm>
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

// The number of digests in the cap of a tree whose tallest matrix has `max_height` >= 1 rows:
// the layer min(cap_height, L) steps below the root, with every layer but the root padded to even
// length, and at most 2^cap_height digests (L = clog2(max_height)). The commit produces caps of
// exactly this length.
constexpr std::size_t cap_length(std::size_t max_height, std::size_t cap_height) {
  // Layer sizes in 128 bits: the padded leaf layer of a height of 2^64 - 1 has 2^64 digests.
  __extension__ using Size = unsigned __int128;
  Size sizes[66] = {};
  std::size_t layers = 0;
  Size size = Size{max_height} + (max_height > 1 && max_height % 2 == 1 ? 1 : 0);
  sizes[layers++] = size;
  while (size >= 2) {
    const Size n = size / 2;
    size = n + (size >= 4 && n % 2 == 1 ? 1 : 0);
    sizes[layers++] = size;
  }
  const std::size_t c = std::min(cap_height, layers - 1);
  const Size widest = Size{1} << std::min<std::size_t>(c, 64);
  return static_cast<std::size_t>(std::min(sizes[layers - 1 - c], widest));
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
