#include "air/logup_constraints.h"

#include "platform/check_format.h"

namespace gq::air::detail {

void permutation_values_count_mismatch(std::size_t expected, std::size_t got) {
  platform::invariant_failed("permutation values count mismatch (expected {}, got {})", expected, got);
}

}  // namespace gq::air::detail
