// The integer forms and the primitive readers of the compact encoding, by known answers.

#include "proof_codec/compact_encoding.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "proof_codec/detail/compact_reader.h"
#include "proof_codec/detail/record_writer.h"
#include "test_bytes.h"
#include "support/goldilocks_order.h"

namespace gq::proof_codec {
namespace {

using detail::CompactReader;
using field::Goldilocks;
using test::hex;
using test::hex_of;
using E = CertificateCodecError;

using gq::test::p;
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// One value with its expected bytes, in hex, in each of the two integer forms.
struct IntCase {
  std::uint64_t value;
  const char* leb128;
  const char* marker;
};

// LEB128 stores seven bits a byte, lowest first, with the top bit set on all but the last: 300 = 2
// * 128 + 44 gives ac 02. The marker form writes values up to 250 as one byte; above that, fb, fc
// or fd announces 2, 4 or 8 little-endian bytes, so 300 = 0x012c gives fb 2c 01. The rows sit on
// both sides of the points where the length changes.
TEST(CompactEncodingTest, IntegersHaveTheirKnownForms) {
  const IntCase cases[] = {
      {0, "00", "00"},
      {1, "01", "01"},
      {127, "7f", "7f"},
      {128, "8001", "80"},
      {250, "fa01", "fa"},
      {251, "fb01", "fbfb00"},
      {256, "8002", "fb0001"},
      {300, "ac02", "fb2c01"},
      {65535, "ffff03", "fbffff"},
      {65536, "808004", "fc00000100"},
      {0xffffffff, "ffffffff0f", "fcffffffff"},
      {std::uint64_t{1} << 32, "8080808010", "fd0000000001000000"},
      {p - 1, "80808080f0ffffffff01", "fd00000000ffffffff"},
      {std::uint64_t{1} << 63, "80808080808080808001", "fd0000000000000080"},
      {u64_max, "ffffffffffffffffff01", "fdffffffffffffffff"},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::uint8_t> leb, marker;
    append_leb128(leb, c.value);
    append_marker_varint(marker, c.value);
    EXPECT_EQ(hex_of(leb), c.leb128);
    EXPECT_EQ(hex_of(marker), c.marker);
    // Only the LEB128 bytes are read back, as CompactReader is used here for that form alone.
    CompactReader r(leb);
    EXPECT_EQ(r.u64(), c.value);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
  }
}

using Read = std::uint64_t (*)(CompactReader&);
// These wrappers widen each result to 64 bits so that one table can drive all four readers.
std::uint64_t read_u64(CompactReader& r) { return r.u64(); }
std::uint64_t read_u32(CompactReader& r) { return r.u32(); }
std::uint64_t read_tag(CompactReader& r) { return r.option_tag(); }
std::uint64_t read_field(CompactReader& r) { return r.goldilocks().as_canonical_u64(); }

// Each row sets either value or error and leaves the other empty.
struct ReadCase {
  const char* name;
  Read read;
  const char* bytes;
  std::optional<std::uint64_t> value;
  std::optional<E> error;
};

// Nine bytes carry 63 bits, so a tenth may add only one; four carry 28, so a fifth may add only
// four, at most 0f. Input that stops early is an unexpected end, while a varint that runs too long
// is a bad varint. Padded zeros such as 80 00 are accepted at this level;
// decode_compact_certificate refuses redundant bytes, as compact_certificate_test.cpp shows.
TEST(CompactEncodingTest, ReadersAcceptTheirFormsAndReportTheirErrors) {
  const ReadCase cases[] = {
      // 64-bit values: at most ten bytes, the tenth 00 or 01.
      {"u64 largest", read_u64, "ffffffffffffffffff01", u64_max, {}},
      {"u64 non-minimal zero is read", read_u64, "8000", 0, {}},
      {"u64 ten-byte zero is read", read_u64, "80808080808080808000", 0, {}},
      {"u64 tenth byte 02", read_u64, "ffffffffffffffffff02", {}, E::DeserializeBadVarint},
      {"u64 ten continuation bytes", read_u64, "80808080808080808080", {}, E::DeserializeBadVarint},
      {"u64 eleven bytes", read_u64, "8080808080808080808001", {}, E::DeserializeBadVarint},
      {"u64 empty", read_u64, "", {}, E::DeserializeUnexpectedEnd},
      {"u64 ends inside", read_u64, "8080", {}, E::DeserializeUnexpectedEnd},
      {"u64 ends after nine", read_u64, "ffffffffffffffffff", {}, E::DeserializeUnexpectedEnd},
      // 32-bit values: at most five bytes, the fifth at most 0f.
      {"u32 largest", read_u32, "ffffffff0f", 0xffffffff, {}},
      {"u32 one byte", read_u32, "05", 5, {}},
      {"u32 fifth byte 10", read_u32, "ffffffff10", {}, E::DeserializeBadVarint},
      {"u32 five continuation bytes", read_u32, "8080808080", {}, E::DeserializeBadVarint},
      {"u32 ends inside", read_u32, "ff", {}, E::DeserializeUnexpectedEnd},
      // Option tags.
      {"tag absent", read_tag, "00", 0, {}},
      {"tag present", read_tag, "01", 1, {}},
      {"tag 02", read_tag, "02", {}, E::DeserializeBadOption},
      {"tag 80", read_tag, "80", {}, E::DeserializeBadOption},
      {"tag missing", read_tag, "", {}, E::DeserializeUnexpectedEnd},
      // Field values below p.
      {"field p - 1", read_field, "80808080f0ffffffff01", p - 1, {}},
      {"field p", read_field, "81808080f0ffffffff01", {}, E::DeserializeCustom},
      {"field 2^64 - 1", read_field, "ffffffffffffffffff01", {}, E::DeserializeCustom},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> in = hex(c.bytes);
    CompactReader r(in);
    const std::uint64_t v = c.read(r);
    // Compared in every row, so a successful read must also report no error.
    EXPECT_EQ(r.error(), c.error);
    if (c.value) {
      EXPECT_EQ(v, *c.value);
      EXPECT_EQ(r.remaining(), 0u);
    }
  }
}

// A Goldilocks may hold a word at or above p, and the writer reduces it first: p + 5 is written as
// 05. The reader refuses unreduced words, so writing them as stored would give bytes that cannot
// be read back.
TEST(CompactEncodingTest, FieldWordsAreWrittenCanonically) {
  const struct {
    std::uint64_t stored;
    const char* bytes;
  } written[] = {
      {0, "00"},     {p - 1, "80808080f0ffffffff01"}, {p, "00"},
      {p + 5, "05"}, {u64_max, "feffffff0f"},  // 2^64 - 1 - p = 2^32 - 2
  };
  for (const auto& w : written) {
    SCOPED_TRACE(w.stored);
    std::vector<std::uint8_t> out;
    detail::RecordWriter<detail::Leb128Form>(out).goldilocks(Goldilocks(w.stored));
    EXPECT_EQ(hex_of(out), w.bytes);
  }
}

TEST(CompactEncodingTest, RecordPiecesHaveTheirKnownBytes) {
  std::vector<std::uint8_t> out;
  detail::RecordWriter<detail::Leb128Form> w(out);
  hash::Blake3Digest d{};
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i);
  // The count 01 comes first, then the 32 digest bytes as they are.
  w.digest_sequence(std::vector<hash::Blake3Digest>{d});  // a cap of one digest
  EXPECT_EQ(hex_of(out), "01" + hex_of(std::vector<std::uint8_t>(d.begin(), d.end())));

