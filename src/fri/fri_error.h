#pragma once
// FriError: why the PCS verifier rejected an opening. One variant per failed check, each
// carrying the numbers that show what was expected and what the proof held. The verifier
// returns the first failing check only.
//
// The only text of the type is its debug rendering: the variant name; for a variant with
// fields, the name, a blank and the fields in braces ("InvalidLogArity { round: 2,
// log_arity: 0, max: 3 }"); for the two variants that wrap an MMCS error, the name and the
// inner rendering in parentheses ("InputError(CapMismatch)"). The alternate form puts every
// field, list item or inner value on its own line, indented by four blanks, with a trailing
// comma. `error_message` is the single-line form.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "hash/mmcs_error.h"

namespace gq::fri {

class FriError {
 public:
  struct QueryCommitPhaseOpeningsCountMismatch {
    std::size_t query, expected, got;
    friend bool operator==(const QueryCommitPhaseOpeningsCountMismatch&,
                           const QueryCommitPhaseOpeningsCountMismatch&) = default;
  };
  struct QueryLogAritiesMismatch {
    std::size_t query;
    std::vector<std::size_t> expected, got;
    friend bool operator==(const QueryLogAritiesMismatch&, const QueryLogAritiesMismatch&) = default;
  };
  struct CommitPowWitnessCountMismatch {
    std::size_t expected, got;
    friend bool operator==(const CommitPowWitnessCountMismatch&, const CommitPowWitnessCountMismatch&) = default;
  };
  struct FinalPolyLengthMismatch {
    std::size_t expected, got;
    friend bool operator==(const FinalPolyLengthMismatch&, const FinalPolyLengthMismatch&) = default;
  };
  struct QueryProofCountMismatch {
    std::size_t expected, got;
    friend bool operator==(const QueryProofCountMismatch&, const QueryProofCountMismatch&) = default;
  };
  struct ZeroQueries {
    friend bool operator==(const ZeroQueries&, const ZeroQueries&) = default;
  };
  struct MissingInitialReducedOpening {
    std::size_t expected;
    friend bool operator==(const MissingInitialReducedOpening&, const MissingInitialReducedOpening&) = default;
  };
  struct InitialReducedOpeningHeightMismatch {
    std::size_t expected, got;
    friend bool operator==(const InitialReducedOpeningHeightMismatch&,
                           const InitialReducedOpeningHeightMismatch&) = default;
  };
  struct GlobalMaxHeightMismatch {
    std::size_t expected, got;
    friend bool operator==(const GlobalMaxHeightMismatch&, const GlobalMaxHeightMismatch&) = default;
  };
  struct GlobalMaxHeightTooLarge {
    std::size_t log_global_max_height, two_adicity;
    friend bool operator==(const GlobalMaxHeightTooLarge&, const GlobalMaxHeightTooLarge&) = default;
  };
  struct SiblingValuesLengthMismatch {
    std::size_t round, expected, got;
    friend bool operator==(const SiblingValuesLengthMismatch&, const SiblingValuesLengthMismatch&) = default;
  };
  struct InvalidLogArity {
    std::size_t round, log_arity, max;
    friend bool operator==(const InvalidLogArity&, const InvalidLogArity&) = default;
  };
  struct FinalFoldHeightMismatch {
    std::size_t expected, got;
    friend bool operator==(const FinalFoldHeightMismatch&, const FinalFoldHeightMismatch&) = default;
  };
  struct UnconsumedReducedOpenings {
    std::size_t next_log_height, remaining;
    friend bool operator==(const UnconsumedReducedOpenings&, const UnconsumedReducedOpenings&) = default;
  };
  struct InputProofBatchCountMismatch {
    std::size_t expected, got;
    friend bool operator==(const InputProofBatchCountMismatch&, const InputProofBatchCountMismatch&) = default;
  };
  struct BatchOpenedValuesCountMismatch {
    std::size_t batch, expected, got;
    friend bool operator==(const BatchOpenedValuesCountMismatch&, const BatchOpenedValuesCountMismatch&) = default;
  };
  struct MatrixWithoutOpeningPoints {
    std::size_t batch, matrix;
    friend bool operator==(const MatrixWithoutOpeningPoints&, const MatrixWithoutOpeningPoints&) = default;
  };
  struct PointEvaluationCountMismatch {
    std::size_t batch, matrix, point, expected, got;
    friend bool operator==(const PointEvaluationCountMismatch&, const PointEvaluationCountMismatch&) = default;
  };
  struct CommitPhaseMmcsError {
    hash::MmcsError error;
    friend bool operator==(const CommitPhaseMmcsError&, const CommitPhaseMmcsError&) = default;
  };
  struct InputError {
    hash::MmcsError error;
    friend bool operator==(const InputError&, const InputError&) = default;
  };
  struct FinalPolyMismatch {
    friend bool operator==(const FinalPolyMismatch&, const FinalPolyMismatch&) = default;
  };
  struct InvalidPowWitness {
    friend bool operator==(const InvalidPowWitness&, const InvalidPowWitness&) = default;
  };
  struct OpeningPointMatchesQueryPoint {
    std::size_t batch, matrix, point;
    friend bool operator==(const OpeningPointMatchesQueryPoint&, const OpeningPointMatchesQueryPoint&) = default;
  };

  // In declaration order.
  using Variant =
      std::variant<QueryCommitPhaseOpeningsCountMismatch, QueryLogAritiesMismatch, CommitPowWitnessCountMismatch,
                   FinalPolyLengthMismatch, QueryProofCountMismatch, ZeroQueries, MissingInitialReducedOpening,
                   InitialReducedOpeningHeightMismatch, GlobalMaxHeightMismatch, GlobalMaxHeightTooLarge,
                   SiblingValuesLengthMismatch, InvalidLogArity, FinalFoldHeightMismatch, UnconsumedReducedOpenings,
                   InputProofBatchCountMismatch, BatchOpenedValuesCountMismatch, MatrixWithoutOpeningPoints,
                   PointEvaluationCountMismatch, CommitPhaseMmcsError, InputError, FinalPolyMismatch,
                   InvalidPowWitness, OpeningPointMatchesQueryPoint>;

  // Not for FriError itself (the copy and move constructors serve), which also keeps clang from
  // evaluating the constraint through this very constructor.
  template <class V>
    requires(!std::is_same_v<std::remove_cvref_t<V>, FriError> && std::is_constructible_v<Variant, V &&>)
  FriError(V&& v) : value_(std::forward<V>(v)) {}

  const Variant& value() const { return value_; }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value_);
  }
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&value_);
  }
  // The variant's name, e.g. "InvalidLogArity".
  std::string_view name() const;

  friend bool operator==(const FriError&, const FriError&) = default;

 private:
  Variant value_;
};

// The debug rendering; `alternate` selects the multi-line form.
std::string debug_string(const FriError& e, bool alternate = false);

// The single-line debug rendering, for platform::Error::from.
inline std::string error_message(const FriError& e) { return debug_string(e); }

// For test output.
std::ostream& operator<<(std::ostream& os, const FriError& e);

}  // namespace gq::fri

// "{}" renders the single-line form, "{:#}" the multi-line form.
template <>
struct fmt::formatter<gq::fri::FriError> {
  bool alternate = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      alternate = true;
      ++it;
    }
    return it;
  }
  template <class Ctx>
  auto format(const gq::fri::FriError& e, Ctx& ctx) const {
    const std::string s = gq::fri::debug_string(e, alternate);
    return std::copy(s.begin(), s.end(), ctx.out());
  }
};
