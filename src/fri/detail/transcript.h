#pragma once
// The transcript steps of the PCS, written once for both challengers: the Tip5 duplex
// challenger and the BLAKE3 byte challenger. Both observe a base value with `observe`, an
// extension value limb 0 first with `observe_ext_element` and a Merkle cap digest by digest
// with `observe_cap_ref`.

#include <concepts>
#include <cstddef>
#include <span>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"

namespace gq::fri::detail {

template <class C>
concept FriChallenger = requires(C& c, field::Goldilocks g, field::BinomialExtension e, std::size_t bits) {
  c.observe(g);
  c.observe_ext_element(e);
  { c.sample_ext_element() } -> std::convertible_to<field::BinomialExtension>;
  { c.sample_bits(bits) } -> std::convertible_to<std::size_t>;
  { c.grind(bits) } -> std::convertible_to<field::Goldilocks>;
  { c.check_witness(bits, g) } -> std::convertible_to<bool>;
};

template <FriChallenger C, class Cap>
void observe_cap(C& c, const Cap& cap) {
  c.observe_cap_ref(cap);
}

template <FriChallenger C>
void observe_ext_slice(C& c, std::span<const field::BinomialExtension> values) {
  for (const field::BinomialExtension& v : values) c.observe_ext_element(v);
}

}  // namespace gq::fri::detail
