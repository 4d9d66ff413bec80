/*
 * Converts between hex text and bytes. Both decoding functions check the text's length first and
 * then share one loop, which does no bounds checks of its own and writes through a raw pointer. A
 * failure travels as a small value holding the kind, the character and its position, and becomes
 * text only when a message is asked for.
 */
#include "platform/hex.h"

#include <fmt/format.h>

#include "platform/printable.h"

namespace gq::platform {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // A real digit gives 0 to 15, so callers need only test for a negative result.
  return -1;
}

// Odd length is reported before any invalid character, as the decoder checks length first.
std::expected<void, HexError> decode(std::string_view text, std::uint8_t* out) {
  // Needs an even length, or text[i + 1] would run past the end, and room for text.size() / 2
  // bytes at `out`.
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit_value(text[i]);
    if (hi < 0) return std::unexpected(HexError{HexErrorKind::InvalidCharacter, text[i], i});
    const int lo = digit_value(text[i + 1]);
    if (lo < 0) return std::unexpected(HexError{HexErrorKind::InvalidCharacter, text[i + 1], i + 1});
    // For "7f", hi is 7 and lo is 15, giving 7 * 16 + 15 = 127.
    out[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return {};
}

}  // namespace

std::string error_message(const HexError& e) {
  switch (e.kind) {
    case HexErrorKind::OddLength: return "Odd number of digits";
    case HexErrorKind::InvalidLength: return "Invalid string length";
    case HexErrorKind::InvalidCharacter:
      return fmt::format("Invalid character '{}' at position {}",
                         echo_value(std::string_view(&e.character, 1)), e.index);
  }
  return "invalid hex";
}

std::expected<std::vector<std::uint8_t>, HexError> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::unexpected(HexError{HexErrorKind::OddLength});
  std::vector<std::uint8_t> out(text.size() / 2);
  if (auto r = decode(text, out.data()); !r) return std::unexpected(r.error());
  return out;
}

std::expected<void, HexError> hex_decode_into(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() % 2 != 0) return std::unexpected(HexError{HexErrorKind::OddLength});
  if (text.size() / 2 != out.size()) return std::unexpected(HexError{HexErrorKind::InvalidLength});
  // Bytes before a bad digit are already written when this fails: "12zz" stores 0x12, then reports
  // position 2.
  return decode(text, out.data());
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace gq::platform
