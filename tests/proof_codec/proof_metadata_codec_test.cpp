// Both byte forms of the final-layer proof metadata: known bytes, round trips, and every way the
// marker-varint reader refuses its input.

#include "proof_codec/proof_metadata_codec.h"

#include <gtest/gtest.h>

#include <random>

#include "final_layer_fixtures.h"
#include "test_bytes.h"

namespace gq::proof_codec {
namespace {

using field::Goldilocks;
using test::hex;
using test::hex_of;
using Metadata = GoldilocksBlake3BatchStarkProofMetadata;
using Kind = MetadataDecodeError::Kind;
using Bytes = std::vector<std::uint8_t>;

// Integers here go out in groups of seven bits, lowest group first, with the high bit set on all
// bytes but the last: 300 = 2 * 128 + 44 becomes ac 02.
Bytes compact(const Metadata& m) {
  Bytes out;
  serialize_verifier_metadata(m, out);
  return out;
}
// This is the form decode_proof_metadata reads. A value up to 250 is one byte; a larger one is a
// width marker and then the value, low byte first, so 300 = 0x012c becomes fb 2c 01.
Bytes marker(const Metadata& m) {
  Bytes out;
  encode_proof_metadata(m, out);
  return out;
}

// The smallest interesting metadata: one npo_lanes entry whose lanes need a long integer.
Metadata small_metadata() {
  // The packing fields left alone keep their defaults (one public lane, one ALU lane, height 1,
  // two Horner steps, no binding lanes). The known bytes and the offsets in
  // MalformedBytesGetTheirErrors rest on them, so a changed default breaks both.
  Metadata m;
  m.table_packing.npo_lanes.push_back({"ab", 300});
  m.primitive_rows = {1, 2, 3};
  m.alu_variant = AirVariant::Baseline;
  m.ext_degree = 1;
  return m;
}

// A metadata as the final layer has it, with the preprocessed data of a real BLAKE3 batch.
Metadata final_layer_metadata() {
  Metadata m;
  m.table_packing = {10, 8, {{"recompose", 2}, {"recompose/coeff", 2}}, 256, 5, 10};
  m.public_binding_lanes = 10;
  // 9000 is past the one-byte range of both forms, 70 and 3 are not, so the row counts mix integer
  // widths.
  m.primitive_rows = {70, 3, 9000};
  m.alu_variant = AirVariant::Optimized;
  m.ext_degree = 2;
  m.binomial_w = Goldilocks(7);
  // Goldilocks::order - 1 is the largest canonical field value and must decode, while order itself
  // is refused in MalformedBytesGetTheirErrors. The 65536 rows are the first count too large for a
  // two-byte integer.
  m.non_primitives = {
      {"tip5_perm/goldilocks_w16_r5", 1200, 1, {}, AirVariant::Baseline},
      {"recompose", 40, 2, {Goldilocks(1), Goldilocks(Goldilocks::order - 1)}, AirVariant::Baseline},
      {"recompose/coeff", 65536, 2, {}, AirVariant::Baseline},
  };
  m.preprocessed_common = serialized_stark_common(test::mixed_proof().common);
  return m;
}

TEST(ProofMetadataCodecTest, BothFormsHaveTheirKnownBytes) {
  const Metadata m = small_metadata();
  // packing (01 01, one entry "ab" with 300 lanes, 01 02 00), binding 00, rows 01 02 03,
  // Baseline 00, ext 01, W absent 00, quintic 00, no entries 00, no common data 00.
  EXPECT_EQ(hex_of(compact(m)),
            "010101026162ac02010200"
            "00"
            "010203"
            "00"
            "01"
            "00"
            "00"
            "00"
            "00");
  EXPECT_EQ(hex_of(marker(m)),
            "010101026162fb2c01010200"
            "00"
            "010203"
            "00"
            "01"
            "00"
            "00"
            "00"
            "00");

  Metadata w = m;
  w.binomial_w = Goldilocks(7);
  w.alu_quintic_trinomial = true;
  // The value order + 3 must be written reduced: the expected bytes 01 03 are one public value,
  // equal to 3.
  w.non_primitives.push_back({"r", 1, 2, {Goldilocks(Goldilocks::order + 3)}, AirVariant::Optimized});
  EXPECT_EQ(hex_of(marker(w)),
            "010101026162fb2c01010200"
            "00"
            "010203"
            "00"
            "01"
            "0107"
            "01"
            "01"
            "0172"
            "01"
            "02"
            "0103"
            "01"
            "00");
  // The two forms differ in the 300 lanes alone, because the other integers here are below 128 and
  // take the same single byte in both.
  EXPECT_EQ(hex_of(compact(w)),
            "010101026162ac02010200"
            "00"
            "010203"
            "00"
            "01"
            "0107"
            "01"
            "01"
            "0172"
            "01"
            "02"
            "0103"
            "01"
            "00");
}

TEST(ProofMetadataCodecTest, CountsTakeTheirFormsWidth) {
  // Each count sits on an edge of the marker form: 250 is the last single byte, 251 the first with
  // fb and two bytes, 65536 the first with fc and four. In the compact form 65536 = 4 * 128 * 128
  // gives 80 80 04.
  const struct {
    std::size_t count;
    const char* marker_count;
    const char* compact_count;
  } cases[] = {{250, "fa", "fa01"}, {251, "fbfb00", "fb01"}, {65536, "fc00000100", "808004"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Metadata m = small_metadata();
    m.non_primitives.push_back({"", 1, 1, std::vector<Goldilocks>(c.count), AirVariant::Baseline});
    const std::string mk = hex_of(marker(m)), cp = hex_of(compact(m));
    // The entry: empty name 00, rows 01, lanes 01, then the count.
    EXPECT_NE(mk.find(std::string("01") +
                      "00"
                      "01"
                      "01" +
                      c.marker_count),
              std::string::npos);
    EXPECT_NE(cp.find(std::string("01") +
                      "00"
                      "01"
                      "01" +
                      c.compact_count),
              std::string::npos);
    const auto decoded = decode_proof_metadata(marker(m));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == m);
  }
}

TEST(ProofMetadataCodecTest, TheRoundTripGivesAnEqualCopy) {
  for (const Metadata& m : {small_metadata(), final_layer_metadata()}) {
    const auto copy = roundtrip_proof_metadata(m);
    ASSERT_TRUE(copy.has_value()) << error_message(copy.error());
    EXPECT_TRUE(*copy == m);
    // Comparing the bytes as well gives a check that does not depend on the metadata's operator==.
    EXPECT_EQ(compact(*copy), compact(m));
  }
  // The preprocessed data ends both forms: 01 and the serialised common data.
  const Metadata m = final_layer_metadata();
  // Without common data the form would end in a lone 00 tag, and the three-byte tail below would
  // mean something else.
  ASSERT_TRUE(m.preprocessed_common.has_value());
  const Bytes tail = marker(m);
  // ... the last instance without preprocessed columns (00), one matrix (01) owned by instance 0.
  EXPECT_EQ(hex_of(Bytes(tail.end() - 3, tail.end())), "000100");
}

TEST(ProofMetadataCodecTest, ARoundTripFailureIsAMessage) {
  Metadata m = small_metadata();
  // c3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte. Encoding accepts the name,
  // so the error comes from the decoding half of the round trip.
  m.non_primitives.push_back({std::string("\xc3\x28", 2), 1, 1, {}, AirVariant::Baseline});
  const auto failed = roundtrip_proof_metadata(m);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), (MetadataRoundTripError{{MetadataDecodeError::Kind::InvalidUtf8, 0}}));
  EXPECT_EQ(error_message(failed.error()), "metadata deserialize: InvalidUtf8");
}

