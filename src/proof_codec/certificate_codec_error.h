#pragma once
// CertificateCodecError: why a compact encoding could not be written or read. The kinds and their
// codes (the enumerator values) are fixed; this system raises only four of them when reading:
//
//   DeserializeUnexpectedEnd  the input ends inside a value, is too long as a whole, has bytes
//                             after the last field, or is not the writer's own encoding of what
//                             was read (a non-minimal integer, for instance)
//   DeserializeBadVarint      an integer runs past its longest form (5 bytes for 32 bits, 10 for 64)
//   DeserializeBadOption      an option tag other than 00 or 01
//   DeserializeCustom         a field word at or above p
//
// The writers never fail with a growable buffer; they share this type with the readers.

#include <cstdint>
#include <string_view>

namespace gq::proof_codec {

enum class CertificateCodecError : std::uint8_t {
  WontImplement = 0,
  NotYetImplemented = 1,
  SerializeBufferFull = 2,
  SerializeSeqLengthUnknown = 3,
  DeserializeUnexpectedEnd = 4,
  DeserializeBadVarint = 5,
  DeserializeBadBool = 6,
  DeserializeBadChar = 7,
  DeserializeBadUtf8 = 8,
  DeserializeBadOption = 9,
  DeserializeBadEnum = 10,
  DeserializeBadEncoding = 11,
  DeserializeBadCrc = 12,
  SerializeCustom = 13,
  DeserializeCustom = 14,
  CollectTextError = 15,
};
// The number of kinds: the last one's value plus 1.
inline constexpr std::size_t certificate_codec_error_count =
    static_cast<std::size_t>(CertificateCodecError::CollectTextError) + 1;

// The display text ("Hit the end of buffer, expected more data", ...).
std::string_view error_message(CertificateCodecError e);
// The kind's name ("DeserializeUnexpectedEnd", ...), its debug form.
std::string_view debug_name(CertificateCodecError e);

}  // namespace gq::proof_codec
