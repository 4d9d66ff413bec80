// Header, mining config and periodic patterns: known answers, strict decoding and round trips.
#include <gtest/gtest.h>

#include <optional>

#include "aipow/glisk_header.h"
#include "aipow/mining_config.h"
#include "aipow/periodic_pattern.h"
#include "platform/hex.h"

namespace gq::aipow {
namespace {

using K = AiPowErrorKind;

// The tests here run wire bytes through decode, compare the resulting fields, and encode them back
// to the same bytes. Tables pair each malformed input with the error kind or full message it must
// give, which also fixes the order of the checks when an input breaks two rules. A pattern is
// three stride and length pairs. On the wire each pair is two bytes: the stride divided by the
// period of the dimensions before it, less one, and the length less one. The helpers turn hex into
// bytes and build patterns by hand.
std::vector<std::uint8_t> unhex(std::string_view h) { return *platform::hex_decode(h); }

// The expectation here is non-fatal: bad hex is reported, but the caller still gets an array and
// carries on.
std::array<std::uint8_t, 6> six(std::string_view h) {
  std::array<std::uint8_t, 6> out{};
  EXPECT_TRUE(platform::hex_decode_into(h, out));
  return out;
}

// Fills the dimensions directly, with no validation, so tests can hold patterns that decode would
// refuse and feed them to encode. Strides are absolute here, not the factors kept on the wire.
PeriodicPattern dims(std::uint32_t s0, std::uint32_t l0, std::uint32_t s1, std::uint32_t l1, std::uint32_t s2,
                     std::uint32_t l2) {
  PeriodicPattern p;
  p.dims = {PatternDim{s0, l0}, PatternDim{s1, l1}, PatternDim{s2, l2}};
  return p;
}

TEST(GliskHeader, LengthIsTheOnlyRuleAndHashesAreReversed) {
  for (const std::size_t len : {75u, 77u, 0u}) {
    auto h = GliskHeader::decode(std::vector<std::uint8_t>(len));
    ASSERT_FALSE(h);
    EXPECT_EQ(error_message(h.error()), "Glisk encoded header has wrong length: expected 76, got " + std::to_string(len));
  }
  std::vector<std::uint8_t> wire(76);
  // The multiplier 7 is odd, so all 76 bytes differ modulo 256 and a misplaced or unreversed field
  // can't match by chance. Byte 36 is 255 and byte 37 wraps to 6.
  for (std::size_t i = 0; i < wire.size(); ++i) wire[i] = static_cast<std::uint8_t>(i * 7 + 3);
  auto h = GliskHeader::decode(wire);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->version, 0x1811'0a03u);  // bytes 03 0a 11 18, little-endian
  // The previous hash takes wire bytes 4 to 35 and the merkle root 36 to 67. Both are held
  // reversed, so index 0 comes from the last wire byte of its field.
  EXPECT_EQ(h->merkle_root[0], wire[67]);
  EXPECT_EQ(h->merkle_root[31], wire[36]);
  EXPECT_EQ(h->prev_block_hash[0], wire[35]);
  const auto back = h->encode();
  // Encoding has to undo both reversals for this to hold.
  EXPECT_TRUE(std::equal(back.begin(), back.end(), wire.begin()));
}

TEST(PeriodicPattern, DecodingTable) {
  struct Case {
    // Example: 00 01 04 01 00 00 reads as stride 1, length 2 (period 2), then stride 2 * 5 = 10,
    // length 2 (period 20), then stride 20, length 1. Its indices are 0, 1, 10, 11.
    const char* bytes;
    // A factor of one before a length above one is a broken single stride, since it only lengthens
    // the dimension before it: 1x2 then 2x2 is the run 0..3, already written as 1x4. The period
    // may reach 2^24 but not pass it: 00ff01ff01ff gives 2^18 * 256 = 2^26.
    std::optional<K> error;
    std::vector<std::uint32_t> indices;
  } cases[] = {
      {"000000000000", std::nullopt, {0}},
      {"000300000000", std::nullopt, {0, 1, 2, 3}},
      {"000104010000", std::nullopt, {0, 1, 10, 11}},
      {"010300000000", std::nullopt, {0, 2, 4, 6}},
      {"000101010101", std::nullopt, {0, 1, 4, 5, 16, 17, 20, 21}},
      {"010000000000", K::NonCanonicalPattern, {}},
      {"000100010000", K::BrokenSingleStride, {}},
      {"000001010000", K::NonCanonicalPattern, {}},
      {"000101010001", K::BrokenSingleStride, {}},
      {"000100000100", K::NonCanonicalPattern, {}},
      {"ffffffff0000", K::PatternPeriodTooLarge, {}},
      {"00ff00ff00ff", K::BrokenSingleStride, {}},
      {"00ff01ff01ff", K::PatternPeriodTooLarge, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto bytes = six(c.bytes);
    auto p = PeriodicPattern::decode(bytes);
    if (c.error) {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().kind, *c.error);
      continue;
    }
    ASSERT_TRUE(p) << error_message(p.error());
    // The argument caps the list length; 64 leaves room for the longest row, which has eight
    // indices.
    EXPECT_EQ(*p->indices(64), c.indices);
    EXPECT_EQ(*p->encode(), bytes);
    // Rebuilding from the list must give the very same dimensions, so a set of indices has one
    // accepted pattern and one encoding.
    EXPECT_EQ(*PeriodicPattern::from_indices(c.indices), *p);
  }
}

TEST(PeriodicPattern, EncodingTable) {
  struct Case {
    const char* name;
    // Strides are checked against the running period. In "stride not a multiple", 3 is not
    // divisible by 1 * 2; in "factor above a byte", 257 - 1 = 256 does not fit a byte; in "period
    // above 2^24", 131072 * 256 is 2^25.
    PeriodicPattern p;
    std::optional<K> error;
  } cases[] = {
      {"zero stride", dims(0, 1, 1, 1, 1, 1), K::BadPatternStride},
      {"length one with stride two", dims(2, 1, 2, 1, 2, 1), K::NonCanonicalPattern},
      {"factor above a byte", dims(257, 2, 514, 1, 514, 1), K::PatternByteOverflow},
      {"stride not a multiple", dims(1, 2, 3, 2, 6, 1), K::BadPatternStride},
      {"factor one continues the stride", dims(1, 2, 2, 2, 4, 1), K::BrokenSingleStride},
      {"longer dimension after length one", dims(1, 1, 1, 2, 2, 1), K::NonCanonicalPattern},
      {"period above 2^24", dims(256, 256, 131072, 256, 1 << 25, 1), K::PatternPeriodTooLarge},
      {"valid three dimensions", dims(1, 2, 4, 2, 16, 2), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = c.p.encode();
    if (c.error) {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().kind, *c.error);
      // is_canonical must agree with encode on every row, whichever rule was broken.
      EXPECT_FALSE(c.p.is_canonical());
    } else {
      ASSERT_TRUE(bytes);
      EXPECT_TRUE(c.p.is_canonical());
    }
  }
}

TEST(PeriodicPattern, FromIndicesAndLimits) {
  struct Case {
    // The 257-entry run fails because a length is at most 256 and 257 is prime, so it can't be
    // split over dimensions. {0, 1, 3} fails because three entries need one evenly spaced
    // dimension.
    std::vector<std::uint32_t> list;
    std::optional<K> error;
    // Unused dimensions have length 1 and a stride equal to the period so far: {0, 5} becomes 5x2,
    // then 10x1 twice. Rows that expect an error leave this at its default.
    PeriodicPattern expected;
  } cases[] = {
      {{}, K::PatternEmpty, {}},
      {{0, 2, 2}, K::PatternNotStrictlyIncreasing, {}},
      {{1, 2}, K::PatternMustStartAtZero, {}},
      {{0, 1, 3}, K::PatternNotRepresentable, {}},
      {{0, 1, 10, 11}, std::nullopt, dims(1, 2, 10, 2, 20, 1)},
      {{0, 5}, std::nullopt, dims(5, 2, 10, 1, 10, 1)},
      {{0}, std::nullopt, dims(1, 1, 1, 1, 1, 1)},
      {collect_index_range(0, 16), std::nullopt, dims(1, 16, 16, 1, 16, 1)},
      {collect_index_range(0, 257), K::PatternNotRepresentable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.list));
    auto p = PeriodicPattern::from_indices(c.list);
    if (c.error) {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().kind, *c.error);
    } else {
      ASSERT_TRUE(p);
      EXPECT_EQ(*p, c.expected);
    }
  }
  const PeriodicPattern p = dims(1, 2, 10, 2, 20, 1);
  // The pattern has four indices and the cap is inclusive, so 3 is refused and 4 passes.
  EXPECT_EQ(p.indices(3).error().kind, K::PatternListTooLarge);
  EXPECT_TRUE(p.indices(4));
  EXPECT_EQ(*p.indices_with_offset(20, 4), (std::vector<std::uint32_t>{20, 21, 30, 31}));
  // Adding the offset to index 1 would wrap a 32-bit value to 0; the call has to report an error
  // instead.
  EXPECT_EQ(p.indices_with_offset(0xffffffffu, 4).error().kind, K::PatternPeriodTooLarge);
  EXPECT_EQ(*p.max_index(), 11u);
  EXPECT_EQ(*p.index_count(), 4u);
  // The first two lengths multiply to just under 2^64, so the last factor of 2 is what overflows a
  // 64-bit count.
  EXPECT_EQ(dims(1, 0xffffffffu, 1, 0xffffffffu, 1, 2).index_count().error().kind, K::PatternListTooLarge);
  EXPECT_EQ(dims(1, 0xffffffffu, 1, 0xffffffffu, 1, 0xffffffffu).max_index().error().kind, K::PatternListTooLarge);
}

