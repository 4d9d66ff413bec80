#pragma once
// Mug: a 31-bit hash of a noun's value (1 .. 2^31 - 1; 0 marks "not computed" in a header).
//
// An atom hashes its significant little-endian bytes with MurmurHash3_x86_32 and seed
// 0xCAFEBABE; a cell hashes the significant bytes of mug(head) + mug(tail) * 2^32 with seed
// 0xDEADBEEF. The 32-bit hash h folds to (h >> 31) ^ (h & 0x7FFFFFFF); a fold of 0 takes the
// fallback 0x7FFF (atom) or 0xFFFE (cell). Cells and indirect atoms cache their mug in the
// header; direct atoms are hashed on demand. Mugs never leave the process.

#include <cstdint>
#include <span>

#include "noun/noun.h"

namespace gq::noun {

inline constexpr std::uint32_t atom_mug_seed = 0xCAFEBABE;
inline constexpr std::uint32_t cell_mug_seed = 0xDEADBEEF;
inline constexpr std::uint32_t atom_mug_fallback = 0x7FFF;
inline constexpr std::uint32_t cell_mug_fallback = 0xFFFE;

std::uint32_t murmur3_x86_32(std::span<const std::uint8_t> bytes, std::uint32_t seed);

// The folded mug of an atom's significant bytes.
std::uint32_t mug_atom_bytes(std::uint32_t seed, std::uint32_t fallback, Noun atom, const NounSpace& space);

// The mug of any noun. Caches the mug of every cell and indirect atom it reaches that had none;
// uses an explicit stack, so deep nouns are fine. Writes headers: one thread per noun at a time.
std::uint32_t mug_noun(Noun noun, const NounSpace& space);

}  // namespace gq::noun
