/*
 * Turns the variant errors of the proof layer into text, visiting each with one lambda per
 * alternative, so a new alternative without a lambda does not compile. The composite message
 * embeds the shape error's display message, while the structured form serves validated_program's
 * failure text.
 */
#include "aipow_zk/composite_proof_error.h"

#include <fmt/format.h>

#include "platform/overloaded.h"

namespace gq::aipow_zk {

std::string error_message(const ProgramShapeError& e) {
  using E = ProgramShapeError;
  return std::visit(platform::Overloaded{
                        [](const E::WidthMismatch& v) {
                          return fmt::format("program width mismatch (expected {}, got {})", v.expected, v.actual);
                        },
                        [](const E::HeightNotPowerOfTwo& v) {
                          return fmt::format("program height must be a non-zero power of two, got {}", v.height);
                        },
                    },
                    e.value);
}

std::string render(const ProgramShapeError& e) {
  using E = ProgramShapeError;
  return std::visit(platform::Overloaded{
                        [](const E::WidthMismatch& v) {
                          // Doubled braces are fmt escapes and print as single ones.
                          return fmt::format("WidthMismatch {{ expected: {}, actual: {} }}", v.expected, v.actual);
                        },
                        [](const E::HeightNotPowerOfTwo& v) {
                          return fmt::format("HeightNotPowerOfTwo {{ height: {} }}", v.height);
                        },
                    },
                    e.value);
}

// A program of height 12 reads "invalid verifier program: program height must be a non-zero power
// of two, got 12". The Stark message is passed as an argument, so braces inside it are printed
// unchanged.
std::string error_message(const CompositeProofError& e) {
  using E = CompositeProofError;
  return std::visit(platform::Overloaded{
                        [](const E::InvalidProgram& v) {
                          return fmt::format("invalid verifier program: {}", error_message(v.error));
                        },
                        [](const E::Stark& v) { return fmt::format("stark verification failed: {}", v.message); },
                    },
                    e.value);
}

}  // namespace gq::aipow_zk
