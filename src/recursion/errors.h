#pragma once
// RecursionVerificationError: why a verifier circuit could not be built (and, for the compact
// verification above this layer, why a certificate was refused).
//
// Five variants, in this order: `InvalidProofShape` (a text naming the shape check that failed),
// `RandomizationError` (a zero-knowledge proof, which no verifier circuit supports), `Circuit`
// and `CircuitBuilder` (errors of the circuit language, carried unchanged) and `Generation` (the
// error kind of challenge generation; no operation of this folder returns it, but its texts
// belong to the display and debug forms).
//
// `error_message` is the display form ("Invalid proof shape: {}", ...); `debug_string` the
// structural form, the variant name followed by its payload's debug form in parentheses
// (InvalidProofShape("text"), RandomizationError, CircuitBuilder(MissingOutput)).

#include <iosfwd>
#include <string>
#include <variant>

#include "circuit/errors.h"

namespace gq::recursion {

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

  std::variant<InvalidProofShape, RandomizationError, Circuit, CircuitBuilder, Generation> value;

  static RecursionVerificationError shape(std::string text) { return {InvalidProofShape{std::move(text)}}; }
  static RecursionVerificationError builder(circuit::CircuitBuilderError e) { return {CircuitBuilder{std::move(e)}}; }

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
