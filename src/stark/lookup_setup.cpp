/*
 * Turns the raw lookups of an AIR into its final list and condenses final lists into the summaries
 * that bus numbering works from. Named lookups are first grouped, then merged within each group,
 * and columns are numbered last, once the order is settled. Summaries keep the order of AIRs and
 * of their lookups, so ids can be matched back by position.
 */
#include "stark/lookup_setup.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace gq::stark {
namespace {

// The sum is taken in 64 bits, where two 32-bit values cannot overflow, and then clamped.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t s = std::uint64_t{a} + b;
  return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
}

}  // namespace

std::vector<air::Lookup> build_instance_lookups(std::vector<air::Lookup> raw,
                                                std::size_t max_constraint_degree) {
  std::vector<air::Lookup> out;
  out.reserve(raw.size());
  // Groups by bus name in order of first appearance; a handful of names per AIR, so a linear
  // search is the simplest exact match.
  std::vector<std::pair<std::string, std::vector<air::Lookup>>> groups;
  for (air::Lookup& l : raw) {
    if (!l.name.has_value()) {
      out.push_back(std::move(l));
      continue;
    }
    // Groups live in a vector rather than a hash map, so their order depends on the input alone.
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == *l.name; });
    if (g == groups.end()) {
      groups.emplace_back(*l.name, std::vector<air::Lookup>{});
      g = std::prev(groups.end());
    }
    g->second.push_back(std::move(l));
  }

  for (auto& [name, members] : groups) {
    std::optional<air::Lookup> acc;
    for (air::Lookup& r : members) {
      if (!acc) {
        acc = std::move(r);
        continue;
      }
      // The merge is tried in place: r is copied in, not moved, so that it is still whole if the
      // degree check fails.
      const std::size_t old_len = acc->elements.size();
      acc->elements.insert(acc->elements.end(), r.elements.begin(), r.elements.end());
      acc->multiplicities.insert(acc->multiplicities.end(), r.multiplicities.begin(), r.multiplicities.end());
      if (air::lookup_constraint_degree(*acc) <= max_constraint_degree) {
        acc->weight = saturating_add(acc->weight, r.weight);
        continue;
      }
      // Undoes the trial. One length serves both lists, which relies on each tuple having exactly
      // one multiplicity.
      acc->elements.resize(old_len);
      acc->multiplicities.resize(old_len);
      out.push_back(std::move(*acc));
      // The registration that did not fit opens the next lookup; closed ones are not revisited. If
      // A+B fits but A+B+C does not, the output is AB, then C. A first registration is never
      // checked, so one over the budget by itself still passes through.
      acc = std::move(r);
    }
    if (acc) out.push_back(std::move(*acc));
  }

  for (std::size_t i = 0; i < out.size(); ++i) out[i].column = i;
  return out;
}

std::vector<std::vector<hash::LookupBusSummary>> lookup_bus_summaries(
    std::span<const std::vector<air::Lookup>> lookups) {
  std::vector<std::vector<hash::LookupBusSummary>> out(lookups.size());
  for (std::size_t a = 0; a < lookups.size(); ++a) {
    for (const air::Lookup& l : lookups[a]) {
      std::size_t longest = 0;
      for (const auto& tuple : l.elements) longest = std::max(longest, tuple.size());
      out[a].push_back(hash::LookupBusSummary{l.name, longest});
    }
  }
  return out;
}

hash::LookupBusIndex index_lookup_buses(std::span<const std::vector<air::Lookup>> lookups) {
  return hash::index_lookup_bus_summaries(lookup_bus_summaries(lookups));
}

bool any_lookups(std::span<const std::vector<air::Lookup>> lookups) {
  return std::any_of(lookups.begin(), lookups.end(), [](const auto& l) { return !l.empty(); });
}

}  // namespace gq::stark