TEST(PeriodicPattern, OffsetsFollowThePeriods) {
  const PeriodicPattern p = dims(1, 2, 10, 2, 20, 1);
  // An offset passes when, for each dimension, its remainder by stride * length is below the
  // stride. Here that means offset % 2 < 1 and offset % 20 < 10: 22 gives 0 and 2 and passes,
  // while 10 gives 0 and 10 and fails. The accepted offsets 0, 2, 4, 6, 8 tile rows 0..19 without
  // overlap.
  for (const std::uint32_t ok : {0u, 2u, 4u, 6u, 8u, 20u, 22u}) EXPECT_TRUE(valid_pattern_offset(p, ok)) << ok;
  for (const std::uint32_t bad : {1u, 10u, 11u}) EXPECT_FALSE(valid_pattern_offset(p, bad)) << bad;
  const PeriodicPattern range = dims(1, 4, 4, 1, 4, 1);
  for (std::uint32_t off = 0; off < 16; ++off) EXPECT_EQ(valid_pattern_offset(range, off), off % 4 == 0) << off;
}

TEST(MiningConfig, DecodingOrderAndRoundTrip) {
  // common_dim 1024, rank 32, rows 0..3, cols {0,1,10,11}, dense trailer.
  const std::string good = "00040000" "2000" "0000" "000300000000" "000104010000" + std::string(64, '0');
  // The 52 bytes are common_dim (4), rank (2), MMA type (2), two patterns of 6 and a 32-byte
  // trailer. The trailer therefore starts at byte 20, hex digit 40, which is where the cases below
  // cut the string.
  auto c = MiningConfig::decode(unhex(good));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->common_dim, 1024u);
  EXPECT_EQ(c->rank, 32u);
  EXPECT_EQ(*c->col_pattern.indices(64), (std::vector<std::uint32_t>{0, 1, 10, 11}));
  EXPECT_EQ(platform::hex_encode(*c->encode()), good);

  struct Case {
    const char* name;
    // Two rows break two rules at once to fix the order: the MMA type is checked before the
    // patterns, and the patterns before the reserved trailer bytes.
    std::string hex;
    std::string message;
  } cases[] = {
      {"51 bytes", good.substr(2), "Glisk encoded mining config has wrong length: expected 52, got 51"},
      {"mma type before a bad pattern",
       "00040000" "2000" "0100" "010000000000" "000104010000" + std::string(64, '0'), "unsupported Glisk MMA type: 1"},
      {"bad row pattern", "00040000" "2000" "0000" "010000000000" "000104010000" + std::string(64, '0'),
       "Glisk periodic pattern has non-canonical trailing dimension"},
      {"top_k without experts", good.substr(0, 40) + "00000200" + std::string(56, '0'),
       "Glisk mining config has top_k=2 with e==0 (a non-MoE job requires top_k==0)"},
      {"reserved byte", good.substr(0, 102) + "01",
       "Glisk mining config reserved trailer (bytes 4..32) must be all zero"},
      {"reserved byte after bad pattern", "00040000" "2000" "0000" "000300000000" "010000000000" + std::string(62, '0') + "01",
       "Glisk periodic pattern has non-canonical trailing dimension"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = MiningConfig::decode(unhex(k.hex));
    ASSERT_FALSE(r);
    EXPECT_EQ(error_message(r.error()), k.message);
  }
  // Experts with top_k 0 decode; all-zero bytes decode to the single index 0.
  auto moe = MiningConfig::decode(unhex(good.substr(0, 40) + "04000000" + std::string(56, '0')));
  ASSERT_TRUE(moe);
  EXPECT_EQ(moe->num_experts(), 4u);
  // Stored factors and lengths are one less than their values, so zeros mean 1 and 1. Decoding
  // also accepts common_dim 0 and rank 0 here; it sets no lower bound on either.
  auto zero = MiningConfig::decode(std::vector<std::uint8_t>(52));
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero->row_pattern.indices(1), std::vector<std::uint32_t>{0});
}

}  // namespace
}  // namespace gq::aipow
