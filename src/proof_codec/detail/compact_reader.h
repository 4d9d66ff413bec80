#pragma once
// CompactReader: reads the compact encoding from a byte span, strictly (errors are sticky, see
// sticky_reader.h).
//
// What it accepts by itself: any LEB128 value within its longest form (non-minimal forms
// included), option tags 00 and 01, field words below p. The callers that take outside bytes then
// demand that nothing is left over and that the value re-encodes to exactly the input
// (`decode_exact`), which refuses every non-minimal form.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "hash/digest.h"
#include "proof_codec/certificate_codec_error.h"
#include "proof_codec/detail/sticky_reader.h"

namespace gq::proof_codec::detail {

class CompactReader : public StickyReader<CompactReader, CertificateCodecError> {
 public:
  explicit CompactReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - pos_; }

  // One raw byte.
  std::uint8_t u8();
  // LEB128 of at most 10 bytes; the tenth may only be 00 or 01.
  std::uint64_t u64();
  // LEB128 of at most 5 bytes; the fifth may be at most 0f.
  std::uint32_t u32();
  // 00 is false (absent), 01 true (present); anything else is DeserializeBadOption.
  bool option_tag();
  // A u64 below p; DeserializeCustom otherwise.
  field::Goldilocks goldilocks();
  field::BinomialExtension extension() {
    const field::Goldilocks c0 = goldilocks();
    const field::Goldilocks c1 = goldilocks();
    return {c0, c1};
  }
  hash::Blake3Digest digest();

  // The element count of a sequence and the tag of an optional value, for StickyReader.
  std::uint64_t count() { return u64(); }
  bool present() { return option_tag(); }

  std::vector<field::Goldilocks> goldilocks_sequence() {
    return sequence<field::Goldilocks>([&] { return goldilocks(); });
  }
  std::vector<field::BinomialExtension> extension_sequence() {
    return sequence<field::BinomialExtension>([&] { return extension(); });
  }
  std::vector<hash::Blake3Digest> digest_sequence() {
    return sequence<hash::Blake3Digest>([&] { return digest(); });
  }

 private:
  std::uint64_t leb128(unsigned max_bytes, std::uint8_t last_byte_max);

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Reads one T from the whole of `bytes` and accepts it only when no byte is left over and
// `write` gives back exactly `bytes`; either failure is DeserializeUnexpectedEnd.
template <class T, class Read, class Write>
std::expected<T, CertificateCodecError> decode_exact(std::span<const std::uint8_t> bytes, Read&& read,
                                                     Write&& write) {
  CompactReader reader(bytes);
  T value = read(reader);
  if (!reader.ok()) return std::unexpected(*reader.error());
  if (reader.remaining() != 0) return std::unexpected(CertificateCodecError::DeserializeUnexpectedEnd);
  std::vector<std::uint8_t> again;
  again.reserve(bytes.size());
  write(again, value);
  if (!std::ranges::equal(again, bytes))
    return std::unexpected(CertificateCodecError::DeserializeUnexpectedEnd);
  return value;
}

}  // namespace gq::proof_codec::detail
