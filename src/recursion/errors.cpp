#include "recursion/errors.h"

#include <ostream>

#include "platform/debug_quote.h"
#include "platform/overloaded.h"

namespace gq::recursion {

using E = RecursionVerificationError;

std::string error_message(const RecursionVerificationError& error) {
  return std::visit(platform::Overloaded{
                        [](const E::InvalidProofShape& v) { return "Invalid proof shape: " + v.text; },
                        [](const E::RandomizationError&) {
                          return std::string("Missing random opened values for existing random commitment");
                        },
                        [](const E::Circuit& v) { return "Circuit error: " + circuit::error_message(v.error); },
                        [](const E::CircuitBuilder& v) {
                          return "Circuit builder error: " + circuit::error_message(v.error);
                        },
                        [](const E::Generation& v) { return "Generation error: " + circuit::error_message(v.error); },
                    },
                    error.value);
}

std::string debug_string(const RecursionVerificationError& error) {
  return std::visit(platform::Overloaded{
                        [](const E::InvalidProofShape& v) {
                          return "InvalidProofShape(" + platform::debug_quote(v.text) + ")";
                        },
                        [](const E::RandomizationError&) { return std::string("RandomizationError"); },
                        [](const E::Circuit& v) { return "Circuit(" + circuit::debug_string(v.error) + ")"; },
                        [](const E::CircuitBuilder& v) {
                          return "CircuitBuilder(" + circuit::debug_string(v.error) + ")";
                        },
                        [](const E::Generation& v) { return "Generation(" + circuit::debug_string(v.error) + ")"; },
                    },
                    error.value);
}

void PrintTo(const RecursionVerificationError& error, std::ostream* os) { *os << debug_string(error); }

}  // namespace gq::recursion
