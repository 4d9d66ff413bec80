#pragma once
// The tile selector: program column 21, packed from the tile chips' columns of a matrix-product
// row, least significant bit first:
//   bit  0      accumulation active (c1918), set on every matrix-product row
//   bit  1      first chunk: the group's accumulators restart (c1919)
//   bits 2..7   the accumulator group 0..63 (index of the set column of 1920..1983)
//   bit  8      reduce active: the group's last chunk of a stripe, whose four entries are XORed
//               into the stripe's chain (c2244)
//   bit  9      reduce start: the reduce row of group 0, which starts the chain (c2245)
// The trace and program writers pack it with `pack_tile_selector`; the composite body ties the
// packed column to its parts with the same weights.

#include <cstddef>
#include <cstdint>

namespace gq::aipow_zk {

// The accumulator groups a row can select (bits 2..7).
inline constexpr std::size_t tile_groups = 64;

namespace tile_selector_weight {
inline constexpr std::uint64_t accum_active = 1;
inline constexpr std::uint64_t accum_first = 2;
inline constexpr std::uint64_t group = 4;
inline constexpr std::uint64_t reduce_active = 256;
inline constexpr std::uint64_t reduce_start = 512;
static_assert(group * tile_groups == reduce_active, "the group field fills bits 2..7");
}  // namespace tile_selector_weight

// The tile selector of a matrix-product row of `group` (below 64): `first_chunk` when its
// accumulators restart, `last_chunk` when it closes the group's stripe.
constexpr std::uint64_t pack_tile_selector(std::uint64_t group, bool first_chunk, bool last_chunk) {
  namespace w = tile_selector_weight;
  return w::accum_active + w::accum_first * first_chunk + w::group * group + w::reduce_active * last_chunk +
         w::reduce_start * (last_chunk && group == 0);
}

}  // namespace gq::aipow_zk
