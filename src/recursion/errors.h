#pragma once
// RecursionVerificationError: why a verifier circuit could not be built (and, for the compact
// verification above this layer, why a certificate was refused).
//
// Six variants, in this order: `InvalidProofShape` (a text naming the shape check that failed),
// `RandomizationError` (a zero-knowledge proof, which no verifier circuit supports), `Circuit`
// and `CircuitBuilder` (errors of the circuit language, carried unchanged) and `Generation` (the
// error kind of challenge generation; no operation of this folder returns it, but its texts
// belong to the display and debug forms), then `FriShape` (a shape check of the in-circuit FRI
// verifier, as a value; it displays and prints exactly as an InvalidProofShape with its message).
//
// `error_message` is the display form ("Invalid proof shape: {}", ...); `debug_string` the
// structural form, the variant name followed by its payload's debug form in parentheses
// (InvalidProofShape("text"), RandomizationError, CircuitBuilder(MissingOutput)).

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>

#include "circuit/errors.h"

namespace gq::recursion {

// The shape checks of the in-circuit FRI verifier, in the order it runs them. The numbers each
// message names are FriShapeError::values, in the message's order; the two MMCS kinds also carry
// the circuit builder's error.
enum class FriShapeErrorKind : std::uint8_t {
  TooFewQueries,                   // queries, required
  ChallengesTooShort,              // expected, got
  LogMaxHeightAboveFieldBits,      // log_max_height, field bits
  BetasCountMismatch,              // expected, got
  PowWitnessCountMismatch,         // expected, got
  LogAritiesCountMismatch,         // expected, got
  IndexBitsPerQueryCountMismatch,  // expected, got
  NoQueries,
  IndexBitsPerQueryLengthsDiffer,
  NoFoldPhases,
  QueryOpeningCountMismatch,  // query, expected, got
  ZeroLogArity,               // query, phase
  LogArityMismatch,           // query, phase, expected, got
  LogArityNotUsizePower,      // log_arity
  SiblingCountMismatch,       // query, phase, expected, got
  LogMaxHeightTooSmall,
  FinalPolyLogLengthNotUsizePower,  // log length
  FinalPolyLengthMismatch,          // log length, length, got
  CumulativeLogArityOverflow,
  LogMaxHeightAboveTwoAdicity,  // log_max_height, two-adicity
  PhaseFoldsToHeightZero,       // phase
  NoReducedOpenings,
  FirstReducedOpeningHeight,         // expected, got
  CommitPhaseOpeningsCountMismatch,  // expected, got
  DuplicateRollIn,                   // phase, log height
  CommitPhaseMmcs,                   // query, phase; cause
  IndexBitsLengthMismatch,           // expected, got
  MatrixLogHeightOverflow,
  MatrixLogHeightAboveQueryHeight,  // matrix log height, query height
  MatrixLogHeightNotUsizePower,     // matrix log height
  OpenedBatchCountMismatch,
  BatchMmcs,                       // batch; cause
  BatchOpenedValuesCountMismatch,  // batch
  BatchOpenedColumnsMismatch,      // batch, matrix
};
inline constexpr std::size_t fri_shape_error_kind_count =
    static_cast<std::size_t>(FriShapeErrorKind::BatchOpenedColumnsMismatch) + 1;

struct FriShapeError {
  FriShapeErrorKind kind = FriShapeErrorKind::TooFewQueries;
  std::array<std::uint64_t, 4> values{};
  std::optional<circuit::CircuitBuilderError> cause;

  friend bool operator==(const FriShapeError&, const FriShapeError&) = default;
};

// The check's text, e.g. "FRI proof has 19 queries but verifier params require at least 20"; an
// MMCS kind ends in ": " and its cause's message.
std::string error_message(const FriShapeError& error);

struct RecursionVerificationError {
  struct InvalidProofShape {
    std::string text;
    friend bool operator==(const InvalidProofShape&, const InvalidProofShape&) = default;
  };
  struct RandomizationError {
    friend bool operator==(const RandomizationError&, const RandomizationError&) = default;
  };
  struct Circuit {
    circuit::CircuitError error;
    friend bool operator==(const Circuit&, const Circuit&) = default;
  };
  struct CircuitBuilder {
    circuit::CircuitBuilderError error;
    friend bool operator==(const CircuitBuilder&, const CircuitBuilder&) = default;
  };
  struct Generation {
    circuit::GenerationError error;
    friend bool operator==(const Generation&, const Generation&) = default;
  };
  struct FriShape {
    FriShapeError error;
    friend bool operator==(const FriShape&, const FriShape&) = default;
  };

  std::variant<InvalidProofShape, RandomizationError, Circuit, CircuitBuilder, Generation, FriShape> value;

  static RecursionVerificationError shape(std::string text) { return {InvalidProofShape{std::move(text)}}; }
  static RecursionVerificationError builder(circuit::CircuitBuilderError e) { return {CircuitBuilder{std::move(e)}}; }
  static RecursionVerificationError fri_shape(
      FriShapeErrorKind kind, std::array<std::uint64_t, 4> values = {},
      std::optional<circuit::CircuitBuilderError> cause = std::nullopt) {
    return {FriShape{FriShapeError{kind, values, std::move(cause)}}};
  }

  // The shape texts with fixed wording.
  static RecursionVerificationError missing_preprocessed_local() {
    return shape("Missing preprocessed local columns");
  }
  static RecursionVerificationError missing_preprocessed_next() { return shape("Missing preprocessed next columns"); }
  static RecursionVerificationError missing_preprocessed_meta() {
    return shape("Missing preprocessed instance metadata");
  }
  static RecursionVerificationError public_binding_overflow() {
    return shape("primitive public binding count overflows usize");
  }
  static RecursionVerificationError log_arity_sum_overflow() { return shape("FRI log_arity sum overflow"); }
  static RecursionVerificationError log_max_height_overflow() { return shape("FRI log_max_height overflow"); }

  friend bool operator==(const RecursionVerificationError&, const RecursionVerificationError&) = default;
};

std::string error_message(const RecursionVerificationError& error);
std::string debug_string(const RecursionVerificationError& error);

// gtest printer.
void PrintTo(const RecursionVerificationError& error, std::ostream* os);

}  // namespace gq::recursion
