/*
 * Checks how nouns are encoded in a 64-bit word, how atoms are normalised and measured, how tuples
 * nest, and when two nouns count as equal. Each test builds its nouns in a local NounSlab and
 * reads them back through the shared space object, so the nouns are used only while their slab is
 * in scope. Most atoms start as little-endian bytes, text or a 64-bit value. The equality tests
 * rely on the normal form checked earlier and also write to cell headers directly to show the
 * effect of a cached mug.
 */
#include "noun/atom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "noun/mug.h"
#include "noun/noun_equal.h"
#include "support/noun_space.h"

namespace gq::noun {
namespace {

using test::space;

std::vector<std::uint8_t> bytes_of(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Data words of an atom: the direct word, or the indirect atom's words.
std::vector<std::uint64_t> words_of(Noun atom) {
  // A direct atom gives exactly one word, so 0 comes back as {0} and not as an empty list.
  if (atom.is_direct()) return {atom.raw()};
  // In the memory of an indirect atom, word 1 is the count of data words and the data starts at
  // word 2, least significant word first: 2^64 reads as {0, 1}.
  const std::uint64_t* m = indirect_memory(atom, space);
  return std::vector<std::uint64_t>(m + 2, m + 2 + m[1]);
}

TEST(NounWord, FormsFollowTheTopBits) {
  NounSlab slab;
  const Noun direct = direct_atom(direct_max);
  // One more than direct_max, so this is the smallest value that no longer fits in a direct atom.
  const Noun indirect = atom_from_u64(slab, std::uint64_t{1} << 63);
  const Noun cell = make_cell(slab, Noun(1), Noun(2));
  EXPECT_TRUE(direct.is_direct() && direct.is_atom() && !direct.is_cell());
  EXPECT_TRUE(indirect.is_indirect() && indirect.is_atom() && !indirect.is_direct());
  EXPECT_TRUE(cell.is_cell() && !cell.is_atom());
  EXPECT_EQ(indirect.raw() >> 60, 0x8u);  // 1000: tag 100, offset flag clear
  EXPECT_EQ(cell.raw() >> 60, 0xCu);      // 1100
  // The word encodes the address shifted right by 3.
  EXPECT_EQ(cell_memory(cell, space), reinterpret_cast<std::uint64_t*>(cell.raw() << 3));
  EXPECT_EQ(cell_head(cell, space), Noun(1));
  EXPECT_EQ(cell_tail(cell, space), Noun(2));
  // Index 2 skips the header and the size word and lands on the first data word.
  EXPECT_EQ(resolve_noun_pointer(indirect, indirect_mask, space)[2], std::uint64_t{1} << 63);
}

// EXPECT_DEATH runs its statement in a child process, so each misuse can end that process while
// the test goes on to the next one.
TEST(NounWordDeathTest, FatalMisuse) {
  EXPECT_DEATH(direct_atom(std::uint64_t{1} << 63), "Number is greater than DIRECT_MAX");
  // The top four bits are 1001: the indirect tag 100 with the offset flag set.
  EXPECT_DEATH(resolve_noun_pointer(Noun(0x9000000000000001), indirect_mask, space),
               "an external arena is required to resolve offset nouns");
  // Shifted right by 3, this address becomes 0x1000000000000000, which would set bit 60, the
  // offset flag.
  EXPECT_DEATH(cell_noun(reinterpret_cast<const std::uint64_t*>(0x8000000000000000)),
               "expected stack-pointer Noun, got offset instead");
  NounSlab slab;
  const Noun one[] = {Noun(1)};
  EXPECT_DEATH(create_tuple(slab, one), "Cannot create tuple with fewer than 2 elements");
}

TEST(Atom, ConstructorsNormalise) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool direct;
    std::vector<std::uint64_t> words;
  };
  // Byte 0 is the least significant, so 'a', 'b' gives 0x6261. Zero bytes at the end never change
  // the value: the 17-byte case spans three words, loses the two zero ones and stays indirect
  // because its remaining word is 2^63.
  const Case cases[] = {
      {"empty is 0", {}, true, {0}},
      {"all zero bytes are 0", bytes_of({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true, {0}},
      {"2^63 - 1", bytes_of({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}), true, {direct_max}},
      {"2^63 is indirect of size 1", bytes_of({0, 0, 0, 0, 0, 0, 0, 0x80}), false, {std::uint64_t{1} << 63}},
      {"2^64 is indirect of size 2", bytes_of({0, 0, 0, 0, 0, 0, 0, 0, 1}), false, {0, 1}},
      {"16 bytes, upper zero, lower below 2^63",
       bytes_of({5, 0, 0, 0, 0, 0, 0, 0x7f, 0, 0, 0, 0, 0, 0, 0, 0}),
       true,
       {0x7f00000000000005}},
      {"top zero words dropped",
       bytes_of({0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       false,
       {std::uint64_t{1} << 63}},
      {"ab", bytes_of({'a', 'b'}), true, {0x6261}},
      {"ab and six zero bytes", bytes_of({'a', 'b', 0, 0, 0, 0, 0, 0}), true, {0x6261}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NounSlab slab;
    const Noun atom = atom_from_le_bytes(slab, c.bytes);
    EXPECT_EQ(atom.is_direct(), c.direct);
    EXPECT_EQ(words_of(atom), c.words);
    if (!atom.is_direct()) {
      // A zero top word would give one value several stored forms, with different sizes.
      EXPECT_NE(words_of(atom).back(), 0u);
    }
  }
  NounSlab slab;
  EXPECT_EQ(atom_from_u64(slab, direct_max), Noun(direct_max));
  const Noun big = atom_from_u64(slab, ~std::uint64_t{0});
  EXPECT_TRUE(big.is_indirect());
  EXPECT_EQ(words_of(big), std::vector<std::uint64_t>{~std::uint64_t{0}});
  // The first character lands in the lowest byte, so the hex constant reads backwards: 0x61 is 'a'
  // and 0x77 is 'w'.
  EXPECT_EQ(atom_from_text(slab, "ai-pow"), Noun(0x776F702D6961));
  EXPECT_EQ(atom_from_text(slab, "seq"), Noun(0x716573));
}

TEST(Atom, NormalizeAtomDropsTopZeroWords) {
  // Laid out as header, size 3, then the data 7, 0, 0. Dropping the two zero words leaves the
  // single word 7, which fits a direct atom.
  std::uint64_t memory[5] = {0, 3, 7, 0, 0};
  EXPECT_EQ(normalize_atom(memory), Noun(7));
  std::uint64_t wide[5] = {0, 3, 7, 9, 0};
  const Noun n = normalize_atom(wide);
  EXPECT_TRUE(n.is_indirect());
  // The size word in the caller's buffer is rewritten in place, from 3 to 2.
  EXPECT_EQ(wide[1], 2u);
  // A size of 0 with no data words is accepted and means the atom 0.
  std::uint64_t empty[2] = {0, 0};
  EXPECT_EQ(normalize_atom(empty), Noun(0));
}

TEST(Atom, LengthsAndValues) {
  NounSlab slab;
  const Noun two_64 = atom_from_le_bytes(slab, bytes_of({0, 0, 0, 0, 0, 0, 0, 0, 1}));
  const Noun two_63 = atom_from_u64(slab, std::uint64_t{1} << 63);
  struct Case {
    const char* name;
    Noun atom;
    std::uint64_t bits, bytes, words;
  };
  const Case cases[] = {
      {"0", Noun(0), 0, 0, 0},     {"1", Noun(1), 1, 1, 1},    {"255", Noun(255), 8, 1, 1},
      {"256", Noun(256), 9, 2, 1}, {"2^63", two_63, 64, 8, 1}, {"2^64", two_64, 65, 9, 2},
  };
  // The first argument of atom_block_count is the base-2 logarithm of the block size in bits: 0
  // counts bits, 3 bytes and 6 words. Counts round up, so 256 with its 9 bits takes 2 bytes, and 0
  // takes no blocks at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(atom_bit_length(c.atom, space), c.bits);
    EXPECT_EQ(atom_block_count(3, c.atom, space), c.bytes);
    EXPECT_EQ(atom_block_count(0, c.atom, space), c.bits);
    EXPECT_EQ(atom_block_count(6, c.atom, space), c.words);
  }
  EXPECT_EQ(atom_block_count(7, two_64, space), 1u);  // blocks of 128 bits
  EXPECT_EQ(atom_as_u64(Noun(42), space), 42u);
  EXPECT_EQ(atom_as_u64(two_63, space), std::uint64_t{1} << 63);
  // 2^64 needs 65 bits, so the conversion reports an error instead of returning the low word,
  // which would be 0.
  EXPECT_EQ(atom_as_u64(two_64, space), std::unexpected(NounError::NotRepresentable));
  // one_word: the same values, and nothing for a longer atom or a cell.
  EXPECT_EQ(one_word(Noun(42), space), std::optional<std::uint64_t>(42));
  EXPECT_EQ(one_word(two_63, space), std::optional<std::uint64_t>(std::uint64_t{1} << 63));
  EXPECT_EQ(one_word(two_64, space), std::nullopt);
  EXPECT_EQ(one_word(make_cell(slab, Noun(1), Noun(2)), space), std::nullopt);
  // The span covers whole 8-byte words, not just the significant bytes: 0x0102 needs two bytes and
  // still gives eight.
  EXPECT_EQ(atom_bytes(Noun(0x0102), space).span().size(), 8u);
  EXPECT_EQ(atom_bytes(two_64, space).span().size(), 16u);
  EXPECT_EQ(atom_bytes(two_64, space).span()[8], 1);
}

TEST(Atom, EqualsText) {
  NounSlab slab;
  const Noun pow = atom_from_text(slab, "pow");
  const Noun long_text = atom_from_text(slab, "a text longer than eight bytes");
  struct Case {
    const char* name;
    Noun noun;
    std::string text;
    bool equal;
  };
  // The text is compared as the atom it would make, so a zero at its end adds nothing. That case
  // passes the length 4 to std::string, because construction from the bare literal would stop at
  // the zero.
  const Case cases[] = {
      {"same text", pow, "pow", true},
      {"a nonzero byte follows", pow, "po", false},
      {"longer than the atom", pow, "powx", false},
      {"different text", pow, "poW", false},
      {"trailing zero in the text", pow, std::string("pow\0", 4), true},
      {"indirect atom", long_text, "a text longer than eight bytes", true},
      {"indirect atom, prefix", long_text, "a text longer than eight", false},
      {"a cell", make_cell(slab, pow, pow), "pow", false},
      {"empty text and 0", Noun(0), "", true},
      {"empty text and 1", Noun(1), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(atom_equals_text(c.noun, space, c.text), c.equal);
  }
}

TEST(Cell, TuplesNestToTheRight) {
  NounSlab slab;
  const Noun pair = create_tuple(slab, {Noun(1), Noun(2)});
  EXPECT_EQ(cell_head(pair, space), Noun(1));
  EXPECT_EQ(cell_tail(pair, space), Noun(2));
  const Noun triple = create_tuple(slab, {Noun(1), Noun(2), Noun(3)});
  EXPECT_TRUE(noun_equal(triple, make_cell(slab, Noun(1), make_cell(slab, Noun(2), Noun(3))), space));
  // The innermost cell is allocated first, then outward.
  EXPECT_LT(cell_memory(cell_tail(triple, space), space), cell_memory(triple, space));
  // Word 0 of a cell is where its cached mug goes, and a new cell starts with 0 there.
  EXPECT_EQ(cell_memory(triple, space)[0], 0u);
}

TEST(NounEqual, ComparesValues) {
  // Building the same noun in two slabs keeps equal addresses from deciding the result.
  NounSlab a, b;
  auto build = [](NounSlab& s) {
    const Noun big = atom_from_text(s, "a long atom of more than one word");
    const Noun shared = make_cell(s, big, Noun(7));
    return create_tuple(s, {shared, shared, Noun(0), atom_from_u64(s, ~std::uint64_t{0})});
  };
  const Noun x = build(a);
  const Noun y = build(b);
  EXPECT_TRUE(noun_equal(x, y, space));
  EXPECT_TRUE(noun_equal(x, x, space));

  NounSlab s;
  const Noun big1 = atom_from_text(s, "a long atom of more than one word");
  // The texts are 33 bytes long and differ only in the last one. That byte sits alone in the fifth
  // word, so a comparison that stopped after four words would call them equal.
  const Noun big2 = atom_from_text(s, "a long atom of more than one wore");
  struct Case {
    const char* name;
    Noun a, b;
    bool equal;
  };
  const Case cases[] = {
      {"cell and atom", make_cell(s, Noun(0), Noun(0)), Noun(0), false},
      {"atom and cell", big1, make_cell(s, Noun(0), Noun(0)), false},
      {"indirect atoms differ in the top byte", big1, big2, false},
      {"indirect and direct", atom_from_u64(s, std::uint64_t{1} << 63), Noun(1), false},
      {"tails differ", make_cell(s, Noun(1), Noun(2)), make_cell(s, Noun(1), Noun(3)), false},
      {"deep difference", create_tuple(s, {Noun(1), Noun(2), big1}),
       create_tuple(s, {Noun(1), Noun(2), big2}), false},
      {"cells stored apart", make_cell(s, big1, Noun(2)),
       make_cell(s, atom_from_text(s, "a long atom of more than one word"), Noun(2)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(noun_equal(c.a, c.b, space), c.equal);
    // Swapping the operands checks that the answer does not depend on which side is the cell, the
    // longer atom or the direct one.
    EXPECT_EQ(noun_equal(c.b, c.a, space), c.equal);
  }
}

TEST(NounEqual, DifferingCachedMugsEndTheComparison) {
  // Two cells equal in value whose headers claim different mugs: the mugs are trusted.
  NounSlab s;
  const Noun x = make_cell(s, Noun(1), Noun(2));
  const Noun y = make_cell(s, Noun(1), Noun(2));
  // Whoever writes a header must store the right mug, since a wrong one makes equal nouns compare
  // as different.
  cell_memory(x, space)[0] = 5;
  cell_memory(y, space)[0] = 6;
  EXPECT_FALSE(noun_equal(x, y, space));
  // With matching mugs the same two cells compare equal, so the headers alone caused the earlier
  // result.
  cell_memory(y, space)[0] = 5;
  EXPECT_TRUE(noun_equal(x, y, space));
}

TEST(NounEqual, DeepNounsUseNoCallStack) {
  NounSlab s;
  Noun a(0), b(0);
  // Each step puts the previous noun in the head, giving a chain 200000 cells deep on that side. A
  // comparison that recursed into heads would need a stack frame per level.
  for (int i = 0; i < 200000; ++i) {
    a = make_cell(s, a, Noun(i));
    b = make_cell(s, b, Noun(i));
  }
  EXPECT_TRUE(noun_equal(a, b, space));
  // The outermost tail is 199999 in a and 1 here, while the heads are equal in value and 199999
  // cells deep.
  EXPECT_FALSE(noun_equal(a, make_cell(s, cell_head(b, space), Noun(1)), space));
}

}  // namespace
}  // namespace gq::noun
