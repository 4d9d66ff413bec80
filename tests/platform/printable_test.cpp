// Echoed values and the error-line guard: escaping, cutting, and what passes unchanged.
#include "platform/printable.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/hex.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "platform/profile.h"

namespace gq::platform {
namespace {

// One printable ASCII line: no byte outside 0x20..0x7e.
bool printable_ascii_line(const std::string& s) {
  // An empty string passes. The cast makes a byte such as 0xff compare as 255 whether or not plain
  // char is signed.
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  return true;
}

// Two lengths matter here: the limit of 64 counts characters of escaped output, while the suffix
// gives the size of the raw input. So 63 letters and a line feed are only 64 bytes, yet they are
// cut, because the escape would bring the output to 63 + 4 = 67 characters.
TEST(EchoValue, EscapesEveryByteOutsidePrintableAscii) {
  struct Case {
    const char* name;
    std::string value;
    std::string echoed;
  } cases[] = {
      {"empty", "", ""},
      {"printable ASCII as is", "jackpot `x` \"q\" \\ ~", "jackpot `x` \"q\" \\ ~"},
      {"line breaks and escape", "a\nb\r\x1b[2Jc", "a\\x0ab\\x0d\\x1b[2Jc"},
      {"NUL and DEL", std::string("\0\x7f", 2), "\\x00\\x7f"},
      {"UTF-8 bytes one by one", "\xc3\xa9", "\\xc3\\xa9"},
      {"stray high byte", "\xff", "\\xff"},
      {"exactly 64 characters stay whole", std::string(64, 'a'), std::string(64, 'a')},
      {"65 characters are cut", std::string(65, 'a'), std::string(64, 'a') + "... (65 bytes)"},
      {"a long number", std::string(60000, '9'), std::string(64, '9') + "... (60000 bytes)"},
      // One letter and 15 escapes fill 61 characters; a 16th escape would pass 64 and is dropped whole.
      {"never half an escape", "a" + std::string(17, '\n'),
       [] {
         // The suffix says 18 because the input has 1 + 17 bytes, although only the letter and 15
         // of the line feeds are shown.
         std::string s = "a";
         for (int i = 0; i < 15; ++i) s += "\\x0a";
         return s + "... (18 bytes)";
       }()},
      {"cut after 63 plain characters and an escape", std::string(63, 'b') + "\n",
       std::string(63, 'b') + "... (64 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(echo_value(c.value), c.echoed);
    // Holds for the cut marker too, and does not rely on the expected strings in the table being
    // right.
    EXPECT_TRUE(printable_ascii_line(echo_value(c.value)));
  }
  // The second argument replaces the limit of 64. The marker comes on top of the limit, so the
  // result is longer than 3 characters.
  EXPECT_EQ(echo_value("abcdef", 3), "abc... (6 bytes)");
}

// Being well-formed is not enough to be kept: U+0085, U+009B, U+2028 and U+2029 are valid UTF-8
// but act as controls or line breaks, so their bytes are escaped one by one. Malformed sequences
// get the same treatment.
TEST(PrintableLine, KeepsWellFormedTextAndEscapesTheRest) {
  struct Case {
    const char* name;
    // A literal is split after \xa7 where the digit 4 follows, since a hex escape takes in every
    // hex digit after it and would otherwise read on into the text.
    std::string text;
    std::string line;
  } cases[] = {
      {"printable ASCII", "invalid hex: Invalid character 'g' at position 10",
       "invalid hex: Invalid character 'g' at position 10"},
      {"fixed messages with middle dot, section sign and dash",
       "k\xc2\xb7(h+w) must be <= 2^22 (Glisk \xc2\xa7"
       "4.8 \xe2\x80\x94 one)",
       "k\xc2\xb7(h+w) must be <= 2^22 (Glisk \xc2\xa7"
       "4.8 \xe2\x80\x94 one)"},
      {"four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"line feed, carriage return, tab", "a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
      {"C1 control NEL and CSI", "\xc2\x85\xc2\x9b", "\\xc2\\x85\\xc2\\x9b"},
      {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", "\\xe2\\x80\\xa8\\xe2\\x80\\xa9"},
      {"stray continuation byte", "\x80", "\\x80"},
      {"truncated sequence", "\xe2\x80", "\\xe2\\x80"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable_line(c.text), c.line);
  }
  // Escaped output passes a second time unchanged.
  EXPECT_EQ(printable_line(printable_line("a\nb\xff")), "a\\x0ab\\xff");
}

// Length 0 means that no character could be decoded, from empty or malformed input alike. A NUL
// byte is a real character with length 1 and code point 0, so callers must test the length and not
// the code point. Overlong forms are refused: c1 bf would spell 0x7f, which fits in one byte.
TEST(DecodeUtf8Char, LengthAndCodePoint) {
  struct Case {
    std::string text;
    std::size_t length;
    std::uint32_t code_point;
  } cases[] = {
      {"", 0, 0},
      {"a", 1, 'a'},
      {std::string(1, '\0'), 1, 0},
      {"\xc2\xa0", 2, 0xa0},
      {"\xe2\x80\x94", 3, 0x2014},
      {"\xf4\x8f\xbf\xbf", 4, 0x10ffff},
      {"\xc1\xbf", 0, 0},
      {"\xe0\x80\x80", 0, 0},
      {"\xf8\x88\x80\x80\x80", 0, 0},
      {"\xc3", 0, 0},
      {"\xc3(", 0, 0},
  };
  for (const Case& c : cases) {
    // Some rows hold broken UTF-8 or a NUL, so the trace shows them escaped.
    SCOPED_TRACE(echo_value(c.text));
    const Utf8Char ch = decode_utf8_char(c.text);
    EXPECT_EQ(ch.length, c.length);
    // In the refused rows the code point 0 is only a filler and is not compared.
    if (c.length != 0) {
      EXPECT_EQ(ch.code_point, c.code_point);
    }
  }
}

// The messages that quote an environment variable or a decoded character echo it by the rule.
TEST(EchoValue, MessagesQuotingOutsideValuesStayOnePrintableLine) {
  // These 207 bytes need both escaping and cutting. The start becomes 13 characters, x, two
  // escapes of 4 and [31m, so 51 of the 200 letters fit before the limit of 64.
  const std::string hostile = "x\n\x1b[31m" + std::string(200, 'y');
  const std::string echoed = echo_value(hostile);
  const std::string messages[] = {
      parse_log_level(hostile).error().line(),
      parse_worker_count(hostile.c_str()).error().line(),
      parse_prover_profile(hostile).error().line(),
  };
  for (const std::string& m : messages) {
    SCOPED_TRACE(m);
    EXPECT_TRUE(printable_ascii_line(m));
    // The echoed value must appear whole and in double quotes, cut marker included.
    EXPECT_NE(m.find("\"" + echoed + "\""), std::string::npos);
    // The raw value alone has 207 bytes, so a message that quoted it uncut would break this bound.
    EXPECT_LT(m.size(), 200u);
  }
  // Positions count from 0: the digit is at 0 and the line feed at 1.
  EXPECT_EQ(error_message(hex_decode("0\n").error()), "Invalid character '\\x0a' at position 1");
}

}  // namespace
}  // namespace gq::platform
