/*
 * Renders an MmcsError either as a sentence for messages or as a record of name and fields for
 * debugging. The record takes two stages: describe reads the active alternative into plain data,
 * and platform::debug_record lays it out. Both visitors end in a branch that assumes CapMismatch,
 * so a new alternative without its own branch would compile and be reported as a cap mismatch.
 */
#include "hash/mmcs_error.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>
#include <utility>

#include <fmt/format.h>

#include "platform/debug_record.h"

namespace gq::hash {

namespace {

// The name is a view, which stays valid because describe fills it from string literals.
struct Field {
  std::string_view name;
  std::size_t value;
};

// Fields keep the order in which describe lists them, and that order is passed on to the record;
// an alternative without data has none.
struct Described {
  std::string_view name;
  std::vector<Field> fields;
};

Described describe(const MmcsError& e) {
  return std::visit(
      [](const auto& v) -> Described {
        using V = std::decay_t<decltype(v)>;
        // Needs `if constexpr`: members such as v.matrix exist only in their own alternative, so
        // an ordinary `if` would not compile.
        if constexpr (std::is_same_v<V, MmcsError::WrongBatchSize>) {
          return {"WrongBatchSize", {}};
        } else if constexpr (std::is_same_v<V, MmcsError::WrongWidth>) {
          return {"WrongWidth", {{"matrix", v.matrix}, {"expected", v.expected}, {"got", v.got}}};
        } else if constexpr (std::is_same_v<V, MmcsError::WrongHeight>) {
          return {"WrongHeight", {{"expected_proof_len", v.expected_proof_len}, {"num_siblings", v.num_siblings}}};
        } else if constexpr (std::is_same_v<V, MmcsError::IncompatibleHeights>) {
          return {"IncompatibleHeights",
                  {{"height", v.height},
                   {"max_height", v.max_height},
                   {"expected_height", v.expected_height},
                   {"bits_reduced", v.bits_reduced}}};
        } else if constexpr (std::is_same_v<V, MmcsError::IndexOutOfBounds>) {
          return {"IndexOutOfBounds", {{"max_height", v.max_height}, {"index", v.index}}};
        } else if constexpr (std::is_same_v<V, MmcsError::EmptyBatch>) {
          return {"EmptyBatch", {}};
        } else {
          return {"CapMismatch", {}};
        }
      },
      e.variant);
}

}  // namespace

std::string error_message(const MmcsError& e) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, MmcsError::WrongBatchSize>) {
          return "wrong batch size: number of openings does not match expected";
        } else if constexpr (std::is_same_v<V, MmcsError::WrongWidth>) {
          return fmt::format("wrong width: matrix {} expected {} values, got {}", v.matrix, v.expected, v.got);
        } else if constexpr (std::is_same_v<V, MmcsError::WrongHeight>) {
          return fmt::format("wrong height: expected {} siblings, got {}", v.expected_proof_len, v.num_siblings);
        } else if constexpr (std::is_same_v<V, MmcsError::IncompatibleHeights>) {
          // Shows the rule with its numbers: height 4 under tallest 5 has bits_reduced 1, so the
          // text reads ceil_div(5, 2^1) = 3 at depth 1.
          return fmt::format(
              "matrix height {} incompatible with tallest height {}; expected ceil_div({}, 2^{}) = {} so every "
              "global index maps to a row at depth {}",
              v.height, v.max_height, v.max_height, v.bits_reduced, v.expected_height, v.bits_reduced);
        } else if constexpr (std::is_same_v<V, MmcsError::IndexOutOfBounds>) {
          // Verification also returns this when the index equals the maximum height, since rows
          // count from 0.
          return fmt::format("index out of bounds: index {} exceeds max height {}", v.index, v.max_height);
        } else if constexpr (std::is_same_v<V, MmcsError::EmptyBatch>) {
          return "empty batch: attempted to open an empty batch with no committed matrices";
        } else {
          return "cap mismatch: computed digest does not match any entry in the Merkle cap";
        }
      },
      e.variant);
}

std::string debug_string(const MmcsError& e, bool pretty) {
  const Described d = describe(e);
  platform::DebugFields fields;
  // Values become decimal text here, so debug_record receives names and strings whatever the
  // alternative was.
  for (const Field& f : d.fields) fields.emplace_back(f.name, std::to_string(f.value));
  return platform::debug_record(d.name, fields, pretty);
}

}  // namespace gq::hash
