#pragma once
// Noun: one 64-bit word holding an atom (a natural number of any size) or a cell (an ordered
// pair of nouns).
//
// Representation, by the top bits of the word:
//   bit 63 = 0        direct atom: the whole word is the value (0 .. direct_max = 2^63 - 1)
//   bits 63..61 = 100 indirect atom: bits 59..0 are the address of its memory shifted right by 3
//   bits 63..61 = 110 cell: bits 59..0 are the address of its memory shifted right by 3
// Bit 60 is the offset flag: such a word holds a word offset into an external arena instead of
// an address. This program never builds one; bits 60 and 61 are 0 in every word it builds.
//
// Memory of a pointer noun, in 64-bit words (addresses are 8-byte aligned):
//   indirect atom: header, size s >= 1, then s data words, least significant first
//   cell:          header, head, tail
// The header holds the cached mug in bits 0..30 (0: not yet computed). Bits 32..63 are 0, except
// while jam runs over the noun: it keeps its value ids there and clears them before it returns.
//
// Invariants: atoms are always normal: every value below 2^63 is direct, an indirect atom's top
// data word is nonzero. Nouns are immutable once built, except for their headers.

#include <cstdint>

#include "platform/check.h"

namespace gq::noun {

inline constexpr std::uint64_t direct_max = (std::uint64_t{1} << 63) - 1;
inline constexpr std::uint64_t indirect_tag = 0x8000000000000000;
inline constexpr std::uint64_t cell_tag = 0xC000000000000000;
// Tag masks that `resolve_noun_pointer` takes for each pointer kind.
inline constexpr std::uint64_t indirect_mask = 0xC000000000000000;
inline constexpr std::uint64_t cell_mask = 0xE000000000000000;
inline constexpr std::uint64_t offset_flag = std::uint64_t{1} << 60;
inline constexpr std::uint64_t mug_bits = 0x7FFFFFFF;

class Noun {
 public:
  constexpr Noun() = default;
  constexpr explicit Noun(std::uint64_t word) : word_(word) {}

  constexpr std::uint64_t raw() const { return word_; }
  constexpr bool is_direct() const { return (word_ >> 63) == 0; }
  // A word whose top two bits are 1, 1 is a cell (the form 1, 1, 1 is never built).
  constexpr bool is_cell() const { return (word_ >> 62) == 3; }
  constexpr bool is_atom() const { return !is_cell(); }
  constexpr bool is_indirect() const { return (word_ >> 62) == 2; }
  constexpr bool is_pointer() const { return !is_direct(); }
  constexpr bool has_offset_flag() const { return (word_ & offset_flag) != 0; }

  friend constexpr bool operator==(Noun, Noun) = default;

 private:
  std::uint64_t word_ = 0;
};

// The context through which pointer words are resolved. Every space this program makes is
// empty: nouns live in slabs and their words hold plain addresses, so resolution is a mask and a
// shift. A space exists so that every operation states which memory its nouns come from.
struct NounSpace {};

// A direct atom of `value`; a value above direct_max is a fatal error.
inline Noun direct_atom(std::uint64_t value) {
  GQ_CHECK(value <= direct_max, "Number is greater than DIRECT_MAX");
  return Noun(value);
}

// The address of a pointer noun's memory. `mask` is indirect_mask or cell_mask. An offset word
// needs an external arena, which an empty space does not have: a fatal error.
inline std::uint64_t* resolve_noun_pointer(Noun noun, std::uint64_t mask, const NounSpace&) {
  GQ_CHECK(!noun.has_offset_flag(), "an external arena is required to resolve offset nouns");
  return reinterpret_cast<std::uint64_t*>((noun.raw() & ~mask & 0x0FFFFFFFFFFFFFFF) << 3);
}

// Pointer words from memory addresses. An address with bit 63 set cannot be encoded.
inline Noun indirect_noun(const std::uint64_t* memory) {
  const auto address = reinterpret_cast<std::uint64_t>(memory);
  GQ_CHECK((address >> 63) == 0, "expected stack-pointer Noun, got offset instead");
  return Noun((address >> 3) | indirect_tag);
}
inline Noun cell_noun(const std::uint64_t* memory) {
  const auto address = reinterpret_cast<std::uint64_t>(memory);
  GQ_CHECK((address >> 63) == 0, "expected stack-pointer Noun, got offset instead");
  return Noun((address >> 3) | cell_tag);
}

// Accessors of pointer nouns; the caller has checked the form.
inline std::uint64_t* cell_memory(Noun cell, const NounSpace& space) {
  return resolve_noun_pointer(cell, cell_mask, space);
}
inline std::uint64_t* indirect_memory(Noun atom, const NounSpace& space) {
  return resolve_noun_pointer(atom, indirect_mask, space);
}
inline Noun cell_head(Noun cell, const NounSpace& space) { return Noun(cell_memory(cell, space)[1]); }
inline Noun cell_tail(Noun cell, const NounSpace& space) { return Noun(cell_memory(cell, space)[2]); }

// Memory of any pointer noun (cell or indirect atom), whose word 0 is the header.
inline std::uint64_t* pointer_memory(Noun noun, const NounSpace& space) {
  return resolve_noun_pointer(noun, noun.is_cell() ? cell_mask : indirect_mask, space);
}

}  // namespace gq::noun
