/*
 * Runs debug_quote over a table of inputs and compares each result, enclosing quotes included,
 * with the exact expected text.
 */
#include "platform/debug_quote.h"

#include <gtest/gtest.h>

#include <string>

namespace gq::platform {
namespace {

TEST(DebugQuote, EscapesQuotesBackslashesAndControlBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // The NUL case passes its length, 3, because a string built from the bare literal would end at
  // the NUL and hold just "a".
  const Case cases[] = {
      {"empty", "", "\"\""},
      {"plain", "Lookup mismatch", "\"Lookup mismatch\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named escapes", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {"NUL", std::string("a\0b", 3), "\"a\\0b\""},
      {"other control bytes", "\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"UTF-8 passes", "\xc2\xb7 \xc2\xa7", "\"\xc2\xb7 \xc2\xa7\""},
      {"printable edges", " ~", "\" ~\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(debug_quote(c.text), c.expected);
  }
}

}  // namespace
}  // namespace gq::platform
