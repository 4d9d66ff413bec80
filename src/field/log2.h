#pragma once
// Base-2 logarithms of sizes that must be powers of two.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/check.h"

namespace gq::field {

// k with 2^k = n; aborts with "Not a power of two" otherwise (0 included).
constexpr std::size_t log2_strict(std::uint64_t n) {
  GQ_CHECK(n != 0 && std::has_single_bit(n), "Not a power of two");
  return static_cast<std::size_t>(std::countr_zero(n));
}

// The smallest k with 2^k >= n (0 for n <= 1).
constexpr std::size_t log2_ceil(std::uint64_t n) {
  return n <= 1 ? 0 : static_cast<std::size_t>(64 - std::countl_zero(n - 1));
}

inline std::vector<std::size_t> collect_log2_strict(std::span<const std::size_t> values) {
  std::vector<std::size_t> out;
  out.reserve(values.size());
  for (std::size_t v : values) out.push_back(log2_strict(v));
  return out;
}

}  // namespace gq::field
