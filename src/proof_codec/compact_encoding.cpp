/*
 * Writes one integer in either of two variable-length forms; both append to the caller's buffer.
 */
#include "proof_codec/compact_encoding.h"

namespace gq::proof_codec {

void append_leb128(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    // The cast keeps the low eight bits: 300 gives ac, then 02.
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

void append_marker_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  unsigned bytes = 0;
  // 251 itself needs a marker (fb fb 00), because a lone fb means one.
  if (v < marker_u16) {
    out.push_back(static_cast<std::uint8_t>(v));
    return;
  }
  if (v <= 0xffff) {
    out.push_back(marker_u16);
    bytes = 2;
  } else if (v <= 0xffffffff) {
    out.push_back(marker_u32);
    bytes = 4;
  } else {
    out.push_back(marker_u64);
    bytes = 8;
  }
  for (unsigned k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

}  // namespace gq::proof_codec
