#pragma once
// Lookups: the records that carry an AIR's LogUp interactions, and the operations on them that
// need no trace: conversion, constraint degree, the multiplicity height bound, bus challenges
// and tuple fingerprints.
//
// An AIR registers named interactions while the symbolic builder evaluates it; interactions
// with byte-wise equal names form one bus, within an AIR and across the AIRs of a batch. Each
// interaction becomes one `Lookup`, the unit that owns one permutation column. Every row of a
// lookup contributes multiplicity / fingerprint(tuple) with
//   fingerprint(e_0, ..., e_(m-1)) = a - (e_0 * b^(m-1) + ... + e_(m-1)),
// a = alpha + (bus id + 1) * beta^w and b = beta, w the widest tuple of the batch; the sum of all
// contributions of a batch must be zero.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "air/lookup_error.h"
#include "air/symbolic_expression.h"
#include "field/binomial_extension.h"

namespace gq::air {

// One registered interaction of the symbolic builder.
struct LookupInteraction {
  // The signed count with which each row takes part in the bus.
  SymbolicExpression multiplicity;
  // The bus name.
  std::string name;
  // The tuple sent on the bus; any length, including zero.
  std::vector<SymbolicExpression> elements;
  // Row weight for the multiplicity height bound only; it enters no constraint or value.
  std::uint32_t weight = 0;
};

// An unnamed lookup as registered: (tuple, multiplicity) pairs.
using LocalLookup = std::vector<std::pair<std::vector<SymbolicExpression>, SymbolicExpression>>;

// One lookup of an AIR; it owns permutation column 1 + column.
struct Lookup {
  // The tuples; one multiplicity per tuple.
  std::vector<std::vector<SymbolicExpression>> elements;
  std::vector<SymbolicExpression> multiplicities;
  // Absent for an unnamed (local) lookup.
  std::optional<std::string> name = std::nullopt;
  // The lookup's position in its AIR's final lookup list.
  std::size_t column = 0;
  // Summed weights of the interactions merged into it.
  std::uint32_t weight = 0;
};

// Unnamed lookups first (weight 0), then one lookup per interaction in registration order;
// `column` is the position in the output.
std::vector<Lookup> collect_air_lookups(std::span<const LookupInteraction> interactions,
                                        std::span<const LocalLookup> local_lookups);

// The largest of `start` and S + deg(m_i) - d_i over the given terms: the degree of the numerator
// terms of a lookup constraint, with d_i the degree of term i's fingerprint and S the sum of all
// fingerprint degrees of the lookup.
std::size_t max_lookup_term_degree(std::span<const SymbolicExpression> multiplicities,
                                   std::span<const std::size_t> denominator_degrees, std::size_t denominator_sum,
                                   std::size_t start);

// The degree of the lookup's LogUp constraint D * h - N: with delta_i the largest degree in tuple
// i (0 when empty), mu_i the degree of multiplicity i and S the sum of the delta_i,
// max(S + 1, max_i(S - delta_i + mu_i)); 1 without tuples. Aborts when the tuple and
// multiplicity counts differ.
std::size_t lookup_constraint_degree(const Lookup& lookup);

// The multiplicity height bound of a batch: the sum over AIRs of height * (sum of the AIR's
// lookup weights) must stay below p. Both sums are exact (128-bit, saturating), so no
// wrap-around can let an oversized batch pass. Aborts when the two lists differ in length.
[[nodiscard]] std::expected<void, LookupError> check_lookups_aligned(std::span<const std::vector<Lookup>> lookups,
                                                                     std::span<const std::uint64_t> heights);

// The challenge values of all buses of one batch.
struct LookupChallenges {
  // Entry k is alpha + (k + 1) * beta^w.
  std::vector<field::BinomialExtension> bus_values;
  field::BinomialExtension alpha;
  field::BinomialExtension beta;
};

// Aborts with "max_message_width must be non-zero" for a width of 0.
LookupChallenges build_lookup_challenges(const field::BinomialExtension& alpha, const field::BinomialExtension& beta,
                                         std::size_t max_message_width, std::size_t bus_count);

// The fingerprint of each tuple, a - Horner_b(tuple), in any value domain whose default value
// is zero: evaluated tuples over the extension field, or symbolic extension expressions (where
// the accumulator starts as the constant 0 and each element gives acc := e + acc * b).
template <class E>
std::vector<E> logup_denominators(std::span<const std::vector<E>> tuples, const E& a, const E& b) {
  std::vector<E> out;
  out.reserve(tuples.size());
  for (const std::vector<E>& tuple : tuples) {
    E acc{};
    for (const E& e : tuple) acc = E(e) + std::move(acc) * E(b);
    out.push_back(E(a) - std::move(acc));
  }
  return out;
}

}  // namespace gq::air
