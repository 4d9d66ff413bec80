#pragma once
// The layer-L2 verifier circuit: the verifier of a proof of the circuit tables (the L1 proof),
// built from that proof's metadata. The table AIRs and the metadata belong to the circuit-table
// layer above this one, which hands them in as an `L1ProofShape`: the display text of its
// metadata check (if it failed), the few metadata fields read here, a function rebuilding the
// constant, public and ALU table AIRs, and one AIR factory per non-primitive table.
//
// In order: the metadata check; extension degree 2; the primitive AIRs; the non-primitive
// factories, one per metadata entry with the entry's op type; the public-value counts (constant
// 0, public twice its binding lanes, ALU 0, each non-primitive table its entry's count); the
// targets, allocated as `allocate_proof_targets` does; the batch verifier over the tables. Every
// shape failure is an `InvalidProofShape`.
//
// Under the `Hardened` profile (the builder's) the L1 proof's preprocessed commitment enters as
// constants of the circuit, not as public inputs: the constant table, which the verifier-key
// digest covers, then pins which L1 circuit is verified. A caller flattening the L1 proof's
// values uses `l2_preprocessed_binding` of the same profile.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/profile.h"
#include "recursion/batch_stark_verifier.h"
#include "recursion/public_inputs.h"

namespace gq::recursion {

struct NonPrimitiveEntryShape {
  std::string op_type;
  std::size_t public_value_count = 0;
};

template <class Air>
struct NonPrimitiveAirFactory {
  std::string op_type;
  // The AIR of metadata entry i, or an error text.
  std::function<std::expected<Air, std::string>(std::size_t entry)> make_air;
};

template <class Air>
struct L1ProofShape {
  // The display text of the metadata check's error; absent for valid metadata.
  std::optional<std::string> metadata_error;
  std::uint64_t ext_degree = 0;
  std::uint64_t public_binding_lanes = 0;
  // The constant, public and ALU table AIRs, in this order.
  std::function<std::vector<Air>()> primitive_airs;
  std::vector<NonPrimitiveEntryShape> non_primitives;
};

struct L2VerifierCircuit {
  BatchVerifierTargets targets;
  PathOpIds path_ops;
};

inline PreprocessedBinding l2_preprocessed_binding(platform::ProverProfile profile) {
  return profile == platform::ProverProfile::Hardened ? PreprocessedBinding::Constants
                                                      : PreprocessedBinding::PublicInputs;
}

template <class Air>
[[nodiscard]] std::expected<L2VerifierCircuit, RecursionVerificationError> build_batch_verifier_circuit(
    CircuitBuilder& builder, const Tip5BatchProof& l1_proof, const L1ProofShape<Air>& shape,
    const Tip5BatchCommon& common, const FriVerifierParams& fri_params, const circuit::Tip5Config& challenger_config,
    std::span<const NonPrimitiveAirFactory<Air>> factories, BatchVerifierProbes* probes = nullptr) {
  using RVE = RecursionVerificationError;
  constexpr std::uint64_t expected_degree = 2;
  if (shape.metadata_error) return std::unexpected(RVE::shape(*shape.metadata_error));
  if (shape.ext_degree != expected_degree) {
    return std::unexpected(RVE::shape(fmt::format("trace extension degree mismatch: proof declares {} but verifier expects {}",
                                                  shape.ext_degree, expected_degree)));
  }
  std::vector<Air> airs = shape.primitive_airs();
  if (factories.size() != shape.non_primitives.size()) {
    return std::unexpected(RVE::shape(fmt::format("non-primitive table count mismatch: expected {}, got {}",
                                                  factories.size(), shape.non_primitives.size())));
  }
  for (std::size_t i = 0; i < factories.size(); ++i) {
    if (factories[i].op_type != shape.non_primitives[i].op_type) {
      return std::unexpected(RVE::shape(fmt::format("non-primitive op_type mismatch at index {}: expected {}, got {}", i,
                                                    factories[i].op_type, shape.non_primitives[i].op_type)));
    }
    auto air = factories[i].make_air(i);
    if (!air) return std::unexpected(RVE::shape(std::move(air.error())));
    airs.push_back(std::move(*air));
  }
  if (shape.public_binding_lanes > std::numeric_limits<std::size_t>::max() / 2)
    return std::unexpected(RVE::public_binding_overflow());
  std::vector<std::size_t> counts{0, static_cast<std::size_t>(2 * shape.public_binding_lanes), 0};
  for (const NonPrimitiveEntryShape& entry : shape.non_primitives) counts.push_back(entry.public_value_count);
  GQ_CHECK(counts.size() == l1_proof.opened_values.size(), "public input count must match number of instances");

  L2VerifierCircuit out;
  out.targets = allocate_proof_targets(builder, l1_proof, common, counts, l2_preprocessed_binding(builder.profile()));
  auto ops = verify_batch_stark_circuit_tables<Air>(airs, builder, out.targets.proof, out.targets.public_values,
                                                    fri_params, out.targets.common, challenger_config, probes);
  if (!ops) return std::unexpected(std::move(ops.error()));
  out.path_ops = std::move(*ops);
  return out;
}

}  // namespace gq::recursion
