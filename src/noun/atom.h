#pragma once
// Building nouns in a slab and reading atoms.
//
// Every constructor returns normal atoms: values below 2^63 are direct, an indirect atom has at
// least one data word and a nonzero top word. Text tags are atoms whose little-endian bytes are
// the text ("pow" is 0x776F70).

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "noun/noun.h"
#include "noun/noun_error.h"
#include "noun/noun_slab.h"

namespace gq::noun {

// The atom whose little-endian bytes are `bytes`; trailing zero bytes do not change it.
Noun atom_from_le_bytes(NounSlab& slab, std::span<const std::uint8_t> bytes);
inline Noun atom_from_text(NounSlab& slab, std::string_view text) {
  return atom_from_le_bytes(slab, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
// A one-word atom: direct below 2^63, else an indirect atom of size 1.
Noun atom_from_u64(NounSlab& slab, std::uint64_t value);

// Normalises a freshly written indirect atom at `memory` (header, size, data): drops top zero
// words, turns a one-word value below 2^63 into a direct atom (its memory stays in the slab).
Noun normalize_atom(std::uint64_t* memory);

Noun make_cell(NounSlab& slab, Noun head, Noun tail);
// [x0 [x1 [... [x(n-2) x(n-1)]]]] for n >= 2 nouns, innermost cell allocated first.
Noun create_tuple(NounSlab& slab, std::span<const Noun> nouns);
inline Noun create_tuple(NounSlab& slab, std::initializer_list<Noun> nouns) {
  return create_tuple(slab, std::span<const Noun>(nouns.begin(), nouns.size()));
}

// Number of significant bits; 0 for the atom 0.
std::uint64_t atom_bit_length(Noun atom, const NounSpace& space);
// Number of blocks of 2^e bits the atom occupies (e = 3: significant bytes); 0 for the atom 0.
std::uint64_t atom_block_count(unsigned e, Noun atom, const NounSpace& space);

// A byte view of an atom: the 8 little-endian bytes of a direct word, or the size * 8 data
// bytes of an indirect atom. Valid as long as the atom's slab.
class AtomBytes {
 public:
  AtomBytes(Noun atom, const NounSpace& space);
  std::span<const std::uint8_t> span() const {
    if (data_ == nullptr) return {reinterpret_cast<const std::uint8_t*>(&direct_), 8};
    return {data_, size_};
  }

 private:
  std::uint64_t direct_ = 0;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};
inline AtomBytes atom_bytes(Noun atom, const NounSpace& space) { return AtomBytes(atom, space); }

// The value of an atom of at most one word; NotRepresentable for a longer atom.
std::expected<std::uint64_t, NounError> atom_as_u64(Noun atom, const NounSpace& space);

// The value of an atom of at most one word; nothing for a cell or a longer atom.
std::optional<std::uint64_t> one_word(Noun noun, const NounSpace& space);

// True when `noun` is an atom whose bytes are exactly `text` (all higher bytes zero).
bool atom_equals_text(Noun noun, const NounSpace& space, std::string_view text);

}  // namespace gq::noun
