#pragma once
// The two integer forms of the prover's byte encodings.
//
// Compact form (certificate bytes, final-layer proof, metadata bytes of the verifier-key digest):
// unsigned LEB128, seven bits per byte, least significant group first, bit 7 set on every byte
// but the last, minimal length (0 is the single byte 00). A 32-bit value takes at most 5 bytes,
// a 64-bit value at most 10.
//
// Marker-varint form (the proof metadata round trip): a value below 251 is one byte; otherwise a
// marker byte fb, fc or fd followed by the value in 2, 4 or 8 little-endian bytes, the shortest
// that holds it.
//
// Everything else (bools, option tags, digests, texts, sequences) is written alike in both forms;
// see detail/record_writer.h.

#include <cstdint>
#include <vector>

namespace gq::proof_codec {

inline constexpr std::uint8_t marker_u16 = 0xfb;
inline constexpr std::uint8_t marker_u32 = 0xfc;
inline constexpr std::uint8_t marker_u64 = 0xfd;

// Appends v in minimal unsigned LEB128.
void append_leb128(std::vector<std::uint8_t>& out, std::uint64_t v);
// Appends v in the shortest marker-varint form.
void append_marker_varint(std::vector<std::uint8_t>& out, std::uint64_t v);

}  // namespace gq::proof_codec
