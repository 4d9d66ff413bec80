#pragma once
// The input cells of a row that carries matrix bytes: the signed bytes x (c33..), their unsigned
// twins x mod 256 (c97..), the noise e (c169..), the noise packed eight values to a cell in base 129
// (c161..) and the noised words, four digits x + e each in base 256 (c233..). The digits are signed
// and never reduced to bytes (matrix bytes lie in -64..64 and noise in -63..63, so x + e stays a
// signed byte); a packed value is stored as its field image.

#include <cstdint>
#include <span>

#include "field/goldilocks.h"

namespace gq::aipow_zk {

// Base-129 packing of eight signed noise values, least significant first; the digits lie in
// -64..64, so the packing is exact (129^8 < 2^63).
std::int64_t pack_noise_129(std::span<const std::int8_t> eight);

// Writes the input cells of `x.size()` bytes (a multiple of 8, at most 64) and their noise.
void write_input_lanes(std::span<field::Goldilocks> row, std::span<const std::int8_t> x,
                       std::span<const std::int8_t> e);

// The little-endian base-256 value of four signed digits: sum over t of x[t] 256^t.
std::int64_t signed_word_le(std::span<const std::int8_t> x4);

}  // namespace gq::aipow_zk
