/*
 * Carries field values into the inner byte transcript and builds samples from the bytes drawn from
 * it, so both sides of a proof must make the same calls in the same order to draw equal values.
 */
#include "hash/serializing_challenger.h"

#include <optional>

#include "hash/detail/grinding_search.h"
#include "hash/field_hashers.h"
#include "platform/check.h"
#include "platform/log.h"

namespace gq::hash {

SerializingChallenger SerializingChallenger::final_layer() {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(final_layer_transcript_domain.data());
  return with_initial_bytes({bytes, final_layer_transcript_domain.size()});
}

void SerializingChallenger::observe_field_element(field::Goldilocks x) {
  inner_.observe_bytes(canonical_le_bytes(x));
}

std::uint64_t SerializingChallenger::sample_u64() {
  return detail::assemble_le_u64([this] { return inner_.sample_byte(); });
}

field::Goldilocks SerializingChallenger::sample_field_element() {
  return field::Goldilocks(detail::sample_below_modulus([this] { return inner_.sample_byte(); }));
}

std::size_t SerializingChallenger::sample_bits(std::size_t bits) {
  // At 64 the shift below would be undefined. The mask keeps the low bits: for bits = 3 it is 7,
  // and a word ending in 0x2D gives 5.
  GQ_CHECK(bits < 64, "assertion failed: bits < (usize::BITS as usize)");
  return static_cast<std::size_t>(sample_u64() & ((std::uint64_t{1} << bits) - 1));
}

field::Goldilocks SerializingChallenger::grind(std::size_t bits) {
  GQ_SPAN(Debug, "qn_challenger::serializing_challenger", "grind for proof-of-work witness");
  GQ_CHECK(bits < 64, "assertion failed: bits < 64");
  if (bits == 0) return field::Goldilocks::zero();
  const std::optional<std::uint64_t> found =
      detail::find_smallest_witness(field::Goldilocks::order, [&](std::uint64_t w) {
        // The check changes the transcript it runs on, so each candidate starts from a fresh copy.
        SerializingChallenger copy = *this;
        return copy.check_witness(bits, field::Goldilocks(w));
      });
  GQ_CHECK(found.has_value(), "failed to find witness");
  const field::Goldilocks witness(*found);
  // Repeats the check on the real transcript, which moves it to where a verifier stands after its
  // own check.
  GQ_CHECK(check_witness(bits, witness), "assertion failed: self.check_witness(bits, witness)");
  return witness;
}

}  // namespace gq::hash
