#pragma once
// Hex helpers for byte-level expectations.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hex.h"

namespace gq::proof_codec::test {

// Bytes from hex digits with optional spaces ("80 01").
inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  auto bytes = platform::hex_decode(digits);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

inline std::string hex_of(const std::vector<std::uint8_t>& bytes) { return platform::hex_encode(bytes); }

}  // namespace gq::proof_codec::test
