/*
 * Checks the two decoders of jammed nouns: cue, which builds a noun in a slab and ignores whatever
 * follows it in the stream, and cue_with_limits, which also enforces size limits and accepts a
 * stream only when jamming the decoded noun gives the same bytes back. Malformed streams are
 * spelled as strings of 0 and 1 and packed into bytes by bits_to_bytes, so a test can place a
 * fault at an exact bit and pin how the two decoders differ on it. Larger inputs come from jam
 * itself or from generators with fixed seeds, which keeps failures repeatable.
 */
#include "noun/cue.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "noun/atom.h"
#include "noun/jam.h"
#include "noun/noun_equal.h"
#include "noun_model.h"
#include "platform/hex.h"
#include "support/noun_space.h"

namespace gq::noun {
namespace {

using test::Bits;
using test::bits_to_bytes;
using test::length_code_u64;
using test::length_prefix;

using test::space;

std::vector<std::uint8_t> unhex(std::string_view text) { return platform::hex_decode(text).value(); }

GuardedCueError limit(std::string_view label) { return {GuardedCueError::LimitExceeded{label}}; }
GuardedCueError cue_error(CueError e) { return {GuardedCueError::Cue{e}}; }
// Expected where a stream decodes to a noun but is not the byte string jam writes for it; plain
// cue accepts such a stream.
const GuardedCueError non_canonical{GuardedCueError::NonCanonicalJam{}};

// Bits are read from the low end of each byte, so 02 starts with the bits 0, 1: the atom tag and
// the one-bit length code of zero. b009 holds 19 in 12 bits: tag 0, three zeros and a one, the low
// bits 1, 0 of the length 5, then the value 1, 1, 0, 0, 1.
TEST(Cue, DecodesKnownStreams) {
  struct Case {
    const char* hex;
    std::function<Noun(NounSlab&)> expected;
  };
  const Case cases[] = {
      {"02", [](NounSlab&) { return Noun(0); }},
      {"0c", [](NounSlab&) { return Noun(1); }},
      {"48", [](NounSlab&) { return Noun(2); }},
      {"b009", [](NounSlab&) { return Noun(19); }},
      {"29", [](NounSlab& s) { return make_cell(s, Noun(0), Noun(0)); }},
      {"3103", [](NounSlab& s) { return make_cell(s, Noun(1), Noun(1)); }},
      {"c5c849",
       [](NounSlab& s) {
         // A tuple nests to the right, so this is [[1 2] [1 2]]. In the stream the first [1 2]
         // fills bits 2 to 14; the second is the tag 11 and the code of position 2, which makes 23
         // bits in all.
         return create_tuple(s, {make_cell(s, Noun(1), Noun(2)), Noun(1), Noun(2)});
       }},
      {"010400000000000000002701",
       [](NounSlab& s) {
         // The first copy takes 79 bits from position 2 on, and the second is an 8-bit reference
         // to it: 89 bits, or 12 bytes.
         return make_cell(s, atom_from_u64(s, std::uint64_t{1} << 63),
                          atom_from_u64(s, std::uint64_t{1} << 63));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    // The expected noun has a slab of its own, so it shares no cells with the decoded one and
    // noun_equal has to compare values.
    NounSlab expected_slab;
    const Noun expected = c.expected(expected_slab);
    NounSlab slab;
    const auto root = cue(slab, unhex(c.hex));
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(noun_equal(*root, expected, space));
    EXPECT_EQ(slab.root(), *root);
    const auto limited = cue_with_limits(unhex(c.hex), CueLimits{});
    ASSERT_TRUE(limited.has_value());
    EXPECT_TRUE(noun_equal(limited->root(), expected, space));
  }
  // The second half of [[1 2] [1 2]] is the same memory as the first.
  NounSlab slab;
  const Noun root = *cue(slab, unhex("c5c849"));
  // noun_equal would not do here, because it also holds for two equal cells stored apart.
  EXPECT_EQ(cell_head(root, space), cell_tail(root, space));
}

TEST(Cue, IgnoresBitsAfterTheRootButLimitsDoNot) {
  NounSlab slab;
  // 02 alone is the whole jam of 0, so the second byte is surplus even though all its bits are
  // zero.
  EXPECT_EQ(cue(slab, unhex("0200")), Noun(0));
  EXPECT_EQ(cue_with_limits(unhex("0200"), CueLimits{}).error(), non_canonical);
  // An atom with a longer length code than needed: 1 announced as two bits.
  const std::vector<std::uint8_t> padded_one = bits_to_bytes("0" + length_prefix(2) + "10");
  // The seven bits are tag 0, the prefix 0010 for a width of two, and the value bits 1, 0, low bit
  // first. The value is 1, which jam writes in four bits as 0011.
  EXPECT_EQ(cue(slab, padded_one), Noun(1));
  EXPECT_EQ(cue_with_limits(padded_one, CueLimits{}).error(), non_canonical);
}

// Streams every decoder must reject, with the error of the plain and of the limited decoder.
TEST(Cue, RejectsMalformedStreams) {
  const Bits atom0 = "01";
  // A row gives the outcome for both decoders because they can disagree: what plain cue accepts
  // here is non-canonical for the limited one, and a reference wider than 64 bits has a different
  // error in each.
  struct Case {
    const char* name;
    Bits bits;
    std::optional<CueError> plain;  // nullopt: plain cue accepts
    GuardedCueError limited;
  };
  // Positions are bit offsets from the start of the stream. In "backref to no item start" the atom
  // 5 fills bits 2 to 9, so position 3 lies inside it. In "backref forward" the reference ends
  // before bit 17 and the 12 one bits stretch the stream to 29, so position 20 exists but has not
  // been decoded. The two atom cases turn on position 2 being two bits wide: jam writes a second
  // 3, which has two bits, and refers back for a second 4, which has three.
  const Case cases[] = {
      {"cell tag with nothing after it", "1", CueError::TruncatedBuffer,
       cue_error(CueError::TruncatedBuffer)},
      {"cell without its tail", "10" + atom0, CueError::TruncatedBuffer,
       cue_error(CueError::TruncatedBuffer)},
      {"atom length prefix cut", "0" + length_prefix(40).substr(0, 7), CueError::TruncatedBuffer,
       cue_error(CueError::TruncatedBuffer)},
      {"atom value cut", "0" + length_prefix(40) + std::string(30, '1'), CueError::TruncatedBuffer,
       cue_error(CueError::TruncatedBuffer)},
      {"backref position cut", "10" + atom0 + "11" + length_prefix(5) + "01", CueError::TruncatedBuffer,
       cue_error(CueError::TruncatedBuffer)},
      {"backref to the unfinished root",
       "10"
       "11" +
           length_code_u64(0) + atom0,
       CueError::BadBackref, cue_error(CueError::BadBackref)},
      {"backref to an unfinished ancestor",
       "10"
       "10"
       "11" +
           length_code_u64(2) + atom0 + atom0,
       CueError::BadBackref, cue_error(CueError::BadBackref)},
      {"backref to no item start",
       "10"
       "0" +
           length_code_u64(5) + "11" + length_code_u64(3),
       CueError::BadBackref, cue_error(CueError::BadBackref)},
      {"backref forward", "10" + atom0 + "11" + length_code_u64(20) + std::string(12, '1'),
       CueError::BadBackref, cue_error(CueError::BadBackref)},
      {"backref wider than 64 bits", "11" + length_prefix(65) + std::string(64, '0') + "1",
       CueError::BackrefTooBig, cue_error(CueError::BadBackref)},
      // The width is judged before the position is read: too big for cue, cut for the pre-scan.
      {"backref wider than 64 bits and cut", "11" + length_prefix(65) + "1", CueError::BackrefTooBig,
       cue_error(CueError::TruncatedBuffer)},
      // A cut position is a truncation, even when its bits so far point past the cursor.
      {"backref position cut, pointing past the cursor so far", "11" + length_prefix(8) + "1111",
       CueError::TruncatedBuffer, cue_error(CueError::TruncatedBuffer)},
      // 64 bits is still a valid width: the reference resolves, and only the re-jam objects.
      {"backref 64 bits wide to an earlier atom",
       "10" + atom0 + "11" + length_prefix(64) + "01" + std::string(62, '0'), std::nullopt, non_canonical},
      {"later copy referred to",
       "10"
       "10" +
           atom0 + atom0 +
           "10"
           "10" +
           atom0 + atom0 + "11" + length_code_u64(10),
       std::nullopt, non_canonical},
      {"cell written twice",
       "10"
       "10" +
           atom0 + atom0 + "10" + atom0 + atom0,
       std::nullopt, non_canonical},
      {"atom referred back where jam writes it",
       "10"
       "0" +
           length_code_u64(3) + "11" + length_code_u64(2),
       std::nullopt, non_canonical},
      {"atom written where jam refers back",
       "10"
       "0" +
           length_code_u64(4) + "0" + length_code_u64(4),
       std::nullopt, non_canonical},
      {"trailing one bit",
       "01"
       "1",
       std::nullopt, non_canonical},
      {"trailing zero bits", "01" + std::string(20, '0'), std::nullopt, non_canonical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last byte is filled up with zero bits, and the decoders see them as stream: "1" becomes
    // a cell tag followed by an atom whose zero run meets the end.
    const std::vector<std::uint8_t> bytes = bits_to_bytes(c.bits);
    NounSlab slab;
    const auto plain = cue(slab, bytes);
    if (c.plain) {
      // Comparing with std::unexpected fails both when cue returns a noun and when it returns
      // another error.
      EXPECT_EQ(plain, std::unexpected(*c.plain));
    } else {
      EXPECT_TRUE(plain.has_value());
    }
    const auto limited = cue_with_limits(bytes, CueLimits{});
    ASSERT_FALSE(limited.has_value());
    EXPECT_EQ(limited.error(), c.limited) << test::describe(limited.error());
  }
}

// A jam ends with a one bit that belongs to its last item, so dropping even one byte leaves an
// item unfinished. No prefix may pass as a smaller noun or fail with another error, and n = 0
// covers the empty stream.
TEST(Cue, EveryTruncationIsRejected) {
  test::ModelGenerator gen(7);
  for (int round = 0; round < 20; ++round) {
    NounSlab slab;
    const std::vector<std::uint8_t> full = jam(test::model_to_noun(slab, gen.noun(40, true)), space);
    for (std::size_t n = 0; n < full.size(); ++n) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " of " << full.size() << " bytes");
      // The span views the full stream, so a decoder that read beyond n would find the real
      // continuation instead of an end, and the test would notice.
      const std::span<const std::uint8_t> cut(full.data(), n);
      NounSlab decoded;
      EXPECT_EQ(cue(decoded, cut), std::unexpected(CueError::TruncatedBuffer));
      EXPECT_EQ(cue_with_limits(cut, CueLimits{}).error(), cue_error(CueError::TruncatedBuffer));
    }
  }
}

TEST(Cue, OverlongLengthCodes) {
  // A zero run of 65 bits cannot announce a length that fits 64 bits.
  const Bits run65 = std::string(65, '0') + "1" + std::string(64, '0');
  // The same bad length code is reported under the label of the item it belongs to, atom or
  // back-reference.
  EXPECT_EQ(cue_with_limits(bits_to_bytes("0" + run65), CueLimits{}).error(), limit("jam atom size"));
  EXPECT_EQ(cue_with_limits(bits_to_bytes("11" + run65), CueLimits{}).error(), limit("jam backref"));
  // A zero run of 64 announces about 2^63 bits: over the atom limit, and past the end of the
  // stream when the limit allows it.
  const Bits run64_max = std::string(64, '0') + "1" + std::string(63, '1') + "1";
  // The one bit and the 63 ones after the zero run spell the length 2^64 - 1, far over the default
  // atom limit.
  EXPECT_EQ(cue_with_limits(bits_to_bytes("0" + run64_max), CueLimits{}).error(), limit("jam atom bytes"));
  CueLimits huge_atoms;
  huge_atoms.max_atom_bytes = ~std::uint64_t{0};
  // With the byte limit out of the way the length itself is the problem: the cursor stands at bit
  // 129 after the code, and 129 + 2^64 - 1 does not fit 64 bits.
  EXPECT_EQ(cue_with_limits(bits_to_bytes("0" + run64_max), huge_atoms).error(), limit("jam atom size"));
  const Bits run64 = std::string(64, '0') + "1" + std::string(63, '0') + "1";
  // Here the length is exactly 2^63. Added to the cursor it still fits 64 bits, so the stream is
  // merely too short for it.
  EXPECT_EQ(cue_with_limits(bits_to_bytes("0" + run64), huge_atoms).error(),
            cue_error(CueError::TruncatedBuffer));
  NounSlab slab;
  EXPECT_EQ(cue(slab, bits_to_bytes("0" + run64)), std::unexpected(CueError::TruncatedBuffer));
  // A zero run that reaches the end of the stream is a truncation, however long.
  EXPECT_EQ(cue_with_limits(bits_to_bytes("0" + std::string(100, '0')), CueLimits{}).error(),
            cue_error(CueError::TruncatedBuffer));
}

// Plain cue ends the process on this input instead of returning an error, while cue_with_limits
// returns one. EXPECT_DEATH runs the call in a child process and matches the message it prints.
TEST(CueDeathTest, PlainCueStopsOnOverlongLengthCode) {
  NounSlab slab;
  const auto bytes = bits_to_bytes("0" + std::string(65, '0') + "1" + std::string(64, '0'));
  EXPECT_DEATH((void)cue(slab, bytes), "cue: length code longer than 64 bits");
}

// A stream that writes `per_level` cells at each of `levels` levels, every cell of a level
// referring back to two random cells of the level below, all leaves [0 0]: the cells of a level
// are equal values stored apart, wired so that comparing two of them meets ever more distinct
// pairs of memory. The cells sit at the leaves of a balanced tree, deepest level first. A
// re-jam that found repeats by comparing nouns pair by pair would take minutes here.
Bits cross_wired_levels(int levels, int per_level, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  // Bit positions where the cells of the level below and of the current level start; these are the
  // targets the back-references are drawn from.
  std::vector<std::uint64_t> below, current;
  std::vector<int> order;  // leaf i of the tree is cell order[i]
  const int leaves = levels * per_level;
  Bits out;
  int next = 0;
  // Writes the next cell. Calls must come in stream order, deepest level first, because a
  // reference may only name a cell that is already complete.
  auto leaf = [&] {
    const int level = next / per_level;  // 0 is the deepest
    // The first cell of a level turns the finished level into the reference targets. A moved-from
    // vector has no specified contents, hence the clear().
    if (next % per_level == 0) {
      below = std::move(current);
      current.clear();
    }
    ++next;
    // Recorded before the cell is written, since a reference names the position of the tag.
    current.push_back(out.size());
    if (level == 0) {
      out +=
          "10"
          "01"
          "01";
    } else {
      out +=
          "10"
          "11" +
          length_code_u64(below[rng() % below.size()]) + "11" + length_code_u64(below[rng() % below.size()]);
    }
  };
  // Halves the leaves and writes the left half first, so leaves appear in call order. The 6,400
  // leaves of the test below then lie under at most 13 cells, where a plain list of them would
  // break the default depth limit. The lambda takes itself as an argument because it cannot name
  // itself.
  auto tree = [&](auto&& self, int count) -> void {
    if (count == 1) return leaf();
    out += "10";
    self(self, count / 2);
    self(self, count - count / 2);
  };
  tree(tree, leaves);
  return out;
}

// All 64 cells of a level are equal, so the canonical form needs to write just one of them per
// level.
TEST(Cue, CrossWiredEqualSubtreesAreRejected) {
  const std::vector<std::uint8_t> bytes = bits_to_bytes(cross_wired_levels(100, 64, 3));
  NounSlab slab;
  const auto root = cue(slab, bytes);
  ASSERT_TRUE(root.has_value());
  const std::vector<std::uint8_t> canonical = jam(*root, space);
  EXPECT_LT(canonical.size(), bytes.size());  // every repeated cell becomes a back-reference
  EXPECT_EQ(cue_with_limits(bytes, CueLimits{}).error(), non_canonical);
  // The same noun in canonical form passes the same limits, so the rejection above is about the
  // form of the stream and not about its size.
  const auto accepted = cue_with_limits(canonical, CueLimits{});
  ASSERT_TRUE(accepted.has_value());
  EXPECT_TRUE(noun_equal(accepted->root(), *root, space));
}

// A head-side chain of `cells` cells over atoms 0.
std::vector<std::uint8_t> nested_cells(int cells) {
  NounSlab slab;
  Noun x(0);
  // Counting the root as depth 1, the innermost atoms end up at depth cells + 1.
  for (int i = 0; i < cells; ++i) x = make_cell(slab, x, Noun(0));
  return jam(x, space);
}

TEST(Cue, EnforcesEachLimit) {
  NounSlab slab;
  // The top byte 0xEE is not zero, so the atom's value really is 1,048,576 bytes long, exactly the
  // default limit.
  const std::vector<std::uint8_t> big_atom =
      jam(atom_from_le_bytes(slab, std::vector<std::uint8_t>(1048576, 0xEE)), space);
  const std::vector<std::uint8_t> bigger_atom =
      jam(atom_from_le_bytes(slab, std::vector<std::uint8_t>(1048577, 0xEE)), space);
  // Cells count as items too: [0 [0 0]] is two cells and three atoms.
  const std::vector<std::uint8_t> five_items =
      jam(make_cell(slab, Noun(0), make_cell(slab, Noun(0), Noun(0))), space);
  // Read as a stream this is an atom with an absurdly long zero run. Expecting the length error
  // shows that the input size is judged before the contents.
  std::vector<std::uint8_t> too_long(4194305, 0);
  too_long.back() = 1;
  const CueLimits defaults;
  CueLimits count4 = defaults;
  count4.max_noun_count = 4;
  CueLimits count5 = defaults;
  count5.max_noun_count = 5;
  CueLimits depth2 = defaults;
  depth2.max_noun_depth = 2;
  CueLimits depth2_count2 = depth2;
  depth2_count2.max_noun_count = 2;
  // [[0 0] 0]: its third item is both at depth 3 and the third item.
  const std::vector<std::uint8_t> head_pair =
      jam(make_cell(slab, make_cell(slab, Noun(0), Noun(0)), Noun(0)), space);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    CueLimits limits;
    std::optional<GuardedCueError> error;  // nullopt: accepted
  };
  // Limits are inclusive, so the cases come in pairs at and just over a limit.
  // JammedLengthExceeded holds the limit first and the actual size second: the two bytes b009
  // against a limit of 1 give {1, 2}.
  const Case cases[] = {
      {"255 nested cells: innermost atoms at depth 256", nested_cells(255), defaults, std::nullopt},
      {"256 nested cells", nested_cells(256), defaults, limit("jam noun depth")},
      {"depth 2 allows one cell", five_items, depth2, limit("jam noun depth")},
      {"over depth and count at one item: depth first", head_pair, depth2_count2, limit("jam noun depth")},
      {"five items within a count of 5", five_items, count5, std::nullopt},
      {"five items over a count of 4", five_items, count4, limit("jam noun count")},
      {"atom of 1,048,576 bytes", big_atom, defaults, std::nullopt},
      {"atom of 1,048,577 bytes", bigger_atom, defaults, limit("jam atom bytes")},
      {"input of 4,194,305 bytes", too_long, defaults,
       GuardedCueError{GuardedCueError::JammedLengthExceeded{4194304, 4194305}}},
      {"input over a small byte limit", unhex("b009"), CueLimits{.max_jammed_bytes = 1},
       GuardedCueError{GuardedCueError::JammedLengthExceeded{1, 2}}},
      {"input at a small byte limit", unhex("010400000000000000002701"), CueLimits{.max_jammed_bytes = 12},
       std::nullopt},
      {"empty input", {}, defaults, cue_error(CueError::TruncatedBuffer)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = cue_with_limits(c.bytes, c.limits);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error) << test::describe(result.error());
    } else {
      // The streamed text is evaluated only if the assertion fails, so error() is not called on a
      // result that holds a value.
      ASSERT_TRUE(result.has_value()) << test::describe(result.error());
      EXPECT_EQ(result->jam(), c.bytes);
    }
  }
}

TEST(Cue, ReadJamLength) {
  struct Case {
    const char* name;
    Bits bits;
    std::uint64_t start;
    std::expected<std::uint64_t, GuardedCueError> length;
    std::uint64_t cursor_after;
  };
  // A length code is a run of zeros as long as the width of the length, a one, and the length's
  // bits below its top bit. For 1000, ten bits wide, that is 10 + 1 + 9 = 20 bits. A run of 65 is
  // a limit error even when the bits after it are cut.
  const Case cases[] = {
      {"code of 0", "1", 0, 0, 1},
      {"code of 19 announces 5 bits", length_code_u64(19), 0, 5, 6},
      {"after an offset", "0" + length_prefix(1000), 1, 1000, 1 + 20},
      {"zero run of 64", std::string(64, '0') + "1" + std::string(63, '0'), 0, std::uint64_t{1} << 63, 128},
      {"zero run of 65", std::string(65, '0') + "1" + std::string(64, '0'), 0,
       std::unexpected(limit("label")), 0},
      {"zero run of 65, length bits cut", std::string(65, '0') + "1" + std::string(10, '0'), 0,
       std::unexpected(limit("label")), 0},
      {"length bits cut", length_prefix(1000).substr(0, 15), 0,
       std::unexpected(cue_error(CueError::TruncatedBuffer)), 0},
      {"no one bit", std::string(16, '0'), 0, std::unexpected(cue_error(CueError::TruncatedBuffer)), 0},
      {"cursor at the end", "1", 1, std::unexpected(cue_error(CueError::TruncatedBuffer)), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = bits_to_bytes(c.bits);
    std::uint64_t cursor = c.start;
    // The end is given in bits, so padding in the last byte does not count as stream: with "1" and
    // a cursor of 1 the input is used up, although its byte has seven more bits.
    EXPECT_EQ(read_jam_length(cursor, bytes, c.bits.size(), "label"), c.length);
    // The cursor is compared only on success; no position is required after an error.
    if (c.length) {
      EXPECT_EQ(cursor, c.cursor_after);
    }
  }
}

// The texts are compared in full. Those for CueError carry the "cue: " prefix, while those for
// NounError are the bare names.
TEST(NounErrors, DisplayTexts) {
  const std::pair<CueError, const char*> cue_cases[] = {
      {CueError::BadBackref, "cue: Bad backref"},
      {CueError::BackrefTooBig, "cue: backref too big"},
      {CueError::TruncatedBuffer, "cue: truncated buffer"},
  };
  for (const auto& [error, text] : cue_cases) EXPECT_EQ(error_message(error), text);
  EXPECT_EQ(debug_name(CueError::BadBackref), "BadBackref");
  EXPECT_EQ(debug_name(CueError::TruncatedBuffer), "TruncatedBuffer");
  EXPECT_EQ(error_message(NounError::NotRepresentable), "NotRepresentable");
  EXPECT_EQ(error_message(NounError::NotCell), "NotCell");
}

}  // namespace
}  // namespace gq::noun
