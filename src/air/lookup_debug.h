#pragma once
// A direct check, on the traces, that every lookup balances: the multiplicities with which each
// tuple occurs must add up to zero within each unnamed (local) lookup, and within each bus of
// named lookups across all instances. This is the balance the LogUp argument proves, counted
// tuple by tuple, so that a failure names the lookup or bus, the tuple, its net multiplicity and
// every row where the tuple was counted. A debugging aid run before proving circuit tables.
//
// Reports are deterministic: the entries of a tuple map are sorted by the decimal renderings of
// their values (compared as byte strings, element by element, a shorter list first) before the
// first unbalanced one is taken, so the hash maps' order never shows.

#include <compare>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "air/lookup.h"
#include "field/goldilocks.h"
#include "field/matrix_view.h"

namespace gq::air {

// One table instance of the batch, borrowed for the check.
struct LookupDebugInstance {
  field::MatrixView<field::Goldilocks> main;
  std::optional<field::MatrixView<field::Goldilocks>> preprocessed;
  std::span<const field::Goldilocks> public_values;
  std::span<const Lookup> lookups;
};

// Where a tuple was counted.
struct Location {
  std::size_t instance = 0;
  std::size_t lookup = 0;
  std::size_t row = 0;

  friend bool operator==(const Location&, const Location&) = default;
};

struct TupleTally {
  // The field sum of the multiplicities counted.
  field::Goldilocks net_multiplicity;
  std::vector<Location> locations;
};

// Keys hold canonical words, so two tuples are one key when their values are equal.
struct TupleHash {
  std::size_t operator()(const std::vector<field::Goldilocks>& tuple) const noexcept;
};
using TupleMap = std::unordered_map<std::vector<field::Goldilocks>, TupleTally, TupleHash>;

// Counts one lookup of one instance into `tuples`: on every row, each tuple whose multiplicity is
// not zero adds its multiplicity and its location. A main trace of width 0 or without a full
// row contributes nothing.
void accumulate_lookup_tuples(std::size_t instance_index, std::size_t lookup_index,
                              const LookupDebugInstance& instance, const Lookup& lookup, TupleMap& tuples);

// The order of the sorted report: decimal renderings compared as byte strings, element by
// element; on a common prefix the shorter tuple comes first. So (10) < (9) and (1, 40) < (1, 5).
std::strong_ordering cmp_tuple_renderings(std::span<const field::Goldilocks> a, std::span<const field::Goldilocks> b);

// The mismatch message of the first unbalanced tuple in sorted order, or none:
// "Lookup mismatch ({label}): tuple [\"v\", ...] has net multiplicity {m}. Locations:
// [Location { instance: i, lookup: l, row: r }, ...]".
std::optional<std::string> find_tuple_imbalance(const TupleMap& tuples, std::string_view label);

// All unnamed lookups first (label "instance {} local lookup {}"), each balancing alone; then
// every bus in the order its name was first met (label "global lookup '{}'"). Returns the first
// mismatch message, or none when everything balances.
std::optional<std::string> find_lookup_imbalance(std::span<const LookupDebugInstance> instances);

// As `find_lookup_imbalance`, but a mismatch stops the program with its message.
void check_lookup_multiplicities_debug(std::span<const LookupDebugInstance> instances);

}  // namespace gq::air
