/*
 * Builds atoms and cells in slab memory and reads atoms back. An atom block is a zero header word,
 * a size in words and the data, lowest word first; a cell block is a zero header, the head and the
 * tail. Atoms built from bytes pass through `normalize_atom`, which picks the direct or indirect
 * form, and the readers branch on that form.
 */
#include "noun/atom.h"

#include <bit>
#include <cstring>

namespace gq::noun {

static_assert(std::endian::native == std::endian::little, "atoms are stored as little-endian words");

Noun atom_from_le_bytes(NounSlab& slab, std::span<const std::uint8_t> bytes) {
  // Rounds up to whole words: 9 bytes take 2. The copy then fills only one byte of the second
  // word, and the other seven are zero because that word is cleared beforehand.
  const std::uint64_t words = (bytes.size() + 7) / 8;
  std::uint64_t* memory = slab.take_words(words + 2);
  memory[0] = 0;
  memory[1] = words;
  if (words > 0) memory[1 + words] = 0;  // the partial top word
  if (!bytes.empty()) std::memcpy(memory + 2, bytes.data(), bytes.size());
  return normalize_atom(memory);
}

Noun atom_from_u64(NounSlab& slab, std::uint64_t value) {
  if (value <= direct_max) return Noun(value);
  std::uint64_t* memory = slab.take_words(3);
  memory[0] = 0;
  memory[1] = 1;
  memory[2] = value;
  return indirect_noun(memory);
}

Noun normalize_atom(std::uint64_t* memory) {
  std::uint64_t size = memory[1];
  while (size > 1 && memory[1 + size] == 0) --size;
  // An empty input has no data word, so this must come before the read of `memory[2]`.
  if (size == 0) return Noun(0);
  if (size == 1 && memory[2] <= direct_max) return Noun(memory[2]);
  // Only the size shrinks; the dropped zero words stay allocated behind the atom.
  memory[1] = size;
  return indirect_noun(memory);
}

Noun make_cell(NounSlab& slab, Noun head, Noun tail) {
  std::uint64_t* memory = slab.take_words(3);
  memory[0] = 0;
  memory[1] = head.raw();
  memory[2] = tail.raw();
  return cell_noun(memory);
}

Noun create_tuple(NounSlab& slab, std::span<const Noun> nouns) {
  GQ_CHECK(nouns.size() >= 2, "Cannot create tuple with fewer than 2 elements");
  // The check above keeps this subtraction from wrapping. For three nouns i starts at 1, giving
  // [x1 x2], and the loop runs once more to put x0 in front.
  std::size_t i = nouns.size() - 2;
  Noun tuple = make_cell(slab, nouns[i], nouns[i + 1]);
  while (i-- > 0) tuple = make_cell(slab, nouns[i], tuple);
  return tuple;
}

std::uint64_t atom_bit_length(Noun atom, const NounSpace& space) {
  if (atom.is_direct()) return static_cast<std::uint64_t>(std::bit_width(atom.raw()));
  const std::uint64_t* memory = indirect_memory(atom, space);
  const std::uint64_t size = memory[1];
  std::uint64_t top = size;
  while (top > 0 && memory[1 + top] == 0) --top;  // normal atoms stop at once
  if (top == 0) return 0;
  // Full words below the top one count 64 bits each: two words with a top word of 1 give 64 + 1 =
  // 65.
  return 64 * (top - 1) + static_cast<std::uint64_t>(std::bit_width(memory[1 + top]));
}

std::uint64_t atom_block_count(unsigned e, Noun atom, const NounSpace& space) {
  if (atom.raw() == 0) return 0;
  // Blocks smaller than a word need the exact bit length: 9 bits at e = 3 make 1 + 1 = 2 blocks.
  if (e <= 5) {
    const std::uint64_t bits = atom_bit_length(atom, space);
    const std::uint64_t block = std::uint64_t{1} << e;
    return bits / block + (bits % block != 0);
  }
  // From e = 6 a block is 2^(e - 6) whole words, so the word count is enough, provided the top
  // word is nonzero. Three words at e = 7 make 2 blocks.
  const std::uint64_t words = atom.is_direct() ? 1 : indirect_memory(atom, space)[1];
  const unsigned shift = e - 6;
  // Shifting a 64-bit value by 64 or more is undefined, and a nonzero atom fits one block of that
  // size anyway.
  if (shift >= 64) return 1;
  return (words >> shift) + ((words & ((std::uint64_t{1} << shift) - 1)) != 0);
}

AtomBytes::AtomBytes(Noun atom, const NounSpace& space) {
  if (atom.is_direct()) {
    direct_ = atom.raw();
  } else {
    const std::uint64_t* memory = indirect_memory(atom, space);
    data_ = reinterpret_cast<const std::uint8_t*>(memory + 2);
    size_ = memory[1] * 8;
  }
}

std::expected<std::uint64_t, NounError> atom_as_u64(Noun atom, const NounSpace& space) {
  if (atom.is_direct()) return atom.raw();
  const std::uint64_t* memory = indirect_memory(atom, space);
  if (memory[1] != 1) return std::unexpected(NounError::NotRepresentable);
  return memory[2];
}

std::optional<std::uint64_t> one_word(Noun noun, const NounSpace& space) {
  if (noun.is_cell()) return std::nullopt;
  const auto v = atom_as_u64(noun, space);
  return v ? std::optional<std::uint64_t>(*v) : std::nullopt;
}

bool atom_equals_text(Noun noun, const NounSpace& space, std::string_view text) {
  if (noun.is_cell()) return false;
  // Kept as a named object because the span of a direct atom points into it.
  const AtomBytes bytes(noun, space);
  const std::span<const std::uint8_t> view = bytes.span();
  if (view.size() < text.size()) return false;
  // The view covers whole words, so "pow" is compared against 8 bytes and bytes 3 to 7 must be
  // zero.
  for (std::size_t i = text.size(); i < view.size(); ++i)
    if (view[i] != 0) return false;
  return text.empty() || std::memcmp(view.data(), text.data(), text.size()) == 0;
}

}  // namespace gq::noun