// The small metadata's marker bytes with the byte at `at` replaced by `with`.
Bytes edited(std::size_t at, std::size_t drop, const char* with) {
  Bytes bytes = marker(small_metadata());
  // hex() returns an empty vector for digits it cannot decode, so a typo in `with` would turn the
  // replacement into a plain deletion.
  const Bytes insert = hex(with);
  // Removes `drop` bytes, not always one, and the inserted bytes may be more or fewer, so later
  // offsets can shift. at + drop must stay within the 22 bytes.
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + drop));
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(), insert.end());
  return bytes;
}

TEST(ProofMetadataCodecTest, MalformedBytesGetTheirErrors) {
  // Offsets in the small metadata's marker bytes (laid out in BothFormsHaveTheirKnownBytes): 0
  // public_lanes, 3 the name's length, 4 its bytes, 6 its lanes (fb 2c 01).
  const std::size_t alu_variant = 16, w_tag = 18, quintic = 19;
  const Bytes valid = marker(small_metadata());
  // Packing takes bytes 0 to 11, the binding 12, the rows 13 to 15, the variant 16, the degree 17,
  // the W tag 18, the quintic flag 19, the entry count 20 and the common data tag 21.
  ASSERT_EQ(valid.size(), 22u);
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<MetadataDecodeError> error;
    const char* debug;
  };
  Bytes trailing = valid;
  trailing.push_back(0);
  // Missing bytes are counted from where the read stands. The name length fb 00 01 is 256; the
  // edited input has 24 bytes, 18 of them after the length, so 238 are missing. Cutting after byte
  // 6 leaves the marker fb without its two bytes. In "W = p" the eight bytes after fd are the
  // field order, low byte first. A variant index is refused in the eight-byte form even though its
  // value, 1, is in range.
  const Case cases[] = {
      {"valid", valid, std::nullopt, ""},
      {"marker fe", edited(0, 1, "fe"), MetadataDecodeError{Kind::WrongIntegerType, 0xfe},
       "WrongIntegerType { marker: 0xfe }"},
      {"marker ff", edited(0, 1, "ff"), MetadataDecodeError{Kind::WrongIntegerType, 0xff},
       "WrongIntegerType { marker: 0xff }"},
      {"bool 02", edited(quintic, 1, "02"), MetadataDecodeError{Kind::InvalidBool, 2}, "InvalidBool(2)"},
      {"variant index 2", edited(alu_variant, 1, "02"), MetadataDecodeError{Kind::InvalidVariantIndex, 2},
       "InvalidVariantIndex { found: 2, expected: \"a variant index 0 <= i < 2\" }"},
      {"variant index in 8 bytes", edited(alu_variant, 1, "fd0100000000000000"),
       MetadataDecodeError{Kind::WrongIntegerType, 0xfd}, "WrongIntegerType { marker: 0xfd }"},
      {"option tag 02", edited(w_tag, 1, "02"), MetadataDecodeError{Kind::InvalidOptionTag, 2},
       "InvalidOptionTag { found: 2, allowed: \"0 to 1\" }"},
      {"W = p", edited(w_tag, 1, "01fd01000000ffffffff"), MetadataDecodeError{Kind::GoldilocksOutOfRange, 0},
       "Custom(\"Goldilocks value is out of range\")"},
      {"name not UTF-8", edited(4, 2, "c328"), MetadataDecodeError{Kind::InvalidUtf8, 0}, "InvalidUtf8"},
      {"name longer than the input", edited(3, 1, "fb0001"),
       MetadataDecodeError{Kind::UnexpectedEnd, 256 - 18}, "UnexpectedEnd { missing_bytes: 238 }"},
      {"ends inside an integer", Bytes(valid.begin(), valid.begin() + 7),
       MetadataDecodeError{Kind::UnexpectedEnd, 2}, "UnexpectedEnd { missing_bytes: 2 }"},
      {"byte after the ninth field", trailing, MetadataDecodeError{Kind::TrailingBytes, 1},
       "TrailingBytes { count: 1 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = decode_proof_metadata(c.bytes);
    if (!c.error) {
      EXPECT_TRUE(r.has_value());
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), *c.error);
    EXPECT_EQ(debug_string(r.error()), c.debug);
    EXPECT_FALSE(error_message(r.error()).empty());
  }
}

