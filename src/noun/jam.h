#pragma once
// Jam: the canonical bit-stream serialisation of a noun.
//
// Items, each starting at the current bit (bits least significant first):
//   atom a:                  0, then the length code of a
//   cell [h t]:              1 0, then the item of h, then the item of t
//   back-reference to bit p: 1 1, then the length code of p
// Length code of a: a = 0 is the single bit 1; otherwise with b = bit length of a and c = bit
// length of b: c zero bits, a 1 bit, the low c - 1 bits of b, then the b bits of a.
//
// A noun equal in value to one written earlier refers back to the first item's position, except
// an atom that is not longer (in bits) than that position, which is written again. The stream
// is therefore a function of the value alone: one noun has exactly one jam, and cue demands it.

#include <cstdint>
#include <vector>

#include "noun/noun.h"

namespace gq::noun {

// The jam bytes of `noun`: ceil(bits / 8) bytes, the last one never 0. Uses the headers of the
// noun as scratch and restores them, so a noun must not be jammed or mugged by two threads at
// once. Time and memory are linear in the noun's stored size, whatever its sharing.
std::vector<std::uint8_t> jam(Noun noun, const NounSpace& space);

}  // namespace gq::noun
