#pragma once
// MmcsError: why a batch opening failed to verify against a Merkle cap. Seven variants, checked
// and reported in this order; only the first failing check is reported. Every field is an
// unsigned machine word.
//
//   WrongBatchSize       "wrong batch size: number of openings does not match expected"
//   WrongWidth           "wrong width: matrix {matrix} expected {expected} values, got {got}"
//   WrongHeight          "wrong height: expected {expected_proof_len} siblings, got {num_siblings}"
//   IncompatibleHeights  "matrix height {height} incompatible with tallest height {max_height};
//                         expected ceil_div({max_height}, 2^{bits_reduced}) = {expected_height}
//                         so every global index maps to a row at depth {bits_reduced}"
//   IndexOutOfBounds     "index out of bounds: index {index} exceeds max height {max_height}"
//   EmptyBatch           "empty batch: attempted to open an empty batch with no committed matrices"
//   CapMismatch          "cap mismatch: computed digest does not match any entry in the Merkle cap"
//                        (also for a cap whose length is not the one the heights and the cap
//                        height give)
//
// The commit aborts with the `IncompatibleHeights` text on a batch it cannot bind.

#include <cstddef>
#include <string>
#include <variant>

namespace gq::hash {

struct MmcsError {
  struct WrongBatchSize {
    friend bool operator==(const WrongBatchSize&, const WrongBatchSize&) = default;
  };
  struct WrongWidth {
    std::size_t matrix = 0;
    std::size_t expected = 0;
    std::size_t got = 0;
    friend bool operator==(const WrongWidth&, const WrongWidth&) = default;
  };
  struct WrongHeight {
    std::size_t expected_proof_len = 0;
    std::size_t num_siblings = 0;
    friend bool operator==(const WrongHeight&, const WrongHeight&) = default;
  };
  struct IncompatibleHeights {
    std::size_t height = 0;
    std::size_t max_height = 0;
    std::size_t expected_height = 0;
    std::size_t bits_reduced = 0;
    friend bool operator==(const IncompatibleHeights&, const IncompatibleHeights&) = default;
  };
  struct IndexOutOfBounds {
    std::size_t max_height = 0;
    std::size_t index = 0;
    friend bool operator==(const IndexOutOfBounds&, const IndexOutOfBounds&) = default;
  };
  struct EmptyBatch {
    friend bool operator==(const EmptyBatch&, const EmptyBatch&) = default;
  };
  struct CapMismatch {
    friend bool operator==(const CapMismatch&, const CapMismatch&) = default;
  };

  using Variant =
      std::variant<WrongBatchSize, WrongWidth, WrongHeight, IncompatibleHeights, IndexOutOfBounds, EmptyBatch, CapMismatch>;

  Variant variant;

  template <class V>
  MmcsError(V v) : variant(std::move(v)) {}  // NOLINT: every variant converts implicitly

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(variant);
  }
  friend bool operator==(const MmcsError&, const MmcsError&) = default;
};

// The display text.
std::string error_message(const MmcsError& e);

// The debug form: the variant name, then for variants with fields "{ name: value, ... }"; the
// pretty form puts each field on its own line, indented by four spaces, with a trailing comma.
std::string debug_string(const MmcsError& e, bool pretty = false);

}  // namespace gq::hash
