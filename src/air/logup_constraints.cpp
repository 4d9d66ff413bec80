/*
 * Reports a wrong permutation value count and tests whether a lookup's tuples all have one
 * element.
 */
#include "air/logup_constraints.h"

#include <vector>

#include "platform/check_format.h"

namespace gq::air::detail {

void permutation_values_count_mismatch(std::size_t expected, std::size_t got) {
  platform::invariant_failed("permutation values count mismatch (expected {}, got {})", expected, got);
}

// A lookup without tuples also passes, so callers check the tuple count themselves.
bool single_element_tuples(const Lookup& lookup) {
  for (const std::vector<SymbolicExpression>& tuple : lookup.elements) {
    if (tuple.size() != 1) return false;
  }
  return true;
}

}  // namespace gq::air::detail
