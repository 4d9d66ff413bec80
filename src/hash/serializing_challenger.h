#pragma once
// SerializingChallenger: the Fiat-Shamir transcript of the BLAKE3 configuration, speaking field
// values over the byte transcript of `HashChallenger`.
//
// A Goldilocks value is observed as the 8 little-endian bytes of its canonical value; an
// extension value as its two limbs, c0 first; a BLAKE3 digest as its 32 bytes. A field sample
// assembles 8 sampled bytes, the first the least significant, and rejects values of p or more
// (drawing 8 more bytes); `sample_bits` masks the 8 bytes without rejection. The composite
// operations are those of the duplex transcript with these primitives.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "hash/detail/transcript_composites.h"
#include "hash/digest.h"
#include "hash/hash_challenger.h"
#include "hash/merkle_cap.h"

namespace gq::hash {

namespace detail {
// The word of the next 8 bytes from `next_byte`, the first the least significant.
template <class NextByte>
std::uint64_t assemble_le_u64(NextByte&& next_byte) {
  std::uint64_t v = 0;
  for (unsigned k = 0; k < 8; ++k) v |= static_cast<std::uint64_t>(next_byte()) << (8 * k);
  return v;
}
// Assembles words as above until one is below p; the rejected draws are discarded.
template <class NextByte>
std::uint64_t sample_below_modulus(NextByte&& next_byte) {
  for (;;) {
    const std::uint64_t v = assemble_le_u64(next_byte);
    if (v < field::Goldilocks::order) return v;
  }
}
}  // namespace detail

// The 35 bytes every final-layer transcript starts from.
inline constexpr std::string_view final_layer_transcript_domain = "qn-goldilocks-blake3-final-layer-v1";

class SerializingChallenger : public detail::TranscriptComposites<SerializingChallenger, Blake3Digest> {
 public:
  SerializingChallenger() = default;
  explicit SerializingChallenger(HashChallenger inner) : inner_(std::move(inner)) {}
  // A transcript whose first hashing covers `initial` ahead of everything observed.
  static SerializingChallenger with_initial_bytes(std::span<const std::uint8_t> initial) {
    return SerializingChallenger(HashChallenger(std::vector<std::uint8_t>(initial.begin(), initial.end())));
  }
  // The final-layer template.
  static SerializingChallenger final_layer();

  void observe_field_element(field::Goldilocks x);
  void observe_field_slice(std::span<const field::Goldilocks> values) {
    for (const field::Goldilocks& v : values) observe_field_element(v);
  }
  void observe_ext_element(const field::BinomialExtension& x) {
    observe_field_element(x.c0);
    observe_field_element(x.c1);
  }
  // Every digest in order, 32 bytes each.
  void observe_digests(MerkleCap<Blake3Digest> cap) { observe_cap_ref(cap); }
  void observe_cap_ref(const MerkleCap<Blake3Digest>& cap) {
    for (const Blake3Digest& d : cap.cap) inner_.observe_bytes(d);
  }
  // The uniform name the composite operations use for one base value.
  void observe(field::Goldilocks x) { observe_field_element(x); }
  // The twin of the duplex transcript's `observe_lifted_slice_and_cap`.
  void observe_elements_and_digests(std::span<const std::uint64_t> values, const MerkleCap<Blake3Digest>* cap) {
    observe_lifted_slice_and_cap(values, cap);
  }

  field::Goldilocks sample_field_element();
  field::BinomialExtension sample_ext_element() {
    const field::Goldilocks c0 = sample_field_element();
    const field::Goldilocks c1 = sample_field_element();
    return {c0, c1};
  }
  std::size_t sample_bits(std::size_t bits);
  // The smallest witness in [0, p) passing `check_witness`; leaves the transcript as that check
  // does. 0 bits: witness 0, nothing observed or sampled.
  field::Goldilocks grind(std::size_t bits);

  SerializingChallenger clone() const { return *this; }
  const HashChallenger& inner() const { return inner_; }
  friend bool operator==(const SerializingChallenger& a, const SerializingChallenger& b) { return a.inner_ == b.inner_; }

 private:
  std::uint64_t sample_u64();

  HashChallenger inner_;
};

}  // namespace gq::hash
