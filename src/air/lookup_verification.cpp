/*
 * Stateless tests of lookup data in a batch proof: one adds up the terminals, the others compare
 * flags or lengths supplied by the caller. Each returns success or a single error carrying what
 * its kind needs.
 */
#include "air/lookup_verification.h"

namespace gq::air {

using field::BinomialExtension;

std::expected<void, LookupError> check_global_lookup_sums(std::span<const std::optional<BinomialExtension>> terminals) {
  // Terminals 5, absent and -5 pass, since only the total counts.
  BinomialExtension sum = BinomialExtension::zero();
  for (const std::optional<BinomialExtension>& t : terminals) {
    if (t.has_value()) sum += *t;
  }
  if (sum.is_zero()) return {};
  return std::unexpected(LookupError::terminal_sum_non_zero());
}

std::expected<void, LookupError> check_terminal_presence(std::size_t air, bool has_lookups, bool has_terminal) {
  // Fails in both directions, for a missing terminal and for one that no lookup calls for.
  if (has_lookups == has_terminal) return {};
  return std::unexpected(LookupError::terminal_presence_mismatch(air, has_lookups, has_terminal));
}

std::expected<void, LookupError> check_permutation_commitment(bool any_lookups, bool has_commitment) {
  if (any_lookups == has_commitment) return {};
  return std::unexpected(LookupError::commitment_mismatch());
}

std::expected<void, LookupError> check_permutation_lengths(std::size_t air, std::size_t local_length,
                                                           std::size_t next_length) {
  if (local_length == next_length) return {};
  return std::unexpected(LookupError::permutation_length_mismatch(air));
}

std::expected<void, LookupError> check_permutation_widths(std::size_t air, std::size_t num_lookups,
                                                          std::size_t local_length, std::size_t next_length) {
  // Three lookups give 2 * (3 + 1) = 8. Both lengths are held to it, so 6 and 6 fail here although
  // they pass the equal-length test.
  const std::size_t expected = permutation_opening_width(num_lookups);
  if (local_length == expected && next_length == expected) return {};
  return std::unexpected(LookupError::permutation_width_mismatch(air, expected));
}

}  // namespace gq::air
