#pragma once
// The errors of the composite proof layer: a program matrix of the wrong shape, and a composite
// proof that the batch verifier rejected.
//
// `error_message` gives the display message; `render` the single-line structured form
// (Name { field: value, ... }) in which the shape error travels inside internal-error texts.

#include <cstdint>
#include <string>
#include <variant>

namespace gq::aipow_zk {

struct ProgramShapeError {
  struct WidthMismatch {
    std::uint64_t expected = 0, actual = 0;
    friend bool operator==(const WidthMismatch&, const WidthMismatch&) = default;
  };
  struct HeightNotPowerOfTwo {
    std::uint64_t height = 0;
    friend bool operator==(const HeightNotPowerOfTwo&, const HeightNotPowerOfTwo&) = default;
  };
  using Variant = std::variant<WidthMismatch, HeightNotPowerOfTwo>;

  Variant value;
  friend bool operator==(const ProgramShapeError&, const ProgramShapeError&) = default;
};

// "program width mismatch (expected {}, got {})" / "program height must be a non-zero power of two,
// got {}".
std::string error_message(const ProgramShapeError& e);
// "WidthMismatch { expected: 22, actual: 21 }" / "HeightNotPowerOfTwo { height: 12 }".
std::string render(const ProgramShapeError& e);

struct CompositeProofError {
  // The verifier was handed a program of the wrong shape; nothing else was checked.
  struct InvalidProgram {
    ProgramShapeError error;
    friend bool operator==(const InvalidProgram&, const InvalidProgram&) = default;
  };
  // The batch verifier rejected the proof; `message` is its error's single-line rendering.
  struct Stark {
    std::string message;
    friend bool operator==(const Stark&, const Stark&) = default;
  };
  using Variant = std::variant<InvalidProgram, Stark>;

  Variant value;
  friend bool operator==(const CompositeProofError&, const CompositeProofError&) = default;
};

// "invalid verifier program: {}" around the shape error's message, or
// "stark verification failed: {}" around the batch verifier's rendering.
std::string error_message(const CompositeProofError& e);

}  // namespace gq::aipow_zk
