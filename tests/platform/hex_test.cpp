/*
 * Checks hex decoding and encoding on literal strings: a good decode must give back the exact
 * bytes, and a bad one an error whose message is matched in full.
 */
#include "platform/hex.h"

#include <gtest/gtest.h>

namespace gq::platform {
namespace {

TEST(Hex, DecodesBothCasesAndEncodesLowerCase) {
  auto bytes = hex_decode("00aBcDeF7f");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0x00, 0xab, 0xcd, 0xef, 0x7f}));
  EXPECT_EQ(hex_encode(*bytes), "00abcdef7f");
  // Empty text is valid input: it decodes to zero bytes, not to an error.
  EXPECT_EQ(hex_decode("")->size(), 0u);
}

TEST(Hex, FailuresNameTheirCause) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"abc", "Odd number of digits"},
      {"0g", "Invalid character 'g' at position 1"},
      {"zz00", "Invalid character 'z' at position 0"},
      {"00 1", "Invalid character ' ' at position 2"},
      {"0\x01", "Invalid character '\\x01' at position 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = hex_decode(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_message(r.error()), c.message);
  }
}

TEST(Hex, FixedSizeDecodeChecksLength) {
  std::uint8_t out[2];
  EXPECT_TRUE(hex_decode_into("beef", out));
  EXPECT_EQ(out[0], 0xbe);
  EXPECT_EQ(error_message(hex_decode_into("beefee", out).error()), "Invalid string length");
  // Three digits are both odd in number and short of the four that out needs; the odd count is
  // what gets reported.
  EXPECT_EQ(error_message(hex_decode_into("bee", out).error()), "Odd number of digits");
}

}  // namespace
}  // namespace gq::platform
