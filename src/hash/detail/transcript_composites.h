#pragma once
// The composite transcript operations that the batch prover and verifier call at fixed points,
// written once over the primitives both challengers offer: `observe` (one base value),
// `observe_ext_element`, `observe_cap_ref`, `sample_ext_element` and `sample_bits`. Each composite is exactly
// the sequence of primitives given in its comment; prover, verifier and the in-circuit verifier
// replay the same sequence.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "hash/merkle_cap.h"

namespace gq::hash::detail {

template <class Derived, class Digest>
class TranscriptComposites {
 public:
  // The proof-of-work check: true for 0 bits without touching the transcript; otherwise observes
  // the witness and tests that the next `bits` sampled bits are zero.
  bool check_witness(std::size_t bits, field::Goldilocks witness) {
    if (bits == 0) return true;
    self().observe(witness);
    return self().sample_bits(bits) == 0;
  }

  // v as the extension element (v, 0): observes v, then 0.
  void observe_lifted_value(field::Goldilocks v) {
    self().observe(v);
    self().observe(field::Goldilocks::zero());
  }

  // The cap, then every public value of every instance in order as a base value (not lifted,
  // nothing between instances).
  void observe_commitment_and_public_values(const MerkleCap<Digest>& cap,
                                            std::span<const std::vector<field::Goldilocks>> public_values) {
    self().observe_cap_ref(cap);
    for (const auto& instance : public_values)
      for (const field::Goldilocks& v : instance) self().observe(v);
  }

  // Four shape values of one instance, each lifted: a, 0, b, 0, c, 0, d, 0.
  void observe_instance_shape(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    for (std::uint64_t v : {a, b, c, d}) observe_lifted_value(field::Goldilocks(v));
  }

  // Every value lifted, then the cap when one is given.
  void observe_lifted_slice_and_cap(std::span<const std::uint64_t> values, const MerkleCap<Digest>* cap) {
    for (std::uint64_t v : values) observe_lifted_value(field::Goldilocks(v));
    if (cap != nullptr) self().observe_cap_ref(*cap);
  }

  // With a permutation commitment: its cap, then each present per-instance lookup sum as an
  // extension element (absent ones are skipped). In every case one extension challenge is
  // sampled and returned.
  field::BinomialExtension observe_lookup_commitment_and_sample(
      const MerkleCap<Digest>* permutation_cap, std::span<const std::optional<field::BinomialExtension>> sums) {
    if (permutation_cap != nullptr) {
      self().observe_cap_ref(*permutation_cap);
      for (const auto& s : sums)
        if (s.has_value()) self().observe_ext_element(*s);
    }
    return self().sample_ext_element();
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace gq::hash::detail
