// The metadata writer, written once over the integer form, and the marker-varint reader.
#include "proof_codec/proof_metadata_codec.h"

#include <fmt/format.h>

#include "proof_codec/detail/final_layer_proof_io.h"
#include "proof_codec/detail/sticky_reader.h"
#include "proof_codec/detail/utf8.h"

namespace gq::proof_codec {

namespace {

using Metadata = GoldilocksBlake3BatchStarkProofMetadata;
using Kind = MetadataDecodeError::Kind;
using detail::RecordWriter;
using stark::PreprocessedInstanceMeta;

// The cap goes first, then the metadata of the instances, then the matrix-to-instance table, and
// read_serialized_common takes them back in that order. An instance without metadata still fills
// its place as an absent optional, which keeps the positions that matrix_to_instance refers to.
template <class IntForm>
void write_serialized_common(RecordWriter<IntForm>& w, const SerializedStarkCommon& c) {
  detail::write_cap(w, c.commitment);
  w.sequence(std::span<const std::optional<PreprocessedInstanceMeta>>(c.instances),
             [&](const std::optional<PreprocessedInstanceMeta>& meta) {
               w.optional(meta, [&](const PreprocessedInstanceMeta& m) {
                 w.integer(m.matrix_index);
                 w.integer(m.width);
                 w.integer(m.degree_bits);
               });
             });
  w.sequence(std::span<const std::size_t>(c.matrix_to_instance), [&](std::size_t i) { w.integer(i); });
}

// Both byte forms come from this one body. No field names are written, so the order of these lines
// is the format: moving one changes the compact bytes that get hashed and breaks read_metadata,
// which has to mirror it.
template <class IntForm>
void write_metadata(RecordWriter<IntForm>& w, const Metadata& m) {
  const TablePacking& p = m.table_packing;
  w.integer(p.public_lanes);
  w.integer(p.alu_lanes);
  w.sequence(std::span<const NpoLanes>(p.npo_lanes), [&](const NpoLanes& e) {
    w.text(e.op_type);
    w.integer(e.lanes);
  });
  w.integer(p.min_trace_height);
  w.integer(p.horner_packed_steps);
  w.integer(p.public_binding_lanes);

  // The metadata's own count, apart from the packing's value just written. Nothing here compares
  // the two.
  w.integer(m.public_binding_lanes);
  // The number of rows is not written, so writer and reader rely on primitive_rows having the same
  // fixed length.
  for (std::uint64_t rows : m.primitive_rows) w.integer(rows);
  // The enumerator's number goes into the bytes. air_variant reads 0 as Baseline and 1 as
  // Optimized, so renumbering AirVariant would change the format.
  w.integer(static_cast<std::uint64_t>(m.alu_variant));
  w.integer(m.ext_degree);
  w.optional(m.binomial_w, [&](field::Goldilocks x) { w.goldilocks(x); });
  w.boolean(m.alu_quintic_trinomial);
  w.sequence(std::span<const NonPrimitiveTableEntry>(m.non_primitives), [&](const NonPrimitiveTableEntry& e) {
    w.text(e.op_type);
    w.integer(e.rows);
    w.integer(e.lanes);
    w.goldilocks_sequence(e.public_values);
    w.integer(static_cast<std::uint64_t>(e.air_variant));
  });
  w.optional(m.preprocessed_common, [&](const SerializedStarkCommon& c) { write_serialized_common(w, c); });
}

// Reads the marker-varint form with a sticky first error, like the compact reader.
class MarkerReader : public detail::StickyReader<MarkerReader, MetadataDecodeError> {
 public:
  explicit MarkerReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - pos_; }
  void fail(Kind kind, std::uint64_t value) { StickyReader::fail(MetadataDecodeError{kind, value}); }

