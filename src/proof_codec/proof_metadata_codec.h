#pragma once
// The two byte forms of GoldilocksBlake3BatchStarkProofMetadata. Both write the nine fields in
// declaration order (proof_metadata.h) and differ only in how integers, lengths and counts are
// written (compact_encoding.h): LEB128 in the compact form, marker varints in the other.
//
//   table_packing: public_lanes, alu_lanes, npo_lanes (count; per entry the name's byte length,
//     its bytes, the lanes), min_trace_height, horner_packed_steps, public_binding_lanes
//   public_binding_lanes; the three primitive_rows (no count); alu_variant (00 or 01);
//   ext_degree; binomial_w (00, or 01 and the canonical value); alu_quintic_trinomial (00 or 01);
//   non_primitives (count; per entry op_type as text, rows, lanes, public_values, air_variant);
//   preprocessed_common (00, or 01 and the serialised common data)
//
// The compact form is what the verifier-key digest hashes; the marker-varint form is the round
// trip every final-layer metadata passes through before it goes into a verifier context.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "proof_codec/proof_metadata.h"

namespace gq::proof_codec {

// Why marker-varint bytes are not a metadata. `value` depends on the kind:
//   UnexpectedEnd          the number of bytes missing
//   WrongIntegerType       the marker byte (fe or ff; fd where a 32-bit value is read)
//   InvalidBool            the byte read
//   InvalidVariantIndex    the index read
//   InvalidOptionTag       the byte read
//   InvalidUtf8            unused
//   GoldilocksOutOfRange   unused ("Goldilocks value is out of range")
//   TrailingBytes          the number of bytes after the ninth field
struct MetadataDecodeError {
  enum class Kind : std::uint8_t {
    UnexpectedEnd,
    WrongIntegerType,
    InvalidBool,
    InvalidVariantIndex,
    InvalidOptionTag,
    InvalidUtf8,
    GoldilocksOutOfRange,
    TrailingBytes,
  };
  Kind kind = Kind::UnexpectedEnd;
  std::uint64_t value = 0;

  friend bool operator==(const MetadataDecodeError&, const MetadataDecodeError&) = default;
};

std::string error_message(const MetadataDecodeError& e);
// The description the round trip embeds, e.g. "UnexpectedEnd { missing_bytes: 2 }".
std::string debug_string(const MetadataDecodeError& e);

// Appends the compact form. Never fails.
void serialize_verifier_metadata(const GoldilocksBlake3BatchStarkProofMetadata& metadata,
                                 std::vector<std::uint8_t>& out);

// Appends the marker-varint form. Never fails.
void encode_proof_metadata(const GoldilocksBlake3BatchStarkProofMetadata& metadata,
                           std::vector<std::uint8_t>& out);

// Reads the marker-varint form from the whole of `bytes`: any byte after the ninth field is an
// error (TrailingBytes), like trailing data after every binary record of this system. Integers
// are read in whichever of the four forms they come; field values must be below p.
[[nodiscard]] std::expected<GoldilocksBlake3BatchStarkProofMetadata, MetadataDecodeError>
decode_proof_metadata(std::span<const std::uint8_t> bytes);

// Why the round trip failed: encoding cannot fail, so only its decoding can.
struct MetadataRoundTripError {
  MetadataDecodeError decode;
  friend bool operator==(const MetadataRoundTripError&, const MetadataRoundTripError&) = default;
};
// "metadata deserialize: {}" with the decode error's debug description.
std::string error_message(const MetadataRoundTripError& e);

// Encodes into a fresh buffer and decodes it again; the caller goes on with the decoded copy. For
// metadata the prover produced the copy equals the input.
[[nodiscard]] std::expected<GoldilocksBlake3BatchStarkProofMetadata, MetadataRoundTripError>
roundtrip_proof_metadata(const GoldilocksBlake3BatchStarkProofMetadata& metadata);

}  // namespace gq::proof_codec
