#pragma once
// The verifier's lookup checks of a batch proof, each returning the first failing `LookupError`.
//
// The batch verifier meets them in this order: the height bound (`check_lookups_aligned`, in
// lookup.h) before the shape checks; `check_terminal_presence` per instance among the shape
// checks; `check_permutation_commitment` once after them; `check_permutation_openings` per
// instance, the length test while the opening claims are assembled and the width test just
// before the instance's constraints are evaluated at zeta; `check_global_lookup_sums` last.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>

#include "air/lookup_error.h"
#include "field/binomial_extension.h"

namespace gq::air {

// The present terminals, summed in instance order (absent entries skipped), must be zero in
// canonical form; a list without present entries passes. One sum over the whole batch: every
// terminal already adds up all lookups of its instance, named and unnamed alike.
[[nodiscard]] std::expected<void, LookupError> check_global_lookup_sums(
    std::span<const std::optional<field::BinomialExtension>> terminals);

// An instance has a terminal exactly when its AIR has at least one lookup.
[[nodiscard]] std::expected<void, LookupError> check_terminal_presence(std::size_t air, bool has_lookups,
                                                                       bool has_terminal);

// A batch carries a permutation commitment exactly when some AIR of it has a lookup.
[[nodiscard]] std::expected<void, LookupError> check_permutation_commitment(bool any_lookups, bool has_commitment);

// The opened permutation rows of one instance at zeta and at its successor (base values): equal
// lengths (`PermutationLengthMismatch`), then exactly 2 (n + 1) values each for n > 0 lookups and
// 0 without (`PermutationWidthMismatch`).
[[nodiscard]] std::expected<void, LookupError> check_permutation_lengths(std::size_t air, std::size_t local_length,
                                                                         std::size_t next_length);
[[nodiscard]] std::expected<void, LookupError> check_permutation_widths(std::size_t air, std::size_t num_lookups,
                                                                        std::size_t local_length,
                                                                        std::size_t next_length);

// The width of an instance's opened permutation rows in base values.
constexpr std::size_t permutation_opening_width(std::size_t num_lookups) {
  return num_lookups == 0 ? 0 : 2 * (num_lookups + 1);
}

}  // namespace gq::air
