/*
 * Checks jam, which writes a noun as a bit stream, and mug, the hash cached in the headers of
 * cells and large atoms. Jam is held to three standards: known byte strings, a second jam written
 * from the definition over a model of the noun, and the round trip through cue. The tables build
 * each noun in a fresh slab, so no mug cached in a header carries over from one case to the next.
 * Several cases build the same value with different sharing in memory, because neither result may
 * depend on how a noun is stored.
 */
#include "noun/jam.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "noun/atom.h"
#include "noun/cue.h"
#include "noun/mug.h"
#include "noun/noun_equal.h"
#include "noun_model.h"
#include "platform/hex.h"
#include "support/noun_space.h"

namespace gq::noun {
namespace {

using test::Bits;
using test::bits_to_bytes;
using test::length_code_u64;

using test::space;

std::string hex(const std::vector<std::uint8_t>& bytes) { return platform::hex_encode(bytes); }

// The smallest atom that does not fit a direct noun, being one more than direct_max.
Noun two_63(NounSlab& s) { return atom_from_u64(s, std::uint64_t{1} << 63); }

// Known answers: the mug and the jam of small nouns (a field left empty has no known answer).
TEST(JamAndMug, KnownAnswers) {
  struct Case {
    const char* name;
    std::function<Noun(NounSlab&)> build;
    std::optional<std::uint32_t> mug;
    // Length of the jam in bits. It must be set in every row that has a jam_hex, because the check
    // below dereferences it without testing.
    std::optional<std::uint64_t> bits;
    const char* jam_hex;
  };
  const Case cases[] = {
      {"0", [](NounSlab&) { return Noun(0); }, 0x79FF04E8, 2, "02"},
      {"1", [](NounSlab&) { return Noun(1); }, 0x715C2A60, 4, "0c"},
      {"2", [](NounSlab&) { return Noun(2); }, 0x718B9468, 7, "48"},
      {"19", [](NounSlab&) { return Noun(19); }, std::nullopt, 12, "b009"},
      {"ai-pow", [](NounSlab& s) { return atom_from_text(s, "ai-pow"); }, 0x73003BAA, std::nullopt, nullptr},
      {"2^63", two_63, 0x135EB193, std::nullopt, nullptr},
      {"[0 0]", [](NounSlab& s) { return make_cell(s, Noun(0), Noun(0)); }, 0x192F5588, 6, "29"},
      {"[0 1]", [](NounSlab& s) { return make_cell(s, Noun(0), Noun(1)); }, 0x16A1233B, std::nullopt,
       nullptr},
      {"[1 0]", [](NounSlab& s) { return make_cell(s, Noun(1), Noun(0)); }, 0x44E4CE97, std::nullopt,
       nullptr},
      {"[1 1]", [](NounSlab& s) { return make_cell(s, Noun(1), Noun(1)); }, std::nullopt, 10, "3103"},
      {"[[1 2] [1 2]] stored apart",
       [](NounSlab& s) {
         // Two separate cells of equal value must jam like the shared cell of the next case:
         // repeats are found by value. The 23 bits are two cell tags (4), the atoms 1 (4) and 2
         // (7), and a reference to position 2 (8).
         return make_cell(s, make_cell(s, Noun(1), Noun(2)), make_cell(s, Noun(1), Noun(2)));
       },
       std::nullopt, 23, "c5c849"},
      {"[[1 2] [1 2]] shared",
       [](NounSlab& s) {
         const Noun c = make_cell(s, Noun(1), Noun(2));
         return make_cell(s, c, c);
       },
       std::nullopt, 23, "c5c849"},
      {"[2^63 2^63]", [](NounSlab& s) { return make_cell(s, two_63(s), two_63(s)); }, std::nullopt, 89,
       "010400000000000000002701"},
      // Nouns whose 32-bit hash folds to 0 take the fallback mugs.
      {"atom 0x6DDB5CD6: fallback", [](NounSlab&) { return Noun(0x6DDB5CD6); }, 0x7FFF, std::nullopt,
       nullptr},
      {"atom 0xB91A4685: one full block, no tail", [](NounSlab&) { return Noun(0xB91A4685); }, 0x63593525,
       std::nullopt, nullptr},
      {"[1 0xB91A4685]: fallback", [](NounSlab& s) { return make_cell(s, Noun(1), Noun(0xB91A4685)); },
       0xFFFE, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NounSlab slab;
    const Noun noun = c.build(slab);
    if (c.mug) {
      EXPECT_EQ(mug_noun(noun, space), *c.mug);
    }
    if (c.jam_hex == nullptr) continue;
    const std::vector<std::uint8_t> bytes = jam(noun, space);
    EXPECT_EQ(hex(bytes), c.jam_hex);
    // back() on an empty vector is undefined, so the test has to stop here if jam wrote nothing.
    ASSERT_FALSE(bytes.empty());
    // A jam ends with a one bit, so the highest set bit of the last byte marks its true end. For
    // 3103 that is 8 + bit_width(0x03) = 10 bits.
    EXPECT_EQ(8 * (bytes.size() - 1) + std::bit_width(bytes.back()), *c.bits);
    EXPECT_EQ(bytes, test::model_jam(test::noun_to_model(noun)));
  }
}

TEST(Mug, CachedInHeaders) {
  NounSlab slab;
  // Too long for a direct atom, so it lives in memory and has a header to cache a mug in.
  const Noun big = atom_from_text(slab, "a long atom of more than one word");
  const Noun cell = make_cell(slab, big, make_cell(slab, Noun(1), Noun(2)));
  // A zero header means no mug has been computed yet. This works because a hash that folds to 0 is
  // replaced by a fallback, so 0 never stands for a real mug.
  EXPECT_EQ(cell_memory(cell, space)[0], 0u);
  const std::uint32_t mug = mug_noun(cell, space);
  EXPECT_EQ(cell_memory(cell, space)[0], mug);
  EXPECT_EQ(indirect_memory(big, space)[0], mug_noun(big, space));
  // Hashing the outer cell leaves mugs in the cells below it as well.
  EXPECT_NE(cell_memory(cell_tail(cell, space), space)[0], 0u);
  // A second call reads the header: a planted value comes back.
  cell_memory(cell, space)[0] = 0xABCD00000000 | 0x1234;
  // The low 32 bits hold the mug; what is planted above them must not leak into the result.
  EXPECT_EQ(mug_noun(cell, space), 0x1234u);
  // Storing keeps the high header bits.
  const Noun other = make_cell(slab, Noun(3), Noun(4));
  cell_memory(other, space)[0] = 0x5500000000000000;
  const std::uint32_t m = mug_noun(other, space);
  // Jam keeps scratch ids in the high half, so a mug stored while they are there must not wipe
  // them out.
  EXPECT_EQ(cell_memory(other, space)[0], 0x5500000000000000 | m);
}

TEST(Mug, DependsOnValueOnly) {
  NounSlab slab;
  const std::vector<std::uint8_t> ab{'a', 'b'};
  // Eleven bytes take two words where "ab" needs one, yet the value is the same, so the zeros must
  // not reach the hash.
  const std::vector<std::uint8_t> ab_zeros{'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(mug_noun(atom_from_le_bytes(slab, ab), space),
            mug_noun(atom_from_le_bytes(slab, ab_zeros), space));
  std::vector<std::uint8_t> long_bytes(40, 0x5A);
  auto with_zeros = long_bytes;
  with_zeros.resize(64, 0);
  EXPECT_EQ(mug_noun(atom_from_le_bytes(slab, long_bytes), space),
            mug_noun(atom_from_le_bytes(slab, with_zeros), space));
  // Swapping head and tail must change the mug: the two halves are not hashed symmetrically.
  EXPECT_NE(mug_noun(make_cell(slab, Noun(0), Noun(1)), space),
            mug_noun(make_cell(slab, Noun(1), Noun(0)), space));
  // Murmur3 of the empty string with seed 0 is 0, with seed 1 it is 0x514E28B7.
  EXPECT_EQ(murmur3_x86_32({}, 0), 0u);
  EXPECT_EQ(murmur3_x86_32({}, 1), 0x514E28B7u);
}

TEST(Jam, BackReferencesWhereTheRuleSays) {
  // After the cell tag, the head starts at position 2, whose bit length is 2.
  const Bits atom3 = "0" + length_code_u64(3);
  // Three bits long, one more than position 2, while 3 only ties with it.
  const Bits atom4 = "0" + length_code_u64(4);
  struct Case {
    const char* name;
    std::function<Noun(NounSlab&)> build;
    Bits bits;
  };
  // A repeated atom becomes a reference only if its value has more bits than the position of its
  // first copy. Encoded sizes play no part: a second 4 would take 8 bits written out and takes 8
  // as a reference. A repeated cell becomes a reference even where that is longer, as with [0 0],
  // 6 bits written out against 8.
  const Case cases[] = {
      {"[1 1]: 1 is shorter than its position", [](NounSlab& s) { return make_cell(s, Noun(1), Noun(1)); },
       "10"
       "0" +
           length_code_u64(1) + "0" + length_code_u64(1)},
      {"[3 3]: a tie writes the atom", [](NounSlab& s) { return make_cell(s, Noun(3), Noun(3)); },
       "10" + atom3 + atom3},
      {"[4 4]: longer than its position", [](NounSlab& s) { return make_cell(s, Noun(4), Noun(4)); },
       "10" + atom4 + "11" + length_code_u64(2)},
      {"[[0 0] [0 0]]: a cell always refers back",
       [](NounSlab& s) {
         return make_cell(s, make_cell(s, Noun(0), Noun(0)), make_cell(s, Noun(0), Noun(0)));
       },
       "10"
       "10"
       "01"
       "01"
       "11" +
           length_code_u64(2)},
      {"[0 [0 0]]: the root is no earlier copy of its tail",
       [](NounSlab& s) { return make_cell(s, Noun(0), make_cell(s, Noun(0), Noun(0))); },
       "10"
       "01"
       "10"
       "01"
       "01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NounSlab slab;
    EXPECT_EQ(hex(jam(c.build(slab), space)), hex(bits_to_bytes(c.bits)));
  }
}

TEST(Jam, RepeatedTagRefersBack) {
  // "bytes" is a 39-bit atom; its first copy at position 2 makes the second a back-reference.
  NounSlab slab;
  const Noun tag = atom_from_text(slab, "bytes");
  // The last character is the top byte: "s" is 0x73, seven bits wide, so the atom has 4 * 8 + 7 =
  // 39 bits.
  ASSERT_EQ(atom_bit_length(tag, space), 39u);
  const Bits tag_item = "0" + test::length_code(test::model_atom({'b', 'y', 't', 'e', 's'})->atom);
  EXPECT_EQ(hex(jam(make_cell(slab, tag, tag), space)),
            hex(bits_to_bytes("10" + tag_item + "11" + length_code_u64(2))));
}

// Jam agrees with the jam written from the definition, and cue inverts it.
TEST(Jam, RandomNounsMatchTheDefinitionAndRoundTrip) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::ModelGenerator gen(seed);
    // Sizes run from 1 to 120 and the generator's flag is off for every third seed, so both of its
    // modes are covered.
    const test::ModelPtr model = gen.noun(1 + gen.pick(120), seed % 3 != 0);
    NounSlab slab;
    const Noun noun = test::model_to_noun(slab, model);
    const std::vector<std::uint8_t> bytes = jam(noun, space);
    ASSERT_EQ(bytes, test::model_jam(model));
    // A zero last byte would be surplus, and cue_with_limits would reject the stream.
    ASSERT_NE(bytes.back(), 0);

    NounSlab decoded;
    const auto root = cue(decoded, bytes);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(decoded.root(), *root);
    EXPECT_TRUE(noun_equal(*root, noun, space));
    // Jamming the decoded noun matters as well as comparing it: cue shares memory where the stream
    // has references, and that must not change the bytes.
    EXPECT_EQ(jam(*root, space), bytes);
    const auto limited = cue_with_limits(bytes, CueLimits{});
    ASSERT_TRUE(limited.has_value()) << test::describe(limited.error());
    EXPECT_TRUE(noun_equal(limited->root(), noun, space));
  }
}

// Shapes the random nouns above are too small for: depth, width, long atoms and heavy sharing.
TEST(Jam, LargeShapesRoundTrip) {
  // Only plain cue is used here, because the deep shapes go far beyond the default depth limit of
  // cue_with_limits. At 100,000 levels, code that used a stack frame per level would risk running
  // out of stack.
  struct Case {
    const char* name;
    std::function<Noun(NounSlab&)> build;
  };
  const Case cases[] = {
      {"deep on the head side",
       [](NounSlab& s) {
         Noun x(0);
         for (int i = 0; i < 100000; ++i) x = make_cell(s, x, Noun(i % 7));
         return x;
       }},
      {"deep on the tail side",
       [](NounSlab& s) {
         Noun x(0);
         for (int i = 0; i < 100000; ++i) x = make_cell(s, Noun(i), x);
         return x;
       }},
      {"wide balanced tree of distinct atoms",
       [](NounSlab& s) {
         std::vector<Noun> level;
         // Multiplying by an odd number modulo 2^64 maps different i to different values, so no
         // atom repeats and no reference can shorten the stream.
         for (std::uint64_t i = 0; i < 65536; ++i) level.push_back(atom_from_u64(s, i * 0x9E3779B97F4A7C15));
         while (level.size() > 1) {
           std::vector<Noun> up;
           // The level size starts at 65536, a power of two, and halves each round, so i + 1 stays
           // in range.
           for (std::size_t i = 0; i < level.size(); i += 2)
             up.push_back(make_cell(s, level[i], level[i + 1]));
           level = std::move(up);
         }
         return level[0];
       }},
      {"atoms of 0, 1, 63, 64, 65 and thousands of bits",
       [](NounSlab& s) {
         std::vector<Noun> atoms{Noun(0), Noun(1), Noun(direct_max),
                                 atom_from_u64(s, std::uint64_t{1} << 63)};
         for (std::size_t bits : {65, 1000, 4095, 4096, 4097, 20000}) {
           std::vector<std::uint8_t> bytes((bits + 7) / 8, 0xC3);
           // Sets just the top bit wanted, which makes the length exact: 65 bits take 9 bytes, the
           // last of them 1 << 0, and 4096 bits take 512 bytes, the last 0x80.
           bytes.back() = static_cast<std::uint8_t>(1u << ((bits - 1) % 8));
           atoms.push_back(atom_from_le_bytes(s, bytes));
         }
         // Every atom appears twice, so the long ones are also met as back-references.
         std::vector<Noun> twice = atoms;
         twice.insert(twice.end(), atoms.begin(), atoms.end());
         return create_tuple(s, twice);
       }},
      {"exponential tree through shared memory",
       [](NounSlab& s) {
         Noun x = atom_from_text(s, "leaf of the doubling tree");
         // 200 cells in memory stand for a tree of 2^200 leaves. Anything that walks the tree
         // without remembering the cells it has seen would not finish.
         for (int i = 0; i < 200; ++i) x = make_cell(s, x, x);
         return x;
       }},
      {"the same doubling tree stored apart at every level",
       [](NounSlab& s) {
         Noun a = atom_from_text(s, "leaf"), b = atom_from_text(s, "leaf");
         for (int i = 0; i < 200; ++i) {
           // The new a waits in a2 because b must still be built from the old one; assigned early,
           // it would nest b a level deeper and the two would stop being equal. At each level a
           // and b are equal cells in different memory, so a comparison that kept no record of its
           // results would double its work per level.
           const Noun a2 = make_cell(s, a, b);
           b = make_cell(s, b, a);
           a = a2;
         }
         return make_cell(s, a, b);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NounSlab slab;
    const Noun noun = c.build(slab);
    const std::vector<std::uint8_t> bytes = jam(noun, space);
    NounSlab decoded;
    const auto root = cue(decoded, bytes);
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(noun_equal(*root, noun, space));
    // The decoded noun shares memory differently from the original, and its mug must still be the
    // same.
    EXPECT_EQ(mug_noun(*root, space), mug_noun(noun, space));
    EXPECT_EQ(jam(*root, space), bytes);
    NounSlab copy;
    // Copying into another slab moves the noun to new memory, which must not change a byte of its
    // jam.
    EXPECT_EQ(jam(copy.copy_into(noun, space), space), bytes);
  }
}

}  // namespace
}  // namespace gq::noun