  // The next n bytes, or an empty span after recording how many are missing.
  std::span<const std::uint8_t> take(std::size_t n) {
    if (!ok()) return {};
    // With 3 bytes left and n = 8 the error value is 5, and pos_ stays where it was. This check
    // also keeps pos_ within the span, so remaining() cannot wrap.
    if (remaining() < n) {
      fail(Kind::UnexpectedEnd, n - remaining());
      return {};
    }
    const auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  std::uint8_t byte() {
    const auto b = take(1);
    return b.empty() ? 0 : b[0];
  }

  // A first byte below marker_u16 is the value itself; otherwise it tells how many little-endian
  // bytes follow. With allow_u64 = false the eight-byte form is refused, while the shorter ones
  // are still accepted. A failure yields 0.
  std::uint64_t integer(bool allow_u64 = true) {
    const std::uint8_t first = byte();
    if (!ok() || first < marker_u16) return first;
    std::size_t n = 0;
    if (first == marker_u16) {
      n = 2;
    } else if (first == marker_u32) {
      n = 4;
    } else if (first == marker_u64 && allow_u64) {
      n = 8;
    } else {
      fail(Kind::WrongIntegerType, first);
      return 0;
    }
    std::uint64_t v = 0;
    const auto le = take(n);
    // Least significant byte first: 2c 01 gives 0x2c | 0x01 << 8 = 300. The widening cast precedes
    // the shift because a shift of up to 56 bits does not fit an int. If take failed, le is empty
    // and v stays 0.
    for (std::size_t k = 0; k < le.size(); ++k) v |= static_cast<std::uint64_t>(le[k]) << (8 * k);
    return v;
  }
  bool boolean() {
    const std::uint8_t b = byte();
    if (b > 1) fail(Kind::InvalidBool, b);
    return b == 1;
  }
  AirVariant air_variant() {
    const std::uint64_t index = integer(/*allow_u64=*/false);
    // The whole integer is compared before it becomes an enumerator, so an index of 300 is
    // reported as 300. The Baseline returned after a failure is only a filler.
    if (index > 1) fail(Kind::InvalidVariantIndex, index);
    return index == 1 ? AirVariant::Optimized : AirVariant::Baseline;
  }
  field::Goldilocks goldilocks() {
    const std::uint64_t v = integer();
    // Values at or above the order are refused, not reduced, so the order itself is an error and
    // not a second spelling of 0.
    if (v >= field::Goldilocks::order) fail(Kind::GoldilocksOutOfRange, 0);
    return field::Goldilocks(ok() ? v : 0);
  }
  std::string text() {
    const std::uint64_t length = integer();
    if (!ok()) return {};
    // Compared in 64 bits before the cast to size_t, so a huge length cannot be cut to a small one
    // or lead to a large allocation. A length of 10 with 4 bytes left reports 6 missing.
    if (length > remaining()) {
      fail(Kind::UnexpectedEnd, length - remaining());
      return {};
    }
    const auto bytes = take(static_cast<std::size_t>(length));
    // Only records the error; the raw bytes are still returned, and decode_proof_metadata drops
    // them with the rest of the result.
    if (!detail::is_valid_utf8(bytes)) fail(Kind::InvalidUtf8, 0);
    return std::string(bytes.begin(), bytes.end());
  }
  hash::Blake3Digest digest() {
    hash::Blake3Digest d{};
    const auto bytes = take(d.size());
    std::copy(bytes.begin(), bytes.end(), d.begin());
    return d;
  }

  // The element count of a sequence and the tag of an optional value, for StickyReader.
  std::uint64_t count() { return integer(); }
  bool present() {
    const std::uint8_t tag = byte();
    if (tag > 1) fail(Kind::InvalidOptionTag, tag);
    return ok() && tag == 1;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

SerializedStarkCommon read_serialized_common(MarkerReader& r) {
  SerializedStarkCommon c;
  c.commitment.cap = r.sequence<hash::Blake3Digest>([&] { return r.digest(); });
  c.instances = r.sequence<std::optional<PreprocessedInstanceMeta>>([&] {
    return r.optional<PreprocessedInstanceMeta>([&] {
      PreprocessedInstanceMeta m;
      m.matrix_index = r.integer();
      m.width = r.integer();
      m.degree_bits = r.integer();
      return m;
    });
  });
  c.matrix_to_instance = r.sequence<std::size_t>([&] { return static_cast<std::size_t>(r.integer()); });
  return c;
}

// There is no early exit on failure: the reader's own calls then yield zeros or empty values, and
// the steps here need no checks. The result means something only if r.ok() holds afterwards.
Metadata read_metadata(MarkerReader& r) {
  Metadata m;
  TablePacking& p = m.table_packing;
  p.public_lanes = r.integer();
  p.alu_lanes = r.integer();
  p.npo_lanes = r.sequence<NpoLanes>([&] {
    NpoLanes e;
    e.op_type = r.text();
    e.lanes = r.integer();
    return e;
  });
  p.min_trace_height = r.integer();
  p.horner_packed_steps = r.integer();
  p.public_binding_lanes = r.integer();

  m.public_binding_lanes = r.integer();
  for (std::uint64_t& rows : m.primitive_rows) rows = r.integer();
  m.alu_variant = r.air_variant();
  m.ext_degree = r.integer();
  m.binomial_w = r.optional<field::Goldilocks>([&] { return r.goldilocks(); });
  m.alu_quintic_trinomial = r.boolean();
  m.non_primitives = r.sequence<NonPrimitiveTableEntry>([&] {
    NonPrimitiveTableEntry e;
    e.op_type = r.text();
    e.rows = r.integer();
    e.lanes = r.integer();
    e.public_values = r.sequence<field::Goldilocks>([&] { return r.goldilocks(); });
    e.air_variant = r.air_variant();
    return e;
  });
  m.preprocessed_common = r.optional<SerializedStarkCommon>([&] { return read_serialized_common(r); });
  return m;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new Kind lacks a case. The return after
// it covers a value outside the enumerators.
std::string error_message(const MetadataDecodeError& e) {
  switch (e.kind) {
    case Kind::UnexpectedEnd:
      return fmt::format("unexpected end of metadata bytes: {} more bytes needed", e.value);
    case Kind::WrongIntegerType:
      return fmt::format("integer marker byte {:#04x} is not a form of the expected integer type", e.value);
    case Kind::InvalidBool:
      return fmt::format("invalid boolean value {}", e.value);
    case Kind::InvalidVariantIndex:
      return fmt::format("invalid value {}, expected a variant index 0 <= i < 2", e.value);
    case Kind::InvalidOptionTag:
      return fmt::format("unexpected variant {} of an optional value, allowed 0 to 1", e.value);
    case Kind::InvalidUtf8:
      return "text is not valid UTF-8";
    case Kind::GoldilocksOutOfRange:
      return "Goldilocks value is out of range";
    case Kind::TrailingBytes:
      return fmt::format("{} bytes after the metadata's last field", e.value);
  }
  return "metadata decode error";
}

// The round trip's message embeds this text, so its wording shows there too. Doubled braces print
// as one: a marker of 254 gives WrongIntegerType { marker: 0xfe }.
std::string debug_string(const MetadataDecodeError& e) {
  switch (e.kind) {
    case Kind::UnexpectedEnd:
      return fmt::format("UnexpectedEnd {{ missing_bytes: {} }}", e.value);
    case Kind::WrongIntegerType:
      return fmt::format("WrongIntegerType {{ marker: {:#04x} }}", e.value);
    case Kind::InvalidBool:
      return fmt::format("InvalidBool({})", e.value);
    case Kind::InvalidVariantIndex:
      return fmt::format("InvalidVariantIndex {{ found: {}, expected: \"a variant index 0 <= i < 2\" }}",
                         e.value);
    case Kind::InvalidOptionTag:
      return fmt::format("InvalidOptionTag {{ found: {}, allowed: \"0 to 1\" }}", e.value);
    case Kind::InvalidUtf8:
      return "InvalidUtf8";
    case Kind::GoldilocksOutOfRange:
      return "Custom(\"Goldilocks value is out of range\")";
    case Kind::TrailingBytes:
      return fmt::format("TrailingBytes {{ count: {} }}", e.value);
  }
  return "MetadataDecodeError";
}

void serialize_verifier_metadata(const Metadata& metadata, std::vector<std::uint8_t>& out) {
  RecordWriter<detail::Leb128Form> w(out);
  write_metadata(w, metadata);
}

void encode_proof_metadata(const Metadata& metadata, std::vector<std::uint8_t>& out) {
  RecordWriter<detail::MarkerVarintForm> w(out);
  write_metadata(w, metadata);
}

std::expected<Metadata, MetadataDecodeError> decode_proof_metadata(std::span<const std::uint8_t> bytes) {
  MarkerReader r(bytes);
  Metadata m = read_metadata(r);
  // The recorded error has to be looked at before the leftover bytes. After a bad boolean in the
  // middle, remaining() is usually non-zero as well, and TrailingBytes would hide the real cause.
  if (!r.ok()) return std::unexpected(*r.error());
  if (r.remaining() != 0) return std::unexpected(MetadataDecodeError{Kind::TrailingBytes, r.remaining()});
  return m;
}

std::string error_message(const MetadataRoundTripError& e) {
  return fmt::format("metadata deserialize: {}", debug_string(e.decode));
}

std::expected<Metadata, MetadataRoundTripError> roundtrip_proof_metadata(const Metadata& metadata) {
  std::vector<std::uint8_t> bytes;
  encode_proof_metadata(metadata, bytes);
  auto decoded = decode_proof_metadata(bytes);
  // An op_type that is not valid UTF-8 is one way to get here, since encoding does not refuse it.
  // The two results differ in error type, so the error is wrapped and the value moved over
  // explicitly.
  if (!decoded) return std::unexpected(MetadataRoundTripError{decoded.error()});
  return std::move(*decoded);
}

}  // namespace gq::proof_codec
