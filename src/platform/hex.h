#pragma once
// Hex text to bytes and back. Decoding accepts both letter cases; encoding writes lower case.
// Decoder messages: "Odd number of digits", "Invalid character 'x' at position 3",
// "Invalid string length" (for a fixed-size buffer of the wrong length).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gq::platform {

enum class HexErrorKind { OddLength, InvalidCharacter, InvalidLength };

struct HexError {
  HexErrorKind kind;
  char character = 0;     // InvalidCharacter only
  std::size_t index = 0;  // InvalidCharacter only
};

std::string error_message(const HexError& e);

[[nodiscard]] std::expected<std::vector<std::uint8_t>, HexError> hex_decode(std::string_view text);

// Decodes into exactly out.size() bytes.
[[nodiscard]] std::expected<void, HexError> hex_decode_into(std::string_view text, std::span<std::uint8_t> out);

std::string hex_encode(std::span<const std::uint8_t> bytes);

}  // namespace gq::platform