TEST(ProofMetadataCodecTest, EveryStrictPrefixAndTrailingByteIsRefused) {
  const Bytes bytes = marker(final_layer_metadata());
  // Starts at zero, so the empty input is covered, and stops one short of the full length, which
  // would decode.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const auto r = decode_proof_metadata(std::span(bytes).first(n));
    ASSERT_FALSE(r.has_value()) << "prefix of " << n;
    ASSERT_EQ(r.error().kind, Kind::UnexpectedEnd) << "prefix of " << n;
  }
  Bytes longer = bytes;
  longer.push_back(0x01);
  EXPECT_EQ(decode_proof_metadata(longer).error(), (MetadataDecodeError{Kind::TrailingBytes, 1}));
}

TEST(ProofMetadataCodecTest, RandomByteDamageNeverStopsTheReader) {
  const Bytes valid = marker(final_layer_metadata());
  // The fixed seed makes the damage the same in each run, so a failing round number can be
  // reproduced.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 2000; ++round) {
    Bytes bytes = valid;
    // One to three changes. The XOR mask is 1 to 255, never zero, so a single change always alters
    // its byte.
    for (int k = 0, flips = 1 + static_cast<int>(rng() % 3); k < flips; ++k)
      bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    const auto r = decode_proof_metadata(bytes);
    // A decoded metadata re-encodes to the input unless an integer came in a longer form.
    if (r) {
      // Refusals need no check here; returning at all is the point. A 5 read from fb 05 00 is
      // written back as 05, so the size may shrink but must not grow.
      EXPECT_LE(marker(*r).size(), bytes.size()) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace gq::proof_codec
