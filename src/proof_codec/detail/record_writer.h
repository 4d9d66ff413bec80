#pragma once
// RecordWriter: appends the values of the prover's records to a growable byte buffer, with the
// integers (lengths, counts, sizes, canonical field values) in the form `IntForm` gives:
// `Leb128Form` for the compact encoding, `MarkerVarintForm` for the metadata round trip. Records
// are written field by field in declaration order with no tags or names; a sequence is its
// count, then its elements; an optional value is 00, or 01 and the value. Writing never fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "hash/digest.h"
#include "proof_codec/compact_encoding.h"

namespace gq::proof_codec::detail {

struct Leb128Form {
  static void put(std::vector<std::uint8_t>& out, std::uint64_t v) { append_leb128(out, v); }
};
struct MarkerVarintForm {
  static void put(std::vector<std::uint8_t>& out, std::uint64_t v) { append_marker_varint(out, v); }
};

template <class IntForm>
class RecordWriter {
 public:
  explicit RecordWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void integer(std::uint64_t v) { IntForm::put(out_, v); }
  void byte(std::uint8_t b) { out_.push_back(b); }
  void boolean(bool b) { byte(b ? 1 : 0); }
  // The canonical value, whatever word is stored.
  void goldilocks(field::Goldilocks x) { integer(x.as_canonical_u64()); }
  void extension(const field::BinomialExtension& x) {
    goldilocks(x.c0);
    goldilocks(x.c1);
  }
  void digest(const hash::Blake3Digest& d) { out_.insert(out_.end(), d.begin(), d.end()); }
  // The byte length, then the bytes; no terminator.
  void text(std::string_view s) {
    integer(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }

  template <class T, class WriteOne>
  void sequence(std::span<const T> items, WriteOne&& write_one) {
    integer(items.size());
    for (const T& item : items) write_one(item);
  }
  template <class T, class WriteOne>
  void optional(const std::optional<T>& value, WriteOne&& write_one) {
    boolean(value.has_value());
    if (value.has_value()) write_one(*value);
  }

  void goldilocks_sequence(std::span<const field::Goldilocks> values) {
    sequence(values, [&](field::Goldilocks x) { goldilocks(x); });
  }
  void extension_sequence(std::span<const field::BinomialExtension> values) {
    sequence(values, [&](const field::BinomialExtension& x) { extension(x); });
  }
  void digest_sequence(std::span<const hash::Blake3Digest> digests) {
    sequence(digests, [&](const hash::Blake3Digest& d) { digest(d); });
  }

 private:
  std::vector<std::uint8_t>& out_;
};

}  // namespace gq::proof_codec::detail
