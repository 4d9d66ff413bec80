/*
 * Runs an AIR symbolically to obtain its raw lookups, derives a degree budget from them and hands
 * both to the merging step. The batch versions repeat this per AIR, and the challenge sampler
 * reduces the final lists to bus summaries for the transcript.
 */
#pragma once
// Template definitions of lookup_setup.h.

#include "air/air.h"
#include "stark/next_row_openings.h"
#include "stark/symbolic_run.h"

namespace gq::stark {

template <class Air>
std::vector<air::Lookup> collect_air_lookups_by_kind(const Air& air) {
  air::SymbolicAirBuilder builder(air::air_symbolic_sizes(air));
  // The lookup list passed in is empty because this run is what discovers the lookups; the builder
  // records them.
  air::eval_air_with_lookups(air, builder, std::span<const air::Lookup>{});
  return air::collect_air_lookups(builder.lookup_interactions(), builder.local_lookups());
}

template <class Air>
std::vector<air::Lookup> collect_instance_symbolic_data(const Air& air, std::size_t is_zk) {
  std::vector<air::Lookup> raw = collect_air_lookups_by_kind(air);
  // The degree is measured on the unmerged list, so this must come before raw is moved away below.
  const std::size_t log = infer_constraint_degree(air, air::air_symbolic_sizes(air), raw, is_zk);
  // With log = 1 the budget is 3 for is_zk 0 and 2 for is_zk 1.
  const std::size_t budget = (std::size_t{1} << log) + 1 - is_zk;
  return build_instance_lookups(std::move(raw), budget);
}

template <class Air>
std::vector<std::vector<air::Lookup>> collect_common_lookups(std::span<const Air> airs, std::size_t is_zk) {
  std::vector<std::vector<air::Lookup>> out;
  out.reserve(airs.size());
  for (const Air& air : airs) out.push_back(collect_instance_symbolic_data(air, is_zk));
  return out;
}

template <class Air>
std::vector<std::vector<air::Lookup>> collect_instance_lookups_for_circuit(std::span<const Air> airs) {
  return collect_common_lookups(airs, 0);
}

template <class Challenger>
std::vector<std::vector<field::BinomialExtension>> sample_lookup_challenges(
    Challenger& challenger, std::span<const std::vector<air::Lookup>> lookups) {
  const std::vector<std::vector<hash::LookupBusSummary>> summaries = lookup_bus_summaries(lookups);
  return hash::sample_lookup_challenges(challenger,
                                        std::span<const std::vector<hash::LookupBusSummary>>(summaries));
}

}  // namespace gq::stark
