/*
 * Turns registered interactions into lookups with assigned columns, and derives what needs no
 * trace: constraint degrees, the weighted height bound and the challenge value of each bus. The
 * degree of a lookup is built from its tuple degrees and then raised by the numerator terms.
 * Mismatched input lengths abort, whereas an exceeded height bound is returned as an error for the
 * caller to handle.
 */
#include "air/lookup.h"

#include <algorithm>
#include <limits>

#include "platform/check.h"
#include "platform/check_format.h"

namespace gq::air {

using field::BinomialExtension;
using field::u128;

std::vector<Lookup> collect_air_lookups(std::span<const LookupInteraction> interactions,
                                        std::span<const LocalLookup> local_lookups) {
  std::vector<Lookup> out;
  out.reserve(local_lookups.size() + interactions.size());
  for (const LocalLookup& pairs : local_lookups) {
    Lookup lookup;
    lookup.elements.reserve(pairs.size());
    lookup.multiplicities.reserve(pairs.size());
    for (const auto& [tuple, multiplicity] : pairs) {
      lookup.elements.push_back(tuple);
      lookup.multiplicities.push_back(multiplicity);
    }
    // Read before the push, so the size is this lookup's own index; the interactions below
    // continue the same count.
    lookup.column = out.size();
    out.push_back(std::move(lookup));
  }
  for (const LookupInteraction& interaction : interactions) {
    // Interactions that share a name are not merged here: each one gets its own single-tuple
    // lookup and column.
    Lookup lookup;
    lookup.elements.push_back(interaction.elements);
    lookup.multiplicities.push_back(interaction.multiplicity);
    lookup.name = interaction.name;
    lookup.weight = interaction.weight;
    lookup.column = out.size();
    out.push_back(std::move(lookup));
  }
  return out;
}

std::size_t lookup_constraint_degree(const Lookup& lookup) {
  GQ_CHECK(lookup.multiplicities.size() == lookup.elements.size(),
           "assertion failed: lookup.multiplicities.len() == lookup.elements.len()");
  // Without tuples the denominator product is 1 and the numerator 0, which leaves the column h
  // alone, of degree 1.
  if (lookup.elements.empty()) return 1;
  std::vector<std::size_t> tuple_degrees;
  tuple_degrees.reserve(lookup.elements.size());
  std::size_t sum = 0;
  for (const std::vector<SymbolicExpression>& tuple : lookup.elements) {
    std::size_t d = 0;
    for (const SymbolicExpression& e : tuple) d = std::max(d, e.degree_multiple());
    tuple_degrees.push_back(d);
    sum += d;
  }
  // The start value sum + 1 is the degree of D * h, since h is a single column. With tuple degrees
  // 1 and 2 and multiplicity degrees 1 and 4, it is 4, the terms give 3 - 1 + 1 = 3 and 3 - 2 + 4
  // = 5, and the result is 5.
  return max_lookup_term_degree(lookup.multiplicities, tuple_degrees, sum, sum + 1);
}

std::size_t max_lookup_term_degree(std::span<const SymbolicExpression> multiplicities,
                                   std::span<const std::size_t> denominator_degrees, std::size_t denominator_sum,
                                   std::size_t start) {
  GQ_CHECK(multiplicities.size() == denominator_degrees.size(),
           "assertion failed: lookup.multiplicities.len() == lookup.elements.len()");
  std::size_t degree = start;
  for (std::size_t i = 0; i < multiplicities.size(); ++i) {
    // Subtracting before adding cannot wrap as long as denominator_sum includes every entry of
    // denominator_degrees.
    degree = std::max(degree, denominator_sum - denominator_degrees[i] + multiplicities[i].degree_multiple());
  }
  return degree;
}

namespace {

constexpr u128 u128_max = ~u128{0};

// Compares against the room left above b, so the overflowing sum is never formed.
u128 saturating_add(u128 a, u128 b) { return a > u128_max - b ? u128_max : a + b; }

u128 saturating_mul(u128 a, u128 b) {
  // Also keeps the division below from dividing by zero.
  if (a == 0 || b == 0) return 0;
  return a > u128_max / b ? u128_max : a * b;
}

}  // namespace

std::expected<void, LookupError> check_lookups_aligned(std::span<const std::vector<Lookup>> lookups,
                                                       std::span<const std::uint64_t> heights) {
  if (lookups.size() != heights.size()) {
    platform::invariant_failed("lookups and heights must be aligned per AIR (lookups: {}, heights: {})",
                               lookups.size(), heights.size());
  }
  u128 weighted_height_sum = 0;
  for (std::size_t j = 0; j < lookups.size(); ++j) {
    // Summed in 128 bits: the weights of one AIR may add up past 2^32 (or 2^64), and a wrapped
    // sum would understate the bound.
    u128 weight = 0;
    for (const Lookup& lookup : lookups[j]) weight = saturating_add(weight, lookup.weight);
    weighted_height_sum = saturating_add(weighted_height_sum, saturating_mul(heights[j], weight));
  }
  // The bound is strict. A saturated sum lies far above the 64-bit order, so it is rejected as
  // well.
  if (weighted_height_sum < field::Goldilocks::order) return {};
  return std::unexpected(LookupError::multiplicity_height_bound_exceeded(weighted_height_sum, 64));
}

LookupChallenges build_lookup_challenges(const BinomialExtension& alpha, const BinomialExtension& beta,
                                         std::size_t max_message_width, std::size_t bus_count) {
  GQ_CHECK(max_message_width != 0, "max_message_width must be non-zero");
  BinomialExtension beta_w = BinomialExtension::one();
  BinomialExtension square = beta;
  // Square-and-multiply: at bit i, square holds beta^(2^i). For width 5, binary 101, beta_w takes
  // in beta and beta^4 and ends as beta^5.
  for (std::size_t w = max_message_width; w != 0; w >>= 1) {
    if ((w & 1) != 0) beta_w = beta_w * square;
    square = square * square;
  }
  LookupChallenges out{{}, alpha, beta};
  out.bus_values.reserve(bus_count);
  BinomialExtension v = alpha;
  for (std::size_t k = 0; k < bus_count; ++k) {
    // Added before storing, so entry 0 is alpha + beta^w rather than alpha, and each further bus
    // costs one addition.
    v += beta_w;
    out.bus_values.push_back(v);
  }
  return out;
}

}  // namespace gq::air
