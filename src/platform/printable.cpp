/*
 * Turns arbitrary bytes into text that fits on one printable line. Both escapers walk their input
 * from the left and write a refused byte as four characters. The bounded one accepts printable
 * ASCII only and stops at its limit, while the other asks the UTF-8 decoder whether a whole
 * character may pass.
 */
#include "platform/printable.h"

#include <fmt/format.h>

namespace gq::platform {
namespace {

bool printable_ascii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

void append_escaped(std::string& out, unsigned char c) { out += fmt::format("\\x{:02x}", c); }

}  // namespace

Utf8Char decode_utf8_char(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {1, lead};
  // The leading one bits give the length: 0xc3 >> 5 is 6, so two bytes. A continuation byte such
  // as 0x80 matches no pattern and gives 0.
  const std::size_t len = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
  if (len == 0 || len > text.size()) return {};
  std::uint32_t cp = lead & (0x7fu >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xc0) != 0x80) return {};
    cp = cp << 6 | (c & 0x3fu);
  }
  static constexpr std::uint32_t min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms: c0 80 decodes to 0, below the 0x80 that two bytes must reach.
  if (cp < min_for_length[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {};
  return {len, cp};
}

std::string echo_value(std::string_view value, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    const std::size_t width = printable_ascii(c) ? 1 : 4;
    // Tested before appending, so an escape is never split: 62 characters plus 4 exceed 64. The
    // suffix itself is not counted against the limit.
    if (out.size() + width > limit) return out + fmt::format("... ({} bytes)", value.size());
    if (width == 1)
      out += static_cast<char>(c);
    else
      append_escaped(out, c);
  }
  return out;
}

std::string printable_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (printable_ascii(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Beyond ASCII only whole characters from U+00A0 up pass: not the C1 controls below them, nor
    // the two Unicode line and paragraph separators.
    const Utf8Char ch = decode_utf8_char(text.substr(i));
    if (ch.length != 0 && ch.code_point >= 0xa0 && ch.code_point != 0x2028 && ch.code_point != 0x2029) {
      out.append(text.substr(i, ch.length));
      i += ch.length;
      continue;
    }
    // Only one byte is consumed, so decoding resumes at the next: c2 85 (U+0085) comes out as two
    // escapes.
    append_escaped(out, c);
    ++i;
  }
  return out;
}

}  // namespace gq::platform
