#pragma once
// Printable error text. Values quoted into an error message come from outside (a request, the
// environment, decoded bytes); one rule keeps every error a single printable line of bounded
// length, whatever those values hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gq::platform {

// One character of UTF-8 text: its length in bytes (0 when `text` does not start with a
// well-formed sequence: a stray continuation byte, a truncated or overlong form, a surrogate, a
// code point above U+10FFFF) and its code point.
struct Utf8Char {
  std::size_t length = 0;
  std::uint32_t code_point = 0;
};
Utf8Char decode_utf8_char(std::string_view text);

// Escaped characters an echoed value keeps before it is cut.
inline constexpr std::size_t echo_limit = 64;

// A value as an error message quotes it: printable ASCII (0x20..0x7e) stays as it is, every other
// byte becomes \xNN (two lower-case hex digits). When the escaped text would pass `limit`
// characters, the value keeps its longest escaped prefix of at most `limit` characters (never
// half an escape), then "... (N bytes)" with the value's length in bytes.
std::string echo_value(std::string_view value, std::size_t limit = echo_limit);

// The last guard before an error line is printed: C0 and C1 control characters, DEL and every
// byte that is not part of well-formed UTF-8 become \xNN; printable ASCII and other well-formed
// UTF-8 (the fixed messages that use "·" or "§") pass unchanged. The result holds no line break.
std::string printable_line(std::string_view text);

}  // namespace gq::platform
