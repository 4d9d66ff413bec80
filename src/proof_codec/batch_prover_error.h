#pragma once
// BatchProverError: the error of the circuit batch prover and of the compact verifier's proof
// checks. It has no display message; it is always shown in its debug form, e.g.
// `Verify("public binding lanes (3) exceed public trace values (2)")`,
// `MissingTableProver(NpoTypeId(recompose))`, `InvalidMetadata(ZeroRowCount)`.

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "proof_codec/proof_metadata_error.h"

namespace gq::proof_codec {

struct BatchProverError {
  // An extension degree the batch prover does not support.
  struct UnsupportedDegree {
    std::uint64_t degree = 0;
    friend bool operator==(const UnsupportedDegree&, const UnsupportedDegree&) = default;
  };
  // An extension degree above 1 without the binomial W.
  struct MissingWForExtension {
    friend bool operator==(const MissingWForExtension&, const MissingWForExtension&) = default;
  };
  // A consistency check of the batch failed; the text says which.
  struct Verify {
    std::string message;
    friend bool operator==(const Verify&, const Verify&) = default;
  };
  // No table prover is registered for a non-primitive operation type the circuit uses.
  struct MissingTableProver {
    std::string op_type;
    friend bool operator==(const MissingTableProver&, const MissingTableProver&) = default;
  };
  struct InvalidMetadata {
    ProofMetadataError error;
    friend bool operator==(const InvalidMetadata&, const InvalidMetadata&) = default;
  };

  using Variant =
      std::variant<UnsupportedDegree, MissingWForExtension, Verify, MissingTableProver, InvalidMetadata>;
  Variant value;

  template <class V>
  requires std::is_constructible_v<Variant, V> BatchProverError(V v)
      : value(std::move(v)) {}  // NOLINT: every variant converts implicitly

  friend bool operator==(const BatchProverError&, const BatchProverError&) = default;
};

std::string debug_string(const BatchProverError& e);

}  // namespace gq::proof_codec
