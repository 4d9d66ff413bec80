#pragma once
// InputChip: the noise lanes of a row are exactly the noise its program columns carry (eight lanes
// per column, balanced base 129, so the digits are unique and 129^8 < p never wraps), and each
// noised word is the base-256 packing of four input lanes plus their noise lanes. Rows without
// input bytes hold zeros in all these columns, so the constraints need no selector.

#include <cstddef>
#include <cstdint>

#include "aipow_zk/chips/row_access.h"
#include "aipow_zk/composite_layout.h"

namespace gq::aipow_zk::chips {

struct InputChip {
  static constexpr std::size_t num_constraints = 24;

  template <class AB>
  static void eval(AB& b) {
    const RowAccess<AB> x(b, col::noised_words + 16);
    for (std::size_t g = 0; g < 8; ++g) {
      const auto noise = weighted_column_sum(x, col::noise_lanes + 8 * g, 8, [](std::size_t j) {
        std::uint64_t w = 1;
        for (std::size_t t = 0; t < j; ++t) w *= 129;
        return w;
      });
      b.assert_zero(x[col::program_noise + g] - noise);
    }
    for (std::size_t w = 0; w < 16; ++w) {
      b.assert_zero(x[col::noised_words + w] -
                    (pack_bytes_le(x, col::input_lanes + 4 * w) + pack_bytes_le(x, col::noise_lanes + 4 * w)));
    }
  }
};

}  // namespace gq::aipow_zk::chips
