/*
 * Replays the lookups on concrete traces and tallies, for each tuple of field values, the sum of
 * its multiplicities and the rows behind it. An unnamed lookup gets a fresh map that is filled and
 * judged at once, while named lookups pour into one map per name. Those shared maps are judged
 * after the last instance has been counted, because a tuple sent by one instance may be cancelled
 * by a later one. Judging sorts a map's entries and formats the first that does not cancel.
 */
#include "air/lookup_debug.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "air/expression_evaluation.h"
#include "air/trace_row.h"
#include "platform/check.h"

namespace gq::air {

using field::Goldilocks;

// Starting from the length and multiplying before each xor makes both the length and the order of
// the elements count. `*` binds tighter than `^`, so a step is (h * constant) ^ hash, with
// unsigned wraparound.
std::size_t TupleHash::operator()(const std::vector<Goldilocks>& tuple) const noexcept {
  std::size_t h = tuple.size();
  for (const Goldilocks v : tuple) h = h * 0x100000001B3ULL ^ std::hash<Goldilocks>{}(v);
  return h;
}

void accumulate_lookup_tuples(std::size_t instance_index, std::size_t lookup_index,
                              const LookupDebugInstance& instance, const Lookup& lookup, TupleMap& tuples) {
  // Multiplicities are read by tuple position, so a shorter list would be read past its end;
  // surplus entries are ignored. The check precedes the empty-trace return and so applies to empty
  // traces too.
  GQ_CHECK(lookup.multiplicities.size() >= lookup.elements.size(),
           "index out of bounds: a lookup has fewer multiplicities than tuples");
  const field::MatrixView<Goldilocks>& main = instance.main;
  const std::size_t height = main.height();
  if (height == 0) return;
  if (instance.preprocessed) {
    // A taller preprocessed trace is accepted, but its rows from `height` on are not read.
    GQ_CHECK(instance.preprocessed->width() != 0 && instance.preprocessed->height() >= height,
             "index out of bounds: the preprocessed trace is narrower or shorter than the main trace");
  }
  for (std::size_t j = 0; j < height; ++j) {
    // The last row's successor is row 0: with height 4, rows 0 to 3 see 1, 2, 3, 0. With height 1
    // the row is its own successor.
    const std::size_t next = (j + 1) % height;
    const TraceRow row(main.row_slice(j), main.row_slice(next),
                       instance.preprocessed ? instance.preprocessed->row_slice(j) : std::span<const Goldilocks>(),
                       instance.preprocessed ? instance.preprocessed->row_slice(next) : std::span<const Goldilocks>(),
                       instance.public_values, j, height);
    for (std::size_t i = 0; i < lookup.elements.size(); ++i) {
      std::vector<Goldilocks> tuple;
      tuple.reserve(lookup.elements[i].size());
      // The tuple is evaluated before its multiplicity is known, so its expressions must be valid
      // even on rows where the multiplicity is zero.
      for (const SymbolicExpression& e : lookup.elements[i]) tuple.push_back(evaluate(e, row).canonical());
      const Goldilocks m = evaluate(lookup.multiplicities[i], row);
      if (m.is_zero()) continue;
      const Location location{instance_index, lookup_index, j};
      // For a known key `try_emplace` leaves the stored tally alone, and the branch below adds to
      // it. Multiplicities 1 on row 0 and -1 on row 5 leave one entry with net 0 and two
      // locations.
      auto [it, inserted] = tuples.try_emplace(std::move(tuple), TupleTally{m, {location}});
      if (!inserted) {
        it->second.net_multiplicity += m;
        it->second.locations.push_back(location);
      }
    }
  }
}

// Distinct values have distinct decimal texts, so `equal` means the tuples are the same. For (12,
// 3) and (12, 10) the first elements tie, then "3" is greater than "10" because '3' follows '1'.
std::strong_ordering cmp_tuple_renderings(std::span<const Goldilocks> a, std::span<const Goldilocks> b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const std::string x = std::to_string(a[i].as_canonical_u64());
    const std::string y = std::to_string(b[i].as_canonical_u64());
    if (const auto c = x.compare(y); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.size() <=> b.size();
}

namespace {

std::string render_tuple(const std::vector<Goldilocks>& tuple) {
  std::string out = "[";
  for (std::size_t i = 0; i < tuple.size(); ++i) {
    if (i != 0) out += ", ";
    out += fmt::format("\"{}\"", tuple[i].as_canonical_u64());
  }
  return out + "]";
}

std::string render_locations(const std::vector<Location>& locations) {
  std::string out = "[";
  for (std::size_t i = 0; i < locations.size(); ++i) {
    if (i != 0) out += ", ";
    // Doubled braces are fmt's escape for literal ones.
    out += fmt::format("Location {{ instance: {}, lookup: {}, row: {} }}", locations[i].instance, locations[i].lookup,
                       locations[i].row);
  }
  return out + "]";
}

}  // namespace

std::optional<std::string> find_tuple_imbalance(const TupleMap& tuples, std::string_view label) {
  // Pointers avoid copying the tuples and stay valid because the map is not changed while they are
  // in use.
  std::vector<const TupleMap::value_type*> entries;
  entries.reserve(tuples.size());
  for (const auto& entry : tuples) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(), [](const auto* x, const auto* y) {
    return cmp_tuple_renderings(x->first, y->first) == std::strong_ordering::less;
  });
  for (const auto* entry : entries) {
    const TupleTally& tally = entry->second;
    // Cancelled tuples keep their entry in the map, so they are passed over here. A net
    // multiplicity of -1 is reported as p - 1, that is 18446744069414584320.
    if (tally.net_multiplicity.is_zero()) continue;
    return fmt::format("Lookup mismatch ({}): tuple {} has net multiplicity {}. Locations: {}", label,
                       render_tuple(entry->first), tally.net_multiplicity.as_canonical_u64(),
                       render_locations(tally.locations));
  }
  return std::nullopt;
}

std::optional<std::string> find_lookup_imbalance(std::span<const LookupDebugInstance> instances) {
  for (std::size_t i = 0; i < instances.size(); ++i) {
    for (std::size_t l = 0; l < instances[i].lookups.size(); ++l) {
      const Lookup& lookup = instances[i].lookups[l];
      if (lookup.name) continue;
      // The map must be new for each lookup, or two unnamed lookups could cancel each other's
      // imbalance.
      TupleMap tuples;
      accumulate_lookup_tuples(i, l, instances[i], lookup, tuples);
      if (auto message = find_tuple_imbalance(tuples, fmt::format("instance {} local lookup {}", i, l))) {
        return message;
      }
    }
  }
  // The vector keeps the buses in first-met order and the hash map only finds a name's position in
  // it.
  std::vector<std::pair<std::string, TupleMap>> buses;
  std::unordered_map<std::string, std::size_t> bus_index;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    for (std::size_t l = 0; l < instances[i].lookups.size(); ++l) {
      const Lookup& lookup = instances[i].lookups[l];
      if (!lookup.name) continue;
      // `buses.size()` is read before the append, so it is the position a new name is about to
      // take. Names a, b, a give positions 0, 1, 0.
      auto [it, inserted] = bus_index.try_emplace(*lookup.name, buses.size());
      if (inserted) buses.emplace_back(*lookup.name, TupleMap{});
      // The bus is reached by position because appending to `buses` may move its elements.
      accumulate_lookup_tuples(i, l, instances[i], lookup, buses[it->second].second);
    }
  }
  for (const auto& [name, tuples] : buses) {
    if (auto message = find_tuple_imbalance(tuples, fmt::format("global lookup '{}'", name))) return message;
  }
  return std::nullopt;
}

void check_lookup_multiplicities_debug(std::span<const LookupDebugInstance> instances) {
  if (const std::optional<std::string> message = find_lookup_imbalance(instances)) {
    platform::invariant_failed(message->c_str());
  }
}

}  // namespace gq::air
