// Message and name table of CertificateCodecError.
#include "proof_codec/certificate_codec_error.h"

#include <array>

namespace gq::proof_codec {

namespace {

// Both views point at string literals, which live as long as the program, so callers may keep what
// the lookups return.
struct KindText {
  std::string_view name;
  std::string_view message;
};

// Indexed by the kind's code.
constexpr std::array<KindText, certificate_codec_error_count> kind_texts{{
    {"WontImplement", "The requested feature will never be supported"},
    {"NotYetImplemented", "The requested feature is not supported yet"},
    {"SerializeBufferFull", "The serialize buffer is full"},
    {"SerializeSeqLengthUnknown", "The length of a sequence must be known"},
    {"DeserializeUnexpectedEnd", "Hit the end of buffer, expected more data"},
    {"DeserializeBadVarint", "A variable-length integer did not terminate within its longest form"},
    {"DeserializeBadBool", "Found a bool that wasn't 0 or 1"},
    {"DeserializeBadChar", "Found an invalid unicode char"},
    {"DeserializeBadUtf8", "Tried to parse invalid utf-8"},
    {"DeserializeBadOption", "Found an Option discriminant that wasn't 0 or 1"},
    {"DeserializeBadEnum", "An enumeration variant index was too large"},
    {"DeserializeBadEncoding", "The original data was not well encoded"},
    {"DeserializeBadCrc", "Bad CRC while deserializing"},
    {"SerializeCustom", "A custom serialisation error occurred"},
    {"DeserializeCustom", "A custom deserialisation error occurred: a value is out of its range"},
    {"CollectTextError", "Collecting a value as text failed during serialisation"},
}};
// The array's size comes from the enum, so a surplus row does not compile and a missing one leaves
// the last name empty, which fails here. Only the last row is compared: the order of the others
// must be kept by hand when kinds are added or moved.
static_assert(kind_texts.back().name == "CollectTextError", "one row per kind, in code order");

// The remainder keeps the index inside the table even for a value cast from an integer that is no
// kind. Codes 0 to 15 select their own row; 20 would select row 4.
const KindText& text_of(CertificateCodecError e) {
  return kind_texts[static_cast<std::size_t>(e) % kind_texts.size()];
}

}  // namespace

std::string_view error_message(CertificateCodecError e) { return text_of(e).message; }
std::string_view debug_name(CertificateCodecError e) { return text_of(e).name; }

}  // namespace gq::proof_codec