  out.clear();
  // Text is written as its length and then its characters, here 0f for 15.
  w.text("recompose/coeff");
  EXPECT_EQ(hex_of(out), "0f" + hex_of(std::vector<std::uint8_t>({'r', 'e', 'c', 'o', 'm', 'p', 'o', 's', 'e',
                                                                  '/', 'c', 'o', 'e', 'f', 'f'})));

  out.clear();
  // An absent value is the tag 00 alone; a present one is the tag 01 followed by the value, so 7
  // gives 01 07.
  w.optional(std::optional<Goldilocks>(), [&](Goldilocks x) { w.goldilocks(x); });
  w.optional(std::optional<Goldilocks>(Goldilocks(7)), [&](Goldilocks x) { w.goldilocks(x); });
  // The two coefficients follow each other with no count: 300 gives ac 02, and p + 1 reduces to
  // 01.
  w.extension({Goldilocks(300), Goldilocks(p + 1)});
  // A raw byte is not a varint, which would have written 0x80 as 80 01.
  w.byte(0x80);
  EXPECT_EQ(hex_of(out),
            "00"
            "0107"
            "ac0201"
            "80");
}

// The bad tag 02 is itself consumed, which leaves two bytes. The next read returns 0 without
// touching them and keeps the first error, so a caller may read several fields and check the error
// once afterwards.
TEST(CompactEncodingTest, TheFirstErrorSticksAndLaterReadsConsumeNothing) {
  const std::vector<std::uint8_t> in = hex("02 05 05");
  CompactReader r(in);
  EXPECT_FALSE(r.option_tag());
  EXPECT_EQ(r.u64(), 0u);
  EXPECT_EQ(r.error(), E::DeserializeBadOption);
  EXPECT_EQ(r.remaining(), 2u);
}

TEST(CompactEncodingTest, SequenceCountsAreNotTrustedForMemory) {
  EXPECT_EQ(detail::bounded_reserve(1'000, 10, 8), 0u);  // more elements claimed than bytes left
  EXPECT_EQ(detail::bounded_reserve(10, 100, 8), 10u);
  // The reservation is capped at 2^20 bytes: with 16-byte elements that is 65,536 of the million
  // claimed.
  EXPECT_EQ(detail::bounded_reserve(1'000'000, 10'000'000, 16), (std::size_t{1} << 20) / 16);
  // A count of 2^63 over three bytes reserves nothing and ends at the input's end.
  const std::vector<std::uint8_t> in = hex("80808080808080808001 05 05 05");
  CompactReader r(in);
  const auto v = r.goldilocks_sequence();
  EXPECT_EQ(r.error(), E::DeserializeUnexpectedEnd);
  // The elements read before the failure are still returned, so a non-empty result does not mean
  // success; the error must be checked.
  EXPECT_EQ(v.size(), 3u);
}

}  // namespace
}  // namespace gq::proof_codec
