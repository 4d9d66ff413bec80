// Display and debug forms of the recursion verification error.

#include <gtest/gtest.h>

#include "recursion/errors.h"

namespace gq::recursion {
namespace {

using circuit::CircuitBuilderError;
using circuit::GenerationError;
using E = RecursionVerificationError;

// Checks two renderings of each error: the display text, a prefix followed by the inner message,
// and the debug form, which names the variant and its arguments.
TEST(RecursionVerificationError, DisplayAndDebugForms) {
  struct Case {
    E error;
    std::string display;
    std::string debug;
  };
  // Shape text is quoted in the debug form and its inner quotes are escaped, while the display
  // form prints it untouched. The empty text still keeps the prefix with its trailing space. Unit
  // variants print their name without parentheses.
  const Case cases[] = {
      {E::shape(""), "Invalid proof shape: ", "InvalidProofShape(\"\")"},
      {E::shape("a \"b\""), "Invalid proof shape: a \"b\"", "InvalidProofShape(\"a \\\"b\\\"\")"},
      {E{E::RandomizationError{}}, "Missing random opened values for existing random commitment", "RandomizationError"},
      {E::builder(CircuitBuilderError::missing_output()),
       "Circuit builder error: An output was expected but none was given", "CircuitBuilder(MissingOutput)"},
      {E{E::Generation{GenerationError::invalid_parameter_count(3, 2)}},
       "Generation error: Invalid number of parameters provided for challenge generation: got 3, expected 2",
       "Generation(InvalidParameterCount(3, 2))"},
      {E{E::Generation{GenerationError::unit(GenerationError::Kind::InvalidPowWitness)}},
       "Generation error: Witness check failed during challenge generation.", "Generation(InvalidPowWitness)"},
      {E::public_binding_overflow(), "Invalid proof shape: primitive public binding count overflows usize",
       "InvalidProofShape(\"primitive public binding count overflows usize\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_message(c.error), c.display);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
  // Handled apart from the table because the expected display is built from the wrapped error's
  // own message. A change of wording in the circuit errors then leaves this test valid, and only
  // the prefix is fixed here.
  const E circuit{E::Circuit{circuit::CircuitError::unit(circuit::CircuitError::Kind::DivisionByZero)}};
  EXPECT_EQ(error_message(circuit), "Circuit error: " + circuit::error_message(std::get<E::Circuit>(circuit.value).error));
  EXPECT_EQ(debug_string(circuit), "Circuit(DivisionByZero)");
}

}  // namespace
}  // namespace gq::recursion
