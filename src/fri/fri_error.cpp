/*
 * Turns a FriError into its debug text. The variant's index selects its name from a table, and a
 * visitor selects the branch that lists its fields. Each field value is rendered in both the
 * single-line and the multi-line form, and the struct renderer keeps the one asked for. Variants
 * that wrap a Merkle error delegate to that error's own rendering, and variants without fields
 * give the bare name.
 */
#include "fri/fri_error.h"

#include <ostream>
#include <utility>

#include "platform/debug_record.h"

namespace gq::fri {

namespace {

// Indents every line after the first by four blanks, so that a multi-line value can sit
// after a "name: " prefix that is itself indented by four.
std::string indent_tail(const std::string& s) {
  // For example, "[\n    3,\n]" becomes "[\n        3,\n    ]": the closing bracket moves in as
  // well, while the first line stays as it is.
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out.push_back(c);
    if (c == '\n') out.append("    ");
  }
  return out;
}

// Both forms of one field value. Carrying the two together lets the branches of debug_string list
// their fields without testing which form is wanted.
struct Rendered {
  std::string single;
  std::string alternate;
};

// A number has no line breaks, so its two forms are equal.
Rendered render_number(std::size_t v) {
  std::string s = fmt::format("{}", v);
  return {s, s};
}

// The values 3 and 1 give "[3, 1]" in the single form and "[\n    3,\n    1,\n]" in the alternate
// form. An empty list stays "[]" in both, with no line break between the brackets.
Rendered render_list(const std::vector<std::size_t>& v) {
  if (v.empty()) return {"[]", "[]"};
  Rendered r{"[", "[\n"};
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) r.single += ", ";
    r.single += fmt::format("{}", v[i]);
    r.alternate += fmt::format("    {},\n", v[i]);
  }
  r.single += "]";
  r.alternate += "]";
  return r;
}

// Every caller names at least one field, so the braces always show.
std::string render_struct(std::string_view name, std::initializer_list<std::pair<std::string_view, Rendered>> fields,
                          bool alternate) {
  platform::DebugFields rendered;
  // Fields are passed on in the order the caller lists them, so that order is part of the text.
  // Only the alternate form needs its later lines indented, because a nested list spans several
  // lines there.
  for (const auto& [field, value] : fields)
    rendered.emplace_back(field, alternate ? indent_tail(value.alternate) : value.single);
  return platform::debug_record(name, rendered, alternate);
}

// An inner text of CapMismatch under the name InputError gives "InputError(CapMismatch)", or in
// the alternate form "InputError(\n    CapMismatch,\n)".
std::string render_wrapper(std::string_view name, const hash::MmcsError& inner, bool alternate) {
  if (alternate) return fmt::format("{}(\n    {},\n)", name, indent_tail(hash::debug_string(inner, true)));
  return fmt::format("{}({})", name, hash::debug_string(inner, false));
}

// Indexed by the variant's position, so the order must be that of FriError::Variant:
// InvalidLogArity, for example, is entry 11 in both.
constexpr std::string_view variant_names[] = {
    "QueryCommitPhaseOpeningsCountMismatch",
    "QueryLogAritiesMismatch",
    "CommitPowWitnessCountMismatch",
    "FinalPolyLengthMismatch",
    "QueryProofCountMismatch",
    "ZeroQueries",
    "MissingInitialReducedOpening",
    "InitialReducedOpeningHeightMismatch",
    "GlobalMaxHeightMismatch",
    "GlobalMaxHeightTooLarge",
    "SiblingValuesLengthMismatch",
    "InvalidLogArity",
    "FinalFoldHeightMismatch",
    "UnconsumedReducedOpenings",
    "InputProofBatchCountMismatch",
    "BatchOpenedValuesCountMismatch",
    "MatrixWithoutOpeningPoints",
    "PointEvaluationCountMismatch",
    "CommitPhaseMmcsError",
    "InputError",
    "FinalPolyMismatch",
    "InvalidPowWitness",
    "OpeningPointMatchesQueryPoint",
};
// This compares the counts only. Two swapped names would still compile and print the wrong name,
// so a new variant needs its name at the same position as its type.
static_assert(std::size(variant_names) == std::variant_size_v<FriError::Variant>);

}  // namespace

// The view refers to a string literal, so it stays valid after the error is gone.
std::string_view FriError::name() const { return variant_names[value_.index()]; }

