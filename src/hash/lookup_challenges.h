#pragma once
// Sampling the LogUp challenges of a batch from either transcript.
//
// The lookups reach this layer as plain summaries (bus name, longest tuple), one list per
// instance in instance and lookup order. When no instance has a lookup nothing is sampled and
// every list is empty. Otherwise alpha and then beta are sampled as extension elements; the buses
// are numbered over all instances in order (a named lookup whose name was seen before reuses that
// id; every other lookup, named or not, takes the next id from 0); w is the longest tuple of all
// lookups (at least 1); bus id k gets the value alpha + (k + 1) beta^w. Each instance receives two
// entries per lookup, in lookup order: its bus value, then beta.

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "field/binomial_extension.h"

namespace gq::hash {

struct LookupBusSummary {
  // Absent for a lookup local to its AIR.
  std::optional<std::string> bus_name;
  // The length of the lookup's longest element tuple.
  std::size_t longest_tuple = 0;
};

// The bus ids of every instance's lookups, the number of ids and the widest tuple (at least 1).
struct LookupBusIndex {
  std::vector<std::vector<std::size_t>> ids;
  std::size_t bus_count = 0;
  std::size_t max_message_width = 1;
};

inline LookupBusIndex index_lookup_bus_summaries(std::span<const std::vector<LookupBusSummary>> instances) {
  LookupBusIndex index;
  std::map<std::string, std::size_t> by_name;
  for (const auto& lookups : instances) {
    std::vector<std::size_t>& ids = index.ids.emplace_back();
    for (const LookupBusSummary& l : lookups) {
      index.max_message_width = std::max(index.max_message_width, l.longest_tuple);
      if (l.bus_name.has_value()) {
        if (auto it = by_name.find(*l.bus_name); it != by_name.end()) {
          ids.push_back(it->second);
          continue;
        }
        by_name.emplace(*l.bus_name, index.bus_count);
      }
      ids.push_back(index.bus_count++);
    }
  }
  return index;
}

template <class Challenger>
std::vector<std::vector<field::BinomialExtension>> sample_lookup_challenges(
    Challenger& challenger, std::span<const std::vector<LookupBusSummary>> instances) {
  std::vector<std::vector<field::BinomialExtension>> out(instances.size());
  const bool any = std::any_of(instances.begin(), instances.end(), [](const auto& l) { return !l.empty(); });
  if (!any) return out;
  const field::BinomialExtension alpha = challenger.sample_ext_element();
  const field::BinomialExtension beta = challenger.sample_ext_element();
  const LookupBusIndex index = index_lookup_bus_summaries(instances);
  const field::BinomialExtension beta_w = beta.exp_u64(index.max_message_width);
  std::vector<field::BinomialExtension> bus_values;
  field::BinomialExtension v = alpha;
  for (std::size_t k = 0; k < index.bus_count; ++k) {
    v += beta_w;
    bus_values.push_back(v);
  }
  for (std::size_t i = 0; i < instances.size(); ++i) {
    for (std::size_t id : index.ids[i]) {
      out[i].push_back(bus_values[id]);
      out[i].push_back(beta);
    }
  }
  return out;
}

}  // namespace gq::hash
