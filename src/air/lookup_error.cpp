/*
 * Compares and prints lookup errors, with the kind deciding which fields count. For printing, the
 * kind is turned into a name and a list of name and value pairs, which go to the shared debug
 * record formatter. Fields that a kind does not carry are left out of both the text and the
 * comparison, so a new kind or field needs its case in the name, field and equality switches
 * alike.
 */
#include "air/lookup_error.h"

#include <string_view>

#include "platform/debug_record.h"

namespace gq::air {

namespace {

std::string u128_decimal(field::u128 v) {
  // Zero would skip the loop and come out as an empty string.
  if (v == 0) return "0";
  std::string digits;
  // Digits come out lowest first and are reversed on return: 305 is collected as 5, 0, 3.
  while (v != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return {digits.rbegin(), digits.rend()};
}

std::string_view kind_name(LookupError::Kind kind) {
  switch (kind) {
    case LookupError::Kind::TerminalSumNonZero:
      return "TerminalSumNonZero";
    case LookupError::Kind::CommitmentMismatch:
      return "CommitmentMismatch";
    case LookupError::Kind::TerminalPresenceMismatch:
      return "TerminalPresenceMismatch";
    case LookupError::Kind::PermutationLengthMismatch:
      return "PermutationLengthMismatch";
    case LookupError::Kind::PermutationWidthMismatch:
      return "PermutationWidthMismatch";
    case LookupError::Kind::MultiplicityHeightBoundExceeded:
      return "MultiplicityHeightBoundExceeded";
  }
  // Reached only by a value outside the enumerators. Having no `default` lets a compiler warn when
  // a new kind lacks a case.
  return "";
}

using Fields = platform::DebugFields;

Fields fields_of(const LookupError& e) {
  auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
  switch (e.kind) {
    case LookupError::Kind::TerminalSumNonZero:
    case LookupError::Kind::CommitmentMismatch:
      return {};
    case LookupError::Kind::TerminalPresenceMismatch:
      return {{"air", std::to_string(e.air)},
              {"expected_present", boolean(e.expected_present)},
              {"got_present", boolean(e.got_present)}};
    case LookupError::Kind::PermutationLengthMismatch:
      return {{"air", std::to_string(e.air)}};
    case LookupError::Kind::PermutationWidthMismatch:
      return {{"air", std::to_string(e.air)}, {"expected", std::to_string(e.expected)}};
    case LookupError::Kind::MultiplicityHeightBoundExceeded:
      // `std::to_string` has no standard overload for 128-bit integers, hence the helper.
      return {{"weighted_height_sum", u128_decimal(e.weighted_height_sum)},
              {"field_bits", std::to_string(e.field_bits)}};
  }
  return {};
}

}  // namespace

bool operator==(const LookupError& a, const LookupError& b) {
  // Past this line `a.kind` speaks for both errors.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case LookupError::Kind::TerminalSumNonZero:
    case LookupError::Kind::CommitmentMismatch:
      return true;
    case LookupError::Kind::TerminalPresenceMismatch:
      return a.air == b.air && a.expected_present == b.expected_present && a.got_present == b.got_present;
    case LookupError::Kind::PermutationLengthMismatch:
      // Two errors of this kind with `air` 3 are equal even if their `expected` values differ.
      return a.air == b.air;
    case LookupError::Kind::PermutationWidthMismatch:
      return a.air == b.air && a.expected == b.expected;
    case LookupError::Kind::MultiplicityHeightBoundExceeded:
      return a.weighted_height_sum == b.weighted_height_sum && a.field_bits == b.field_bits;
  }
  return false;
}

std::string debug_string(const LookupError& error, bool alternate) {
  return platform::debug_record(kind_name(error.kind), fields_of(error), alternate);
}

std::string error_message(const LookupError& error) { return debug_string(error); }

}  // namespace gq::air
