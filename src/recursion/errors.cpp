/*
 * Turns the recursion verifier's error values into text, in a display form and a structural debug
 * form. A FRI shape error stores a kind and a few numbers; its wording is produced here, when text
 * is asked for, from a table indexed by the kind. Errors of the circuit language are rendered by
 * their own functions and wrapped in a prefix or variant name. Both forms go through the same
 * table, because the debug form of a FRI shape error quotes its display text.
 */
#include "recursion/errors.h"

#include <ostream>

#include <fmt/format.h>

#include "platform/debug_quote.h"
#include "platform/overloaded.h"

namespace gq::recursion {

using E = RecursionVerificationError;

namespace {

// One message per FriShapeErrorKind, in declaration order; each {} takes the next value.
constexpr std::string_view fri_shape_messages[] = {
    "FRI proof has {} queries but verifier params require at least {}",
    "FRI challenge vector is too short: expected at least {}, got {}",
    "log_max_height {} exceeds base field bit width {}",
    "betas length must equal number of commit-phase commitments: expected {}, got {}",
    "Number of commit-phase commitments must equal number of commit-phase pow witnesses: expected {}, got {}",
    "log_arities length must equal number of phases: expected {}, got {}",
    "index_bits_per_query length must equal number of query proofs: expected {}, got {}",
    "FRI proof must have at least one query",
    "all index_bits_per_query entries must have same length",
    "FRI must have at least one fold phase",
    "query {}: commit-phase opening count must equal number of phases: expected {}, got {}",
    "query {} phase {}: log_arity must be nonzero",
    "query {} phase {}: log_arity disagrees with global FRI schedule: expected {}, got {}",
    "FRI log_arity {} cannot be represented as a usize power of two",
    "query {} phase {}: sibling coefficient count must be (2^log_arity - 1) * EF::DIMENSION = {}, got {}",
    "Invalid FRI parameters: log_max_height too small for given log_arities",
    "FRI final polynomial log-length {} cannot be represented as a usize power of two",
    "Final polynomial length mismatch: expected 2^{} = {}, got {}",
    "FRI cumulative log_arity overflow",
    "log_max_height {} exceeds the two-adicity {} of the field",
    "FRI commit phase {} folds to log height 0 and cannot be checked against its commitment",
    "No reduced openings; did you commit to zero polynomials?",
    "First reduced opening must be at max height {}, got {}",
    "commit_phase_openings count must match phases: expected {}, got {}",
    "duplicate roll-in for phase {} (height {})",
    "Commit-phase MMCS verification failed for query {}, phase {}",
    "index_bits length must equal log_global_max_height: expected {}, got {}",
    "FRI matrix log-height overflow",
    "matrix log-height {} exceeds global FRI query height {}",
    "FRI matrix log-height {} cannot be represented as a usize power of two",
    "Opened values and commitments count must match",
    "MMCS verification failed for batch {}",
    "batch {}: opened_values and point_values count must match",
    "batch {} mat {}: opened_values columns must match point_values columns",
};
// The kind's numeric value is the table index, so a missing message would shift the later ones or
// read past the end. Only the number of entries is compared here: a kind inserted or moved in the
// enum needs its message at the same position, and a kind appended at the end must become the one
// the count is taken from.
static_assert(std::size(fri_shape_messages) == fri_shape_error_kind_count);

}  // namespace

// The format string is chosen at run time, so a placeholder beyond the fourth would surface as an
// fmt exception, not as a build error. Example: LogArityMismatch with values {2, 0, 3, 4} gives
// "query 2 phase 0: log_arity disagrees with global FRI schedule: expected 3, got 4".
std::string error_message(const FriShapeError& error) {
  const auto& v = error.values;
  // Unused values are ignored; a message names at most four.
  std::string text = fmt::vformat(fri_shape_messages[static_cast<std::size_t>(error.kind)],
                                  fmt::make_format_args(v[0], v[1], v[2], v[3]));
  // The presence of a cause decides this, not the kind, so a cause given with another kind would
  // be printed as well.
  if (error.cause) text += ": " + circuit::error_message(*error.cause);
  return text;
}

// There is one handler per variant alternative and no catch-all, so a new alternative does not
// compile until it gets a text here and in debug_string.
std::string error_message(const RecursionVerificationError& error) {
  return std::visit(platform::Overloaded{
                        [](const E::InvalidProofShape& v) { return "Invalid proof shape: " + v.text; },
                        [](const E::RandomizationError&) {
                          // The explicit std::string matches the return type of the other
                          // handlers, which std::visit requires to be the same.
                          return std::string("Missing random opened values for existing random commitment");
                        },
                        [](const E::Circuit& v) { return "Circuit error: " + circuit::error_message(v.error); },
                        [](const E::CircuitBuilder& v) {
                          return "Circuit builder error: " + circuit::error_message(v.error);
                        },
                        [](const E::Generation& v) { return "Generation error: " + circuit::error_message(v.error); },
                        [](const E::FriShape& v) { return "Invalid proof shape: " + error_message(v.error); },
                    },
                    error.value);
}

std::string debug_string(const RecursionVerificationError& error) {
  return std::visit(platform::Overloaded{
                        [](const E::InvalidProofShape& v) {
                          return "InvalidProofShape(" + platform::debug_quote(v.text) + ")";
                        },
                        [](const E::RandomizationError&) { return std::string("RandomizationError"); },
                        [](const E::Circuit& v) { return "Circuit(" + circuit::debug_string(v.error) + ")"; },
                        [](const E::CircuitBuilder& v) {
                          return "CircuitBuilder(" + circuit::debug_string(v.error) + ")";
                        },
                        [](const E::Generation& v) { return "Generation(" + circuit::debug_string(v.error) + ")"; },
                        [](const E::FriShape& v) {
                          // Rendered first and quoted afterwards, so NoQueries prints as
                          // InvalidProofShape("FRI proof must have at least one query"). Equality
                          // still separates the two variants, even when their texts agree.
                          return "InvalidProofShape(" + platform::debug_quote(error_message(v.error)) + ")";
                        },
                    },
                    error.value);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// error type.
void PrintTo(const RecursionVerificationError& error, std::ostream* os) { *os << debug_string(error); }

}  // namespace gq::recursion
