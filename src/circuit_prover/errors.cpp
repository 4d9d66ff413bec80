/*
 * Formats a table prover's error as text from the values it carries.
 */
#include "circuit_prover/errors.h"

#include <fmt/format.h>

namespace gq::circuit_prover {

std::string error_message(const NpoTableError& error) {
  switch (error.kind) {
    case NpoTableErrorKind::UnsupportedWitnessBusDimension:
      return fmt::format("unsupported witness bus dimension {} for Tip5 config {}", error.dimension,
                         circuit::debug_string(error.config));
  }
  // Reached only by a kind outside the enumerators.
  return {};
}

}  // namespace gq::circuit_prover
