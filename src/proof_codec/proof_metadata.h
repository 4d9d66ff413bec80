#pragma once
// GoldilocksBlake3BatchStarkProofMetadata: what a verifier needs besides a final-layer circuit
// batch proof to rebuild the tables' AIRs and the batch's common data. Nine fields in declaration
// order, the byte order of both its encodings (proof_metadata_codec.h):
//
//   table_packing          the packing the proof was made with
//   public_binding_lanes   equal to the packing's in a valid metadata
//   primitive_rows         row counts of the constant, public and ALU tables (no count written)
//   alu_variant            the ALU table's AIR form
//   ext_degree             degree of the circuit traces' extension field (2 in the final layer)
//   binomial_w             W of X^D = W (7 in the final layer)
//   alu_quintic_trinomial  whether the ALU reduces with a quintic trinomial (false here)
//   non_primitives         one entry per non-primitive table, in table order
//   preprocessed_common    the batch's preprocessed common data; absent when no table has any
//
// Field values compare modulo p; texts byte for byte.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "field/goldilocks.h"
#include "proof_codec/air_variant.h"
#include "proof_codec/serialized_stark_common.h"
#include "proof_codec/table_packing.h"

namespace gq::proof_codec {

struct NonPrimitiveTableEntry {
  // The non-primitive operation type's name ("recompose", ...).
  std::string op_type;
  std::uint64_t rows = 0;
  std::uint64_t lanes = 0;
  std::vector<field::Goldilocks> public_values;
  AirVariant air_variant = AirVariant::Baseline;

  friend bool operator==(const NonPrimitiveTableEntry&, const NonPrimitiveTableEntry&) = default;
};

// Written once over the commitment type of the preprocessed cap: the final layer's (BLAKE3) is
// the one that is encoded; the middle layer's proofs carry the same record over Tip5 caps.
template <class Commitment>
struct CircuitProofMetadata {
  TablePacking table_packing;
  std::uint64_t public_binding_lanes = 0;
  std::array<std::uint64_t, 3> primitive_rows{};
  AirVariant alu_variant = AirVariant::Optimized;
  std::uint64_t ext_degree = 0;
  std::optional<field::Goldilocks> binomial_w;
  bool alu_quintic_trinomial = false;
  std::vector<NonPrimitiveTableEntry> non_primitives;
  std::optional<stark::PreprocessedVerifierKey<Commitment>> preprocessed_common;

  friend bool operator==(const CircuitProofMetadata&, const CircuitProofMetadata&) = default;
};

using GoldilocksBlake3BatchStarkProofMetadata = CircuitProofMetadata<Blake3Cap>;

}  // namespace gq::proof_codec
