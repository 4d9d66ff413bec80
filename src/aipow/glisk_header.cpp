/*
 * Converts a block header between its wire bytes and a value with display-order hashes; both
 * directions use the offsets 0, 4, 36, 68 and 72, so a layout change must be made in both.
 */
#include "aipow/glisk_header.h"

#include <algorithm>

#include "aipow/detail/bytes.h"

namespace gq::aipow {

std::expected<GliskHeader, AiPowError> GliskHeader::decode(std::span<const std::uint8_t> b) {
  // The exact length keeps all fixed offsets below in bounds; the error carries the length
  // received.
  if (b.size() != encoded_len) return std::unexpected(AiPowError::of(AiPowErrorKind::BadHeaderLen, b.size()));
  GliskHeader h;
  h.version = detail::read_u32(b.data());
  std::reverse_copy(b.begin() + 4, b.begin() + 36, h.prev_block_hash.begin());
  std::reverse_copy(b.begin() + 36, b.begin() + 68, h.merkle_root.begin());
  h.time = detail::read_u32(b.data() + 68);
  h.bits = detail::read_u32(b.data() + 72);
  return h;
}

std::array<std::uint8_t, GliskHeader::encoded_len> GliskHeader::encode() const {
  std::array<std::uint8_t, encoded_len> out{};
  detail::store_u32(out.data(), version);
  std::reverse_copy(prev_block_hash.begin(), prev_block_hash.end(), out.begin() + 4);
  std::reverse_copy(merkle_root.begin(), merkle_root.end(), out.begin() + 36);
  detail::store_u32(out.data() + 68, time);
  detail::store_u32(out.data() + 72, bits);
  return out;
}

}  // namespace gq::aipow
