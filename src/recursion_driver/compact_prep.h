#pragma once
// The preparations of the two recursion layers and their checks.
//
// A preparation is what a layer's proving set-up needs that depends only on the shape of what the
// layer verifies, so that a later statement of the same shape can skip building it:
//   L1Prep  the L1 circuit's shape, the L1 packing, the L1 prover and the L1 set-up data (table
//           preprocessing and the committed preprocessed traces);
//   L2Prep  a snapshot of the L1 proof's metadata, the L2 verifier circuit with its targets and
//           Merkle-path operations, the final-layer prover and set-up data (whose common data is
//           the canonical final set-up the verifier-key digest binds), the L1 statement value
//           count.
// Before a preparation is used it is checked against what the current run needs; a failed check
// is a mismatch report: its reason (PrepMismatch) and the error the run reports, an
// `InvalidProofShape` with the reason's text. A caller that supplied the preparation tells a
// report by its reason and runs again without one.
//
// A preparation is read-only once built and may be shared between calls (and threads).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "circuit/circuit.h"
#include "circuit_prover/batch_stark_prover.h"
#include "hash/digest.h"
#include "hash/merkle_cap.h"
#include "platform/profile.h"
#include "proof_codec/proof_metadata.h"
#include "recursion/errors.h"
#include "recursion/proof_targets.h"
#include "recursion/public_inputs.h"
#include "recursion_driver/circuit_shape.h"
#include "recursion_driver/layer_configs.h"

namespace gq::recursion_driver {

using L1BatchProof = circuit_prover::CircuitBatchProof<L1StarkConfig>;
using L1ProofMetadata = proof_codec::CircuitProofMetadata<hash::MerkleCap<hash::Tip5Digest>>;

// Why a preparation does not fit the current run.
enum class PrepMismatch : std::uint8_t {
  L1TablePacking,   // the L1 preparation's table packing is not the L1 packing
  L1CircuitShape,   // it was built for another L1 circuit
  L2BindingLanes,   // the L2 preparation binds another number of L1 statement values
  L2ProofMetadata,  // it was built for an L1 proof of another shape
};
inline constexpr std::size_t prep_mismatch_count =
    static_cast<std::size_t>(PrepMismatch::L2ProofMetadata) + 1;

// The report's text of each reason (the binding lanes' report adds the two counts).
std::string_view prep_mismatch_text(PrepMismatch reason);

// A failed check of a preparation.
struct PrepMismatchError {
  PrepMismatch reason;
  recursion::RecursionVerificationError error;
};

struct L1Prep {
  CircuitShape circuit_shape;
  proof_codec::TablePacking table_packing;
  circuit_prover::BatchStarkProver<L1StarkConfig> prover;
  std::shared_ptr<const circuit_prover::CircuitProverData<L1StarkConfig>> data;
};

struct L2Prep {
  L1ProofMetadata l1_metadata;
  circuit::Circuit circuit;
  recursion::BatchVerifierTargets targets;
  recursion::PathOpIds path_ops;
  circuit_prover::BatchStarkProver<FinalLayerConfig> prover;
  std::shared_ptr<const circuit_prover::CircuitProverData<FinalLayerConfig>> data;
  std::uint64_t expected_statement_value_count = 0;
};

struct CompactBatchPrep {
  std::shared_ptr<const L2Prep> l2;
  // Absent: the driver builds the L1 set-up (and does not return it).
  std::shared_ptr<const L1Prep> l1;
};

// The packing must be the L1 packing, then the circuit's shape (computed once by the caller)
// the one the preparation was built for.
[[nodiscard]] std::expected<void, PrepMismatchError> check_compact_l1_prep(
    const L1Prep& prep, const CircuitShape& l1_circuit_shape);

// The L1 proof's bound value count (ext_degree x binding lanes), then its metadata snapshot,
// must be those the preparation was built for.
[[nodiscard]] std::expected<void, PrepMismatchError> check_compact_l2_prep(const L2Prep& prep,
                                                                           const L1BatchProof& l1_proof);

// The L1 set-up of a built L1 circuit: table AIRs and preprocessing with the L1 packing, the
// committed preprocessed traces, the prover. Fails with "composite L1 outer cert —
// get_airs_and_degrees: {}".
[[nodiscard]] std::expected<L1Prep, recursion::RecursionVerificationError> build_compact_l1_prep(
    const circuit::Circuit& l1_circuit, const CircuitShape& l1_circuit_shape);

// The L2 preparation of an L1 proof; the verifier circuit is built under `profile`.
[[nodiscard]] std::expected<L2Prep, recursion::RecursionVerificationError> build_compact_l2_prep(
    const L1BatchProof& l1_proof, platform::ProverProfile profile);

// The common data of an L1 proof as its verifiers see it: its lookups and preprocessed part.
recursion::Tip5BatchCommon l1_verifier_common(const L1BatchProof& l1_proof);

// The verifier circuit's public values of each L1 table instance: none for the constant and ALU
// tables, the statement values for the public table, each non-primitive entry's own.
std::vector<std::vector<field::Goldilocks>> l1_instance_public_values(
    const L1ProofMetadata& metadata, std::span<const field::Goldilocks> statement_values);

}  // namespace gq::recursion_driver
