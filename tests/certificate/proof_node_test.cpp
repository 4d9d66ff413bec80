// Proof nodes: their noun forms by known answers, round trips through nouns and jammed bytes,
// every decoder error with its exact message, and damaged input that must never stop the process.

#include "certificate/proof_node.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

#include "noun/atom.h"
#include "noun/noun_equal.h"
#include "support/noun_space.h"
#include "support/goldilocks_order.h"

namespace gq::certificate {

using noun::CueLimits;
using noun::Noun;
using noun::NounSlab;
using noun::NounSpace;
using noun::atom_from_le_bytes;
using noun::atom_from_text;
using noun::create_tuple;
using noun::make_cell;
using noun::noun_equal;
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using P = ProofNode;
using E = CertificateError;

using noun::test::space;
using gq::test::p;

// The first character lands in the lowest byte, so "xyz" becomes the number 0x7A7978, which is why
// the invalid tag case below reports 8026488 in decimal.
Noun text(NounSlab& s, std::string_view t) { return atom_from_text(s, t); }
// Lays each word out as eight bytes, lowest first, and joins them into one atom, so the first word
// is the least significant. An atom is a plain number, so high zero bytes leave no trace: {0, 1}
// is 2^64, nine significant bytes rather than sixteen, and the error cases below rely on that
// count.
Noun words(NounSlab& s, std::initializer_list<std::uint64_t> ws) {
  std::vector<std::uint8_t> bytes;
  for (std::uint64_t w : ws)
    for (unsigned k = 0; k < 8; ++k) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
  return atom_from_le_bytes(s, bytes);
}

// Compares each encoded node with a noun assembled by hand, then decodes it again. The hand-built
// noun matters because a round trip alone would still pass if encoder and decoder shared the same
// mistake.
TEST(ProofNodeTest, NodesHaveTheirKnownNouns) {
  struct Case {
    const char* name;
    ProofNode node;
    // Takes the slab as an argument so that the expected noun is built in the same slab as the
    // encoded one, separately for each case.
    std::function<Noun(NounSlab&)> noun;
  };
  const Case cases[] = {
      {"unit", P::Unit{}, [](NounSlab& s) { return make_cell(s, text(s, "n"), Noun(0)); }},
      {"bool", P::Bool{true}, [](NounSlab& s) { return make_cell(s, Noun(0x62), Noun(1)); }},
      {"u64 2^63", P::U64{std::uint64_t{1} << 63},
       [](NounSlab& s) { return make_cell(s, Noun(0x75), words(s, {std::uint64_t{1} << 63})); }},
      {"i64 -1", P::I64{-1},
       [](NounSlab& s) { return make_cell(s, Noun(0x69), words(s, {~std::uint64_t{0}})); }},
      {"ext2", P::Ext2{{Goldilocks(5), Goldilocks(p + 2)}},
       [](NounSlab& s) {
         // The first coordinate is the low word. The second was given as p + 2 and must appear
         // reduced, as 2, since the decoder accepts only values below p.
         return make_cell(s, text(s, "ext2"), words(s, {5, 2}));
       }},
      {"bytes 01 02 00", P::Bytes{{1, 2, 0}},
       [](NounSlab& s) {
         // Byte 01 is lowest, giving 0x0201. The final 00 cannot be seen in the atom, so only the
         // length 3 lets the decoder restore it.
         return create_tuple(s, {text(s, "bytes"), Noun(3), Noun(0x0201)});
       }},
      {"no bytes", P::Bytes{{}},
       [](NounSlab& s) {
         // Empty input still carries both a length and an atom, each 0, so the tail stays a cell;
         // a bare atom there is rejected as a shape error.
         return create_tuple(s, {text(s, "bytes"), Noun(0), Noun(0)});
       }},
      {"u64s", P::U64s{{1, 0}},
       [](NounSlab& s) {
         // The second element is zero and sits in the high word, so the atom is just 1 and the
         // count 2 is what preserves it.
         return create_tuple(s, {text(s, "u64s"), Noun(2), Noun(1)});
       }},
      {"i64s", P::I64s{{-2}},
       [](NounSlab& s) {
         // Signed values are stored as their 64-bit two's complement pattern: -2 is all ones
         // except the lowest bit, which is ~1.
         return create_tuple(s, {text(s, "i64s"), Noun(1), words(s, {~std::uint64_t{1}})});
       }},
      {"ext2s", P::Ext2s{{{Goldilocks(1), Goldilocks(0)}}},
       [](NounSlab& s) {
         // The count is in pairs, not words: one pair of 16 bytes gives 1. The pair (1, 0) has a
         // zero high word, so its atom is also 1.
         return create_tuple(s, {text(s, "ext2s"), Noun(1), Noun(1)});
       }},
      {"empty list", P::List{}, [](NounSlab& s) { return make_cell(s, text(s, "seq"), Noun(0)); }},
      {"list", P::List{{P::Unit{}, P::None{}}},
       [](NounSlab& s) {
         const Noun unit = make_cell(s, text(s, "n"), Noun(0));
         const Noun none = make_cell(s, text(s, "none"), Noun(0));
         // The items form a right-nested list closed by 0, that is [unit [none 0]]. The terminator
         // is not a node and adds nothing to the node count.
         return make_cell(s, text(s, "seq"), create_tuple(s, {unit, none, Noun(0)}));
       }},
      {"map", P::Map{{{P::U64{1}, P::Bool{false}}}},
       [](NounSlab& s) {
         // An entry is a cell with the key's noun as head and the value's noun as tail, both full
         // tagged nodes; the map chains such entries and ends in 0 as a list does.
         const Noun entry =
             make_cell(s, make_cell(s, Noun(0x75), Noun(1)), make_cell(s, Noun(0x62), Noun(0)));
         return make_cell(s, text(s, "map"), make_cell(s, entry, Noun(0)));
       }},
      {"some", P::Some(P::U64{7}),
       [](NounSlab& s) { return make_cell(s, text(s, "some"), make_cell(s, Noun(0x75), Noun(7))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NounSlab slab;
    const Noun built = c.node.to_noun(slab);
    EXPECT_TRUE(noun_equal(built, c.noun(slab), space));
    // Counters build up inside the budget during decoding, so each case starts with a fresh one.
    ProofNodeBudget budget;
    const auto back = ProofNode::from_noun(built, space, budget);
    ASSERT_TRUE(back.has_value()) << debug_string(back.error());
    EXPECT_TRUE(*back == c.node);
  }
}

// A node holding every variant, nested.
ProofNode every_variant() {
  P::List list;
  // Picks values at the edges: the largest u64, the smallest i64, p - 1 as the largest canonical
  // field element, and bytes with zeros at both ends. The second extension pair is all zero, so
  // its 16 bytes exist only through the count. In the last item the inner Some is wrapped in
  // ProofNode because Some(Some(x)) would otherwise just construct the same single Some instead of
  // nesting two.
  list.items = {P::Unit{},
                P::Bool{false},
                P::U64{~std::uint64_t{0}},
                P::I64{std::numeric_limits<std::int64_t>::min()},
                P::Ext2{{Goldilocks(p - 1), Goldilocks(0)}},
                P::Ext2s{{{Goldilocks(3), Goldilocks(p - 1)}, {Goldilocks(0), Goldilocks(0)}}},
                P::Bytes{{0, 0, 7, 0, 0}},
                P::U64s{{0, 1, ~std::uint64_t{0}}},
                P::I64s{{-1, 0, 5}},
                P::None{},
                P::Some(ProofNode(P::Some(P::Bytes{{}})))};
  P::Map map;
  map.entries.emplace_back(P::U64{1}, ProofNode(list));
  map.entries.emplace_back(P::Bytes{{9}}, P::List{});
  // The round-trip test replaces the child of this outer Some through std::get, so the root must
  // stay a Some or that access throws.
  return P::Some(ProofNode(map));
}

TEST(ProofNodeTest, EveryVariantRoundTripsThroughNounsAndJammedBytes) {
  const ProofNode node = every_variant();
  NounSlab slab;
  slab.set_root(node.to_noun(slab));
  ProofNodeBudget budget;
  const auto back = ProofNode::from_noun(slab.root(), space, budget);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(*back == node);
  // Outer Some and map make 2, the u64 key and its list 2, the list's eleven items 11, the Some
  // and bytes inside the last item 2, and the bytes key with its empty list 2: 19 in total.
  // Changing the sample tree means recounting here.
  EXPECT_EQ(budget.nodes, 19u);
  // Only the vector variants are charged, at their declared size: two extension pairs 32, five
  // bytes 5, three u64 24, three i64 24, and the one-byte key 1. Empty bytes add 0, and single
  // u64, i64 and ext2 values add nothing.
  EXPECT_EQ(budget.payload_bytes, 32u + 5 + 24 + 24 + 1);
  // Follows the longer path, from the slab's root to jammed bytes and back, where the check above
  // decoded the noun directly.
  const auto jammed = proof_node_from_jam(slab.jam());
  ASSERT_TRUE(jammed.has_value());
  EXPECT_TRUE(*jammed == node);
  // Copies are deep.
  ProofNode copy = node;
  EXPECT_TRUE(copy == node);
  // Both roots remain Some after this, so the comparison that follows can only fail if equality
  // descends into the child.
  std::get<P::Some>(copy.value).child = std::make_unique<ProofNode>(P::Unit{});
  EXPECT_FALSE(copy == node);
}

// One rejected noun with the error value and the exact text expected for it. The limits come last
// and have a default, so only cases that need unusual limits name them.
struct ErrorCase {
  const char* name;
  std::function<Noun(NounSlab&)> noun;
  E error;
  const char* message;
  CueLimits limits = {};
};

Noun tagged(NounSlab& s, std::string_view tag, Noun tail) { return make_cell(s, text(s, tag), tail); }
// Builds [tag [count atom]]. The count is a noun rather than an integer and is not compared with
// the atom, so cases can pass a cell, an oversized number or a count that contradicts the payload.
Noun vec(NounSlab& s, std::string_view tag, Noun count, Noun atom) {
  return tagged(s, tag, make_cell(s, count, atom));
}
// Wraps a unit in the given number of Some nodes, giving levels + 1 nodes in all. With the root at
// depth 0 the unit sits at depth equal to levels, so 256 is accepted and 257, which makes 258
// nodes, is not.
Noun nested_some(NounSlab& s, int levels) {
  Noun n = tagged(s, "n", Noun(0));
  for (int i = 0; i < levels; ++i) n = tagged(s, "some", n);
  return n;
}
// Builds from the tail, putting each new cell in front of the previous list; zero entries leave
// the bare terminator 0.
Noun unit_list(NounSlab& s, int entries) {
  Noun list(0);
  for (int i = 0; i < entries; ++i) list = make_cell(s, tagged(s, "n", Noun(0)), list);
  return list;
}

TEST(ProofNodeTest, EveryDecoderErrorHasItsMessage) {
  CueLimits any_length;
  // Lifts the length limit so that the size computation is reached. 2^61 elements of 8 bytes, or
  // 2^60 of 16, make 2^64 bytes, which no longer fits in 64 bits; under default limits the length
  // error would come first.
  any_length.max_vector_length = ~std::uint64_t{0};
  CueLimits small_atoms;
  // One u64 needs 8 bytes, one over this limit. The case using it holds the atom 1, a single byte,
  // so the limit is measured on the declared size.
  small_atoms.max_atom_bytes = 7;
  CueLimits two_entries;
  two_entries.max_list_length = 2;
  CueLimits three_nodes;
  // A list of three units is four nodes, because the list itself counts.
  three_nodes.max_noun_count = 3;
  CueLimits ten_bytes;
  ten_bytes.max_cumulative_atom_bytes = 10;
  const auto S = [](std::string_view l) { return E{E::Shape{l}}; };
  const auto L = [](std::string_view l) { return E{E::LimitExceeded{l}}; };
  const auto R = [](std::string_view l) { return E{E::IntegerOutOfRange{l}}; };
  const auto F = [](std::string_view l) { return E{E::NonCanonicalField{l}}; };
  // Arguments are the label, the declared byte count and the byte count found in the atom, in that
  // order.
  const auto M = [](std::string_view t, std::uint64_t d, std::uint64_t a) {
    return E{E::PackedLengthMismatch{t, d, a}};
  };
  const std::vector<ErrorCase> cases = {
      {"an atom", [](NounSlab&) { return Noun(5); }, S("proof node must be a tagged cell"),
       "recursive certificate noun has invalid shape: proof node must be a tagged cell"},
      {"cell tag", [](NounSlab& s) { return make_cell(s, make_cell(s, Noun(1), Noun(2)), Noun(0)); },
       R("proof-node tag"), "integer field proof-node tag is out of range"},
      {"two-word tag",
       [](NounSlab& s) {
         return make_cell(s, words(s, {1, 1}), Noun(0));
       },
       R("proof-node tag"), "integer field proof-node tag is out of range"},
      {"tag xyz", [](NounSlab& s) { return tagged(s, "xyz", Noun(0)); }, E{E::InvalidTag{0x7A7978}},
       "recursive certificate noun has invalid proof-node tag 8026488"},
      {"unit tail 1", [](NounSlab& s) { return tagged(s, "n", Noun(1)); }, S("unit proof-node tail"),
       "recursive certificate noun has invalid shape: unit proof-node tail"},
      {"bool 2", [](NounSlab& s) { return tagged(s, "b", Noun(2)); },
       S("bool proof-node value must be 0 or 1"),
       "recursive certificate noun has invalid shape: bool proof-node value must be 0 or 1"},
      {"bool of two words",
       [](NounSlab& s) {
         // The value is 2^64, which does not fit in a 64-bit integer, so it fails as out of range;
         // a 2 is readable as an integer and fails later as a shape error.
         return tagged(s, "b", words(s, {0, 1}));
       },
       R("bool proof-node value"), "integer field bool proof-node value is out of range"},
      {"bool cell", [](NounSlab& s) { return tagged(s, "b", make_cell(s, Noun(0), Noun(0))); },
       R("bool proof-node value"), "integer field bool proof-node value is out of range"},
      {"u64 2^64",
       [](NounSlab& s) {
         // 2^64 is the smallest number a u64 cannot hold.
         return tagged(s, "u", words(s, {0, 1}));
       },
       R("u64 proof-node value"), "integer field u64 proof-node value is out of range"},
      {"i64 of nine bytes",
       [](NounSlab& s) {
         // The same 2^64 as in the u64 case gives a different error, because an i64 is read as a
         // string of at most 8 bytes and this atom has nine.
         return tagged(s, "i", words(s, {0, 1}));
       },
       M("i64 proof-node value", 8, 9), "i64 proof-node value declares 8 bytes but atom contains 9 bytes"},
      {"i64 cell", [](NounSlab& s) { return tagged(s, "i", make_cell(s, Noun(0), Noun(0))); },
       S("expected atom bytes"), "recursive certificate noun has invalid shape: expected atom bytes"},
      {"ext2 c0 = p",
       [](NounSlab& s) {
         // The decoder refuses p instead of reducing it to 0; otherwise two different nouns would
         // decode to the same element.
         return tagged(s, "ext2", words(s, {p, 0}));
       },
       F("ext2.c0"), "field element ext2.c0 is not canonical"},
      {"ext2 c1 = p",
       [](NounSlab& s) {
         return tagged(s, "ext2", words(s, {0, p}));
       },
       F("ext2.c1"), "field element ext2.c1 is not canonical"},
      {"ext2 of 17 bytes",
       [](NounSlab& s) {
         // The third word starts at byte 17, so a 1 there is the smallest excess over the 16 bytes
         // of a pair.
         return tagged(s, "ext2", words(s, {0, 0, 1}));
       },
       M("ext2", 16, 17), "ext2 declares 16 bytes but atom contains 17 bytes"},
      {"bytes of 3 under 2", [](NounSlab& s) { return vec(s, "bytes", Noun(2), Noun(0x10000)); },
       M("bytes", 2, 3), "bytes declares 2 bytes but atom contains 3 bytes"},
      {"bytes atom tail", [](NounSlab& s) { return tagged(s, "bytes", Noun(5)); }, S("bytes proof-node"),
       "recursive certificate noun has invalid shape: bytes proof-node"},
      {"u64s atom tail", [](NounSlab& s) { return tagged(s, "u64s", Noun(5)); }, S("u64s proof-node"),
       "recursive certificate noun has invalid shape: u64s proof-node"},
      {"i64s atom tail", [](NounSlab& s) { return tagged(s, "i64s", Noun(5)); }, S("i64s proof-node"),
       "recursive certificate noun has invalid shape: i64s proof-node"},
      {"ext2s atom tail", [](NounSlab& s) { return tagged(s, "ext2s", Noun(5)); }, S("ext2s proof-node"),
       "recursive certificate noun has invalid shape: ext2s proof-node"},
      {"bytes length cell",
       [](NounSlab& s) { return vec(s, "bytes", make_cell(s, Noun(1), Noun(1)), Noun(0)); },
       R("bytes length"), "integer field bytes length is out of range"},
      {"u64s length of two words",
       [](NounSlab& s) {
         return vec(s, "u64s", words(s, {0, 1}), Noun(0));
       },
       R("u64s length"), "integer field u64s length is out of range"},
      {"i64s length cell",
       [](NounSlab& s) { return vec(s, "i64s", make_cell(s, Noun(1), Noun(1)), Noun(0)); }, R("i64s length"),
       "integer field i64s length is out of range"},
      {"ext2s length cell",
       [](NounSlab& s) { return vec(s, "ext2s", make_cell(s, Noun(1), Noun(1)), Noun(0)); },
       R("ext2s length"), "integer field ext2s length is out of range"},
      {"bytes longer than the vector limit",
       [](NounSlab& s) { return vec(s, "bytes", Noun(1'000'001), Noun(0)); }, L("bytes length"),
       "recursive certificate noun exceeds bytes length limit"},
      {"u64s longer than the vector limit",
       [](NounSlab& s) { return vec(s, "u64s", Noun(1'000'001), Noun(0)); }, L("u64s length"),
       "recursive certificate noun exceeds u64s length limit"},
      {"i64s longer than the vector limit",
       [](NounSlab& s) { return vec(s, "i64s", Noun(1'000'001), Noun(0)); }, L("i64s length"),
       "recursive certificate noun exceeds i64s length limit"},
      {"ext2s longer than the vector limit",
       [](NounSlab& s) { return vec(s, "ext2s", Noun(1'000'001), Noun(0)); }, L("ext2s length"),
       "recursive certificate noun exceeds ext2s length limit"},
      {"u64s bytes overflow",
       [](NounSlab& s) { return vec(s, "u64s", Noun(std::uint64_t{1} << 61), Noun(0)); }, L("u64s bytes"),
       "recursive certificate noun exceeds u64s bytes limit", any_length},
      {"i64s bytes overflow",
       [](NounSlab& s) { return vec(s, "i64s", Noun(std::uint64_t{1} << 61), Noun(0)); }, L("i64s bytes"),
       "recursive certificate noun exceeds i64s bytes limit", any_length},
      {"ext2s bytes overflow",
       [](NounSlab& s) { return vec(s, "ext2s", Noun(std::uint64_t{1} << 60), Noun(0)); }, L("ext2s bytes"),
       "recursive certificate noun exceeds ext2s bytes limit", any_length},
      {"vector beyond the atom limit", [](NounSlab& s) { return vec(s, "u64s", Noun(1), Noun(1)); },
       L("atom bytes"), "recursive certificate noun exceeds atom bytes limit", small_atoms},
      {"vector payload cell",
       [](NounSlab& s) { return vec(s, "u64s", Noun(1), make_cell(s, Noun(0), Noun(0))); },
       S("expected atom bytes"), "recursive certificate noun has invalid shape: expected atom bytes"},
      {"u64s of 9 bytes under 1",
       [](NounSlab& s) {
         return vec(s, "u64s", Noun(1), words(s, {0, 1}));
       },
       M("u64s", 8, 9), "u64s declares 8 bytes but atom contains 9 bytes"},
      {"i64s of 9 bytes under 1",
       [](NounSlab& s) {
         return vec(s, "i64s", Noun(1), words(s, {0, 1}));
       },
       M("i64s", 8, 9), "i64s declares 8 bytes but atom contains 9 bytes"},
      {"ext2s of 17 bytes under 1",
       [](NounSlab& s) {
         return vec(s, "ext2s", Noun(1), words(s, {0, 0, 1}));
       },
       M("ext2s", 16, 17), "ext2s declares 16 bytes but atom contains 17 bytes"},
      {"ext2s c0 = p",
       [](NounSlab& s) {
         // The first pair is valid and p sits in the second, which shows that the check goes
         // beyond the first element.
         return vec(s, "ext2s", Noun(2), words(s, {0, 0, p, 0}));
       },
       F("ext2s.c0"), "field element ext2s.c0 is not canonical"},
      {"ext2s c1 = p",
       [](NounSlab& s) {
         return vec(s, "ext2s", Noun(1), words(s, {0, p}));
       },
       F("ext2s.c1"), "field element ext2s.c1 is not canonical"},
      {"list ending in 5",
       [](NounSlab& s) { return tagged(s, "seq", make_cell(s, tagged(s, "n", Noun(0)), Noun(5))); },
       S("improper proof-node list"),
       "recursive certificate noun has invalid shape: improper proof-node list"},
      {"map ending in 5", [](NounSlab& s) { return tagged(s, "map", Noun(5)); }, S("improper proof-node map"),
       "recursive certificate noun has invalid shape: improper proof-node map"},
      {"map entry atom", [](NounSlab& s) { return tagged(s, "map", make_cell(s, Noun(5), Noun(0))); },
       S("proof-node map entry"), "recursive certificate noun has invalid shape: proof-node map entry"},
      {"list of three under two", [](NounSlab& s) { return tagged(s, "seq", unit_list(s, 3)); },
       L("proof-node list length"), "recursive certificate noun exceeds proof-node list length limit",
       two_entries},
      {"map of three under two",
       [](NounSlab& s) {
         Noun list(0);
         for (int i = 0; i < 3; ++i)
           list = make_cell(s, make_cell(s, tagged(s, "n", Noun(0)), tagged(s, "n", Noun(0))), list);
         return tagged(s, "map", list);
       },
       L("proof-node map length"), "recursive certificate noun exceeds proof-node map length limit",
       two_entries},
      {"none tail 1", [](NounSlab& s) { return tagged(s, "none", Noun(1)); }, S("none proof-node tail"),
       "recursive certificate noun has invalid shape: none proof-node tail"},
      {"258 nested nodes", [](NounSlab& s) { return nested_some(s, 257); }, L("proof-node depth"),
       "recursive certificate noun exceeds proof-node depth limit"},
      {"four nodes under three", [](NounSlab& s) { return tagged(s, "seq", unit_list(s, 3)); },
       L("proof-node count"), "recursive certificate noun exceeds proof-node count limit", three_nodes},
      {"twelve payload bytes under ten",
       [](NounSlab& s) {
         const Noun six = vec(s, "bytes", Noun(6), Noun(1));
         // The same noun appears twice and is charged twice, 6 + 6 = 12 over the limit of 10,
         // although each atom holds just one significant byte.
         return tagged(s, "seq", create_tuple(s, {six, six, Noun(0)}));
       },
       L("cumulative atom bytes"), "recursive certificate noun exceeds cumulative atom bytes limit",
       ten_bytes},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    NounSlab slab;
    ProofNodeBudget budget{c.limits};
    const auto r = ProofNode::from_noun(c.noun(slab), space, budget);
    // An assertion that stops the test, since error() may be read only when decoding failed.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error) << debug_string(r.error());
    EXPECT_EQ(error_message(r.error()), c.message);
  }
}

// Values exactly at a limit must pass and the next one up must fail, which pins the comparisons
// against being off by one.
TEST(ProofNodeTest, LimitsAreInclusive) {
  NounSlab slab;
  ProofNodeBudget deep;
  EXPECT_TRUE(ProofNode::from_noun(nested_some(slab, 256), space, deep).has_value());  // depth 256
  CueLimits limits;
  limits.max_list_length = 3;
  limits.max_noun_count = 4;
  limits.max_cumulative_atom_bytes = 12;
  ProofNodeBudget exact{limits};
  const Noun six = vec(slab, "bytes", Noun(6), Noun(1));
  // Three entries and four nodes meet their limits exactly and raise no error. The payload reaches
  // 12 after the second entry, still allowed, and 18 with the third, so the byte limit is the one
  // reported.
  EXPECT_TRUE(
      ProofNode::from_noun(tagged(slab, "seq", create_tuple(slab, {six, six, six, Noun(0)})), space, exact)
          .error() == E{E::LimitExceeded{"cumulative atom bytes"}});
  // A new budget is needed because the failed decode has already used up part of the previous one.
  ProofNodeBudget fits{limits};
  const auto r =
      ProofNode::from_noun(tagged(slab, "seq", create_tuple(slab, {six, six, Noun(0)})), space, fits);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(fits.nodes, 3u);
  EXPECT_EQ(fits.payload_bytes, 12u);
  ProofNodeBudget atom_limit;
  atom_limit.limits.max_atom_bytes = 16;
  // One pair is declared as 16 bytes, exactly the atom limit.
  EXPECT_TRUE(ProofNode::from_noun(vec(slab, "ext2s", Noun(1), Noun(3)), space, atom_limit).has_value());
}

TEST(ProofNodeTest, DamagedJammedBytesNeverStopTheDecoder) {
  NounSlab slab;
  slab.set_root(every_variant().to_noun(slab));
  const std::vector<std::uint8_t> valid = slab.jam();
  // The fixed seed, used without library distributions, gives the same damage on each run, so a
  // reported round number can be reproduced.
  std::mt19937_64 rng(99);
  for (int round = 0; round < 3000; ++round) {
    // Each round starts from the valid bytes again, so damage does not pile up.
    std::vector<std::uint8_t> bytes = valid;
    // Flips one to three bits. Two flips may hit the same bit and cancel out, so a round can end
    // up with valid input.
    for (int k = 0, flips = 1 + static_cast<int>(rng() % 3); k < flips; ++k)
      bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    // About one round in ten also cuts the input to a random shorter length, possibly to nothing.
    if (rng() % 10 == 0) bytes.resize(rng() % bytes.size());
    const auto r = proof_node_from_jam(bytes);
    // Rejection is an acceptable result. Accepted input has to be the one encoding of its node, so
    // a decoder that tolerated a second spelling of the same tree would fail the comparison below.
    if (r) {
      // Whatever decodes re-encodes to the same jammed bytes.
      NounSlab again;
      again.set_root(r->to_noun(again));
      EXPECT_EQ(again.jam(), bytes) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace gq::certificate
