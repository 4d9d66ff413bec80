#pragma once
// The errors of the table provers: why a table prover cannot rebuild the AIR of a proof's
// metadata entry. Each kind has one message, built by error_message in errors.cpp.

#include <cstddef>
#include <cstdint>
#include <string>

#include "circuit/ops/perm_config.h"

namespace gq::circuit_prover {

enum class NpoTableErrorKind : std::uint8_t {
  // The Tip5 table's AIR exists for witness-bus dimensions 1, 2 and 5 only.
  UnsupportedWitnessBusDimension,
};

struct NpoTableError {
  NpoTableErrorKind kind = NpoTableErrorKind::UnsupportedWitnessBusDimension;
  std::size_t dimension = 0;
  circuit::Tip5Config config{};

  friend bool operator==(const NpoTableError&, const NpoTableError&) = default;
};

// "unsupported witness bus dimension {} for Tip5 config {}" with the configuration's debug form.
std::string error_message(const NpoTableError& error);

}  // namespace gq::circuit_prover
