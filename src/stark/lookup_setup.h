#pragma once
// The lookup set-up of a batch: from the registrations an AIR makes while it is evaluated
// symbolically to its final, ordered list of lookups, and the numbering of buses across a batch.
//
// The final list must come out identically wherever it is built (common data, verifiers, the
// recursive verifier circuit), so every order here is fixed: local lookups first in their order,
// then the global lookups grouped by bus name in order of first appearance; registrations of one
// name are merged greedily while the merged LogUp constraint stays within the AIR's degree budget,
// so merging never raises the quotient degree and only saves permutation columns.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "air/lookup.h"
#include "field/binomial_extension.h"
#include "hash/lookup_challenges.h"

namespace gq::stark {

// Consumes an AIR's raw lookup list and returns its final list: unnamed lookups first, then per
// bus name (in order of first appearance) its registrations merged greedily while the merged
// LogUp constraint's degree stays within `max_constraint_degree`. Indices are renumbered
// 0 .. n-1; merged bounds add up, saturating at 2^32 - 1.
std::vector<air::Lookup> build_instance_lookups(std::vector<air::Lookup> raw,
                                                std::size_t max_constraint_degree);

// Per AIR, the bus id of each of its lookups in list order: a name seen before (in any AIR)
// reuses its id, every other lookup takes the next id. Also the bus count and the widest tuple
// (at least 1), from which the lookup challenges are derived.
hash::LookupBusIndex index_lookup_buses(std::span<const std::vector<air::Lookup>> lookups);

// What the transcript needs to know of each lookup: its bus name and its longest tuple.
std::vector<std::vector<hash::LookupBusSummary>> lookup_bus_summaries(
    std::span<const std::vector<air::Lookup>> lookups);

bool any_lookups(std::span<const std::vector<air::Lookup>> lookups);

// The raw lookup list of one AIR: the registrations of a symbolic run without lookup columns.
template <class Air>
std::vector<air::Lookup> collect_air_lookups_by_kind(const Air& air);

// The final lookup list of one AIR: its raw lookups merged within the degree budget
// 2^log + 1 - is_zk, log being the AIR's log quotient degree with the raw (unmerged) lookups, so
// merging never raises the quotient degree. `is_zk` must be 0 or 1.
template <class Air>
std::vector<air::Lookup> collect_instance_symbolic_data(const Air& air, std::size_t is_zk);

// One final list per AIR, in AIR order (`collect_instance_symbolic_data` of each).
template <class Air>
std::vector<std::vector<air::Lookup>> collect_common_lookups(std::span<const Air> airs, std::size_t is_zk);

// The final lookup lists that the builder of the recursive verifier circuit works from, one per
// table AIR in order and without blinding: the lists of `collect_common_lookups` with is_zk 0.
// Evaluating an AIR symbolically only reads it, so the circuit's builder needs no copy of its own.
template <class Air>
std::vector<std::vector<air::Lookup>> collect_instance_lookups_for_circuit(std::span<const Air> airs);

// Samples the lookup challenges of a batch from the transcript: nothing when no instance has a
// lookup (every list empty), else alpha_l then beta_l; each lookup gets the value of its bus,
// alpha_l + (id + 1) * beta_l^W, then beta_l.
template <class Challenger>
std::vector<std::vector<field::BinomialExtension>> sample_lookup_challenges(
    Challenger& challenger, std::span<const std::vector<air::Lookup>> lookups);

}  // namespace gq::stark

#include "stark/lookup_setup_impl.h"
