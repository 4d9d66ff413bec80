#pragma once
// LookupError: every lookup-related rejection of a batch proof.
//
// The variants, in declaration order, with the check that raises them:
//   TerminalSumNonZero               the present lookup terminals of a batch do not sum to zero
//   CommitmentMismatch               a permutation commitment without lookups, or none with them
//   TerminalPresenceMismatch         {air, expected_present, got_present}: terminal present iff
//                                    the instance's AIR has lookups
//   PermutationLengthMismatch        {air}: permutation openings at zeta and zeta * g differ in length
//   PermutationWidthMismatch         {air, expected}: a permutation opening is not `expected`
//                                    base values long (2 (n + 1), or 0 without lookups)
//   MultiplicityHeightBoundExceeded  {weighted_height_sum, field_bits}: the batch breaks the
//                                    multiplicity height bound
// The display text is the debug rendering: the variant name, then for variants with fields
// " { name: value, ... }" in declaration order, numbers in decimal (the 128-bit sum included),
// booleans as true/false. The alternate rendering puts one field per line, indented by four
// blanks, each line ending with a comma.

#include <cstddef>
#include <cstdint>
#include <string>

#include "field/goldilocks.h"

namespace gq::air {

struct LookupError {
  enum class Kind : std::uint8_t {
    TerminalSumNonZero,
    CommitmentMismatch,
    TerminalPresenceMismatch,
    PermutationLengthMismatch,
    PermutationWidthMismatch,
    MultiplicityHeightBoundExceeded,
  };

  Kind kind = Kind::TerminalSumNonZero;
  std::size_t air = 0;
  bool expected_present = false;
  bool got_present = false;
  std::size_t expected = 0;
  field::u128 weighted_height_sum = 0;
  std::size_t field_bits = 0;

  static LookupError terminal_sum_non_zero() { return {Kind::TerminalSumNonZero}; }
  static LookupError commitment_mismatch() { return {Kind::CommitmentMismatch}; }
  static LookupError terminal_presence_mismatch(std::size_t air, bool expected_present, bool got_present) {
    LookupError e{Kind::TerminalPresenceMismatch};
    e.air = air;
    e.expected_present = expected_present;
    e.got_present = got_present;
    return e;
  }
  static LookupError permutation_length_mismatch(std::size_t air) {
    LookupError e{Kind::PermutationLengthMismatch};
    e.air = air;
    return e;
  }
  static LookupError permutation_width_mismatch(std::size_t air, std::size_t expected) {
    LookupError e{Kind::PermutationWidthMismatch};
    e.air = air;
    e.expected = expected;
    return e;
  }
  static LookupError multiplicity_height_bound_exceeded(field::u128 weighted_height_sum, std::size_t field_bits) {
    LookupError e{Kind::MultiplicityHeightBoundExceeded};
    e.weighted_height_sum = weighted_height_sum;
    e.field_bits = field_bits;
    return e;
  }

  // Compares the kind and the fields that kind carries.
  friend bool operator==(const LookupError& a, const LookupError& b);
};

// The debug rendering; `alternate` selects the one-field-per-line form.
std::string debug_string(const LookupError& error, bool alternate = false);

// The display text: the debug rendering.
std::string error_message(const LookupError& error);

}  // namespace gq::air