std::string debug_string(const FriError& e, bool alternate) {
  using E = FriError;
  const std::string_view name = e.name();
  const auto n = render_number;
  // The visitor is instantiated once for each alternative, and if constexpr drops the other
  // branches, so a branch may name fields that only its own types have.
  return std::visit(
      [&](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, E::QueryCommitPhaseOpeningsCountMismatch>) {
          return render_struct(name, {{"query", n(v.query)}, {"expected", n(v.expected)}, {"got", n(v.got)}},
                               alternate);
        } else if constexpr (std::is_same_v<V, E::QueryLogAritiesMismatch>) {
          // Example: "QueryLogAritiesMismatch { query: 0, expected: [3, 3], got: [3, 2] }".
          return render_struct(
              name, {{"query", n(v.query)}, {"expected", render_list(v.expected)}, {"got", render_list(v.got)}},
              alternate);
        } else if constexpr (std::is_same_v<V, E::CommitPowWitnessCountMismatch> ||
                             std::is_same_v<V, E::FinalPolyLengthMismatch> ||
                             std::is_same_v<V, E::QueryProofCountMismatch> ||
                             std::is_same_v<V, E::InitialReducedOpeningHeightMismatch> ||
                             std::is_same_v<V, E::GlobalMaxHeightMismatch> ||
                             std::is_same_v<V, E::FinalFoldHeightMismatch> ||
                             std::is_same_v<V, E::InputProofBatchCountMismatch>) {
          // The seven types that share this branch hold exactly these two fields. A type that
          // gains another field needs a branch of its own, or the new field would not be printed.
          return render_struct(name, {{"expected", n(v.expected)}, {"got", n(v.got)}}, alternate);
        } else if constexpr (std::is_same_v<V, E::MissingInitialReducedOpening>) {
          return render_struct(name, {{"expected", n(v.expected)}}, alternate);
        } else if constexpr (std::is_same_v<V, E::GlobalMaxHeightTooLarge>) {
          return render_struct(
              name, {{"log_global_max_height", n(v.log_global_max_height)}, {"two_adicity", n(v.two_adicity)}},
              alternate);
        } else if constexpr (std::is_same_v<V, E::SiblingValuesLengthMismatch>) {
          return render_struct(name, {{"round", n(v.round)}, {"expected", n(v.expected)}, {"got", n(v.got)}},
                               alternate);
        } else if constexpr (std::is_same_v<V, E::InvalidLogArity>) {
          return render_struct(name, {{"round", n(v.round)}, {"log_arity", n(v.log_arity)}, {"max", n(v.max)}},
                               alternate);
        } else if constexpr (std::is_same_v<V, E::UnconsumedReducedOpenings>) {
          return render_struct(name, {{"next_log_height", n(v.next_log_height)}, {"remaining", n(v.remaining)}},
                               alternate);
        } else if constexpr (std::is_same_v<V, E::BatchOpenedValuesCountMismatch>) {
          return render_struct(name, {{"batch", n(v.batch)}, {"expected", n(v.expected)}, {"got", n(v.got)}},
                               alternate);
        } else if constexpr (std::is_same_v<V, E::MatrixWithoutOpeningPoints>) {
          return render_struct(name, {{"batch", n(v.batch)}, {"matrix", n(v.matrix)}}, alternate);
        } else if constexpr (std::is_same_v<V, E::PointEvaluationCountMismatch>) {
          return render_struct(name,
                               {{"batch", n(v.batch)},
                                {"matrix", n(v.matrix)},
                                {"point", n(v.point)},
                                {"expected", n(v.expected)},
                                {"got", n(v.got)}},
                               alternate);
        } else if constexpr (std::is_same_v<V, E::OpeningPointMatchesQueryPoint>) {
          return render_struct(name, {{"batch", n(v.batch)}, {"matrix", n(v.matrix)}, {"point", n(v.point)}},
                               alternate);
        } else if constexpr (std::is_same_v<V, E::CommitPhaseMmcsError> || std::is_same_v<V, E::InputError>) {
          return render_wrapper(name, v.error, alternate);
        } else {
          // The condition depends on V, so it is checked only for types that reach this branch. A
          // new variant without a branch above fails to compile here instead of losing its fields
          // in the text.
          static_assert(std::is_same_v<V, E::ZeroQueries> || std::is_same_v<V, E::FinalPolyMismatch> ||
                        std::is_same_v<V, E::InvalidPowWitness>);
          return std::string(name);
        }
      },
      e.value());
}

std::ostream& operator<<(std::ostream& os, const FriError& e) { return os << debug_string(e); }

}  // namespace gq::fri
