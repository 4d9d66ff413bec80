#pragma once
// The two Merkle digest types.
//
// `Tip5Digest`: lanes 0-4 of a Tip5 state, five Goldilocks words (canonical as produced here).
// Equality is the field's, so a word stored as p + k equals k. 40 bytes.
// `Blake3Digest`: 32 bytes, compared byte by byte.
// The zero digest (all limbs or bytes zero) is the value-initialised one, `Digest{}`.

#include <array>
#include <cstddef>
#include <cstdint>

#include "field/goldilocks.h"

namespace gq::hash {

inline constexpr std::size_t tip5_digest_limbs = 5;
inline constexpr std::size_t blake3_digest_bytes = 32;

using Tip5Digest = std::array<field::Goldilocks, tip5_digest_limbs>;
using Blake3Digest = std::array<std::uint8_t, blake3_digest_bytes>;

}  // namespace gq::hash
