#pragma once
// GliskHeader: the 76-byte block header without its nonce.
//
// Wire: version u32 LE | prev_block_hash 32 | merkle_root 32 | time u32 LE | bits u32 LE.
// The two hashes are held in display order, byte-reversed against the wire; encode restores the
// wire order, so encode(decode(b)) == b for every 76-byte b.

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "aipow/errors.h"

namespace gq::aipow {

using Bytes32 = std::array<std::uint8_t, 32>;

struct GliskHeader {
  static constexpr std::size_t encoded_len = 76;

  std::uint32_t version = 0;
  Bytes32 prev_block_hash{};  // display order
  Bytes32 merkle_root{};      // display order
  std::uint32_t time = 0;
  std::uint32_t bits = 0;

  // Only the length is checked: anything but 76 bytes is BadHeaderLen.
  [[nodiscard]] static std::expected<GliskHeader, AiPowError> decode(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, encoded_len> encode() const;

  friend bool operator==(const GliskHeader&, const GliskHeader&) = default;
};

}  // namespace gq::aipow
