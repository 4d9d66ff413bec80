#pragma once
// The height rule shared by every circuit table: the row count and the minimum height each
// rounded up to a power of two (fewer than 2 rows, or a minimum of 0, counting as 1), the larger
// of the two.

#include <algorithm>
#include <bit>
#include <cstdint>

namespace gq::circuit_air {

constexpr std::uint64_t table_height(std::uint64_t rows, std::uint64_t min_trace_height) {
  return std::max(std::bit_ceil(std::max<std::uint64_t>(rows, 1)),
                  std::bit_ceil(std::max<std::uint64_t>(min_trace_height, 1)));
}

}  // namespace gq::circuit_air
