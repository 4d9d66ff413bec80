/*
 * Turns bytes into integers, option tags, field values and digests. Each read passes through the
 * sticky error state, so after a failure it yields a zero value and consumes nothing more.
 */
#include "proof_codec/detail/compact_reader.h"

#include <algorithm>

namespace gq::proof_codec::detail {

std::uint8_t CompactReader::u8() {
  if (!ok()) return 0;
  if (pos_ == bytes_.size()) {
    fail(CertificateCodecError::DeserializeUnexpectedEnd);
    return 0;
  }
  return bytes_[pos_++];
}

// The last allowed byte holds only the bits left over: nine groups fill 63 bits of a u64, leaving
// one (01); four fill 28 of a u32, leaving four (0f).
std::uint64_t CompactReader::leb128(unsigned max_bytes, std::uint8_t last_byte_max) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < max_bytes; ++i) {
    const std::uint8_t b = u8();
    if (!ok()) return 0;
    // The last allowed byte has its continuation bit clear and no bits beyond the type's width.
    if (i + 1 == max_bytes && b > last_byte_max) {
      fail(CertificateCodecError::DeserializeBadVarint);
      return 0;
    }
    v |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) break;
  }
  return v;
}

std::uint64_t CompactReader::u64() { return leb128(10, 0x01); }

std::uint32_t CompactReader::u32() { return static_cast<std::uint32_t>(leb128(5, 0x0f)); }

bool CompactReader::option_tag() {
  // A failed read returns 0 here, which reads as absent and keeps the first error.
  const std::uint8_t tag = u8();
  if (tag > 1) {
    fail(CertificateCodecError::DeserializeBadOption);
    return false;
  }
  return tag == 1;
}

field::Goldilocks CompactReader::goldilocks() {
  const std::uint64_t v = u64();
  if (v >= field::Goldilocks::order) {
    fail(CertificateCodecError::DeserializeCustom);
    return field::Goldilocks::zero();
  }
  return field::Goldilocks(v);
}

hash::Blake3Digest CompactReader::digest() {
  hash::Blake3Digest d{};
  if (!ok()) return d;
  if (remaining() < d.size()) {
    // Consumes the short tail, so remaining() is 0 after a truncated digest.
    pos_ = bytes_.size();
    fail(CertificateCodecError::DeserializeUnexpectedEnd);
    return d;
  }
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), d.size(), d.begin());
  pos_ += d.size();
  return d;
}

}  // namespace gq::proof_codec::detail
