#pragma once
// The output record of the batch prover and the input of the batch verifier. A plain value: it
// owns copies of everything and refers to no prover memory. Field orders are the serialised
// orders (the final layer's certificate writes the fields in this order, an optional field as a
// presence flag followed by its value), so they must not be rearranged.

#include <cstddef>
#include <optional>
#include <vector>

#include "field/binomial_extension.h"

namespace gq::stark {

// The values of one instance opened at zeta and at zeta_next: one extension value per committed
// base column of the matrix they come from. An absent list and an empty list are different states.
struct InstanceOpenedValues {
  std::vector<field::BinomialExtension> trace_local;
  // Present exactly when the AIR reads some main column on the next row.
  std::optional<std::vector<field::BinomialExtension>> trace_next;
  // Present when the batch has a preprocessed commitment holding a matrix of this instance.
  std::optional<std::vector<field::BinomialExtension>> preprocessed_local;
  // Present when `preprocessed_local` is and the AIR reads preprocessed columns on the next row.
  std::optional<std::vector<field::BinomialExtension>> preprocessed_next;
  // One entry per quotient chunk, each the chunk's two base columns (c0, c1) at zeta.
  std::vector<std::vector<field::BinomialExtension>> quotient_chunks;
  // Zero-knowledge randomisation is not used: always absent.
  std::optional<std::vector<field::BinomialExtension>> random_values;
  // The permutation trace's base columns (two per extension column); empty without lookups.
  std::vector<field::BinomialExtension> permutation_local;
  std::vector<field::BinomialExtension> permutation_next;

  friend bool operator==(const InstanceOpenedValues&, const InstanceOpenedValues&) = default;
};

template <class Commitment>
struct BatchStarkCommitments {
  // The low-degree extensions of every main trace, instance order, one tree.
  Commitment main_commitment;
  // Present exactly when some instance has lookups: their permutation traces, instance order.
  std::optional<Commitment> permutation_commitment;
  // Every quotient chunk: instances in order, within an instance its chunks in order.
  Commitment quotient_commitment;
  // Zero-knowledge randomisation is not used: always absent.
  std::optional<Commitment> random_commitment;

  friend bool operator==(const BatchStarkCommitments&, const BatchStarkCommitments&) = default;
};

template <class Commitment, class OpeningProof>
struct BatchStarkProof {
  BatchStarkCommitments<Commitment> commitments;
  std::vector<InstanceOpenedValues> opened_values;
  OpeningProof opening_proof;
  // Per instance the terminal of its LogUp running sum; present exactly for instances with lookups.
  std::vector<std::optional<field::BinomialExtension>> global_lookup_sums;
  // Per instance log2 of its trace height (blinding is off, so also the extended degree bits).
  std::vector<std::size_t> degree_bits;

  friend bool operator==(const BatchStarkProof&, const BatchStarkProof&) = default;
};

}  // namespace gq::stark
