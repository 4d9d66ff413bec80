#pragma once
// Compact certificate verification: the checks of a verifier context, the native verification of
// a certificate against a context, the AI-PoW statement and the L0 program commitment, and the
// driver's self-check that turns a fresh final-layer proof into certificate form.
//
// A `VerifierContext` is what a verifier holds fixed for final-layer proofs: the final proof's
// metadata, the final layer's common data (shared with the L2 preparation that built it), the
// verifier-key digest of the two, the FRI shape {5, 2, 3, 12, 0, 0, 4}, and the proof-format
// profile the recursion ran under (the profiles build different verifier circuits, so their
// metadata and digests differ; the profile is recorded, never read by the checks).
//
// Everything a verifier builds for itself comes from constants and from the context, never from
// the certificate: the final-layer configuration, the expected packing, the table provers, the
// table AIRs (from the metadata alone; their preprocessed values are committed in the common
// data), the statement words (from the public inputs and program commitment it is handed).
//
// The message-level operations return one text (carried as `InvalidProofShape` of the recursion
// error by `verify_compact_batch_certificate`); the proof-level ones return `BatchProverError`.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "aipow_zk/composite_public_inputs.h"
#include "circuit_air/circuit_table_air.h"
#include "circuit_prover/batch_stark_prover.h"
#include "field/goldilocks.h"
#include "hash/digest.h"
#include "platform/profile.h"
#include "proof_codec/batch_prover_error.h"
#include "proof_codec/compact_certificate.h"
#include "proof_codec/fri_shape.h"
#include "proof_codec/proof_metadata.h"
#include "proof_codec/serialized_stark_common.h"
#include "recursion/errors.h"
#include "recursion_driver/errors.h"
#include "recursion_driver/layer_configs.h"

namespace gq::recursion_driver {

struct VerifierContext {
  proof_codec::GoldilocksBlake3BatchStarkProofMetadata metadata;
  std::shared_ptr<const proof_codec::FinalLayerCommon> common;
  hash::Tip5Digest verifier_key_digest{};
  proof_codec::GoldilocksBlake3FriShape fri_shape;
  platform::ProverProfile profile = platform::ProverProfile::Specified;
};

using FinalLayerBatchProof = circuit_prover::CircuitBatchProof<FinalLayerConfig>;

// ---- Table AIRs from metadata (the final layer's, and the L1 proof's in the L2 circuit) ----

// The constant, public and ALU table AIRs of a proof from its packing and row counts alone:
// constant (rows), public (rows, public_lanes lanes, `binding_lanes` bound), ALU (alu_lanes lanes,
// the packing's Horner steps), each with the packing's minimum height.
std::vector<circuit_air::CircuitTableAir> primitive_table_airs(
    const proof_codec::TablePacking& packing, const std::array<std::uint64_t, 3>& primitive_rows,
    std::uint64_t binding_lanes);

// The AIR of one non-primitive entry, built by the table prover of its op type: `Verify("unknown
// non-primitive op: {}")` without one; the lanes (the packing's entry for the op type, else the
// prover's own) must equal the entry's (`NpoLanesMismatch`); the prover's refusal is `Verify`
// with its text.
[[nodiscard]] std::expected<circuit_air::CircuitTableAir, proof_codec::BatchProverError>
non_primitive_table_air(const proof_codec::NonPrimitiveTableEntry& entry,
                        const proof_codec::TablePacking& packing,
                        std::span<const std::shared_ptr<const circuit_prover::NpoTableProver>> table_provers,
                        std::uint64_t ext_degree);

// ---- Checks ----

// log_blowup, max_log_arity and num_queries non-zero (`Verify` with the shape's message).
[[nodiscard]] std::expected<void, proof_codec::BatchProverError> validate_fri_shape(
    const proof_codec::GoldilocksBlake3FriShape& shape);

// The context's metadata valid, bound to its common data, packed as expected for its binding
// lanes, with the final FRI shape, and its digest recomputed equal: the digest, or the first
// failing check.
[[nodiscard]] std::expected<hash::Tip5Digest, CompactContextError> check_compact_verifier_context(
    const VerifierContext& context);

// What the native verification of a final-layer proof reads besides the proof.
struct CompactVerificationInputs {
  const VerifierContext& context;
  const proof_codec::FinalLayerCommon& common;
  std::span<const field::Goldilocks> statement_words;
  const proof_codec::GoldilocksBlake3FriShape& fri_shape;
};

// Verifies the certificate's proof part (its digest is not read) against the inputs with the
// verifier's own prover configuration, in the checks' fixed order.
[[nodiscard]] std::expected<void, proof_codec::BatchProverError> verify_compact_batch_proof(
    const circuit_prover::BatchStarkProver<FinalLayerConfig>& prover,
    proof_codec::CompactCertificate certificate, const CompactVerificationInputs& inputs);

// The certificate verified against the context, the AI-PoW statement and the L0 program
// commitment (5 limbs): every failure is `InvalidProofShape` with its message.
[[nodiscard]] std::expected<void, recursion::RecursionVerificationError> verify_compact_batch_certificate(
    const VerifierContext& context, proof_codec::CompactCertificate certificate,
    const aipow_zk::CompositePublicInputs& public_inputs,
    std::span<const field::Goldilocks> program_commitment);

// The driver's last check of a fresh final-layer proof: a valid output, a valid shape, bound to
// the canonical common data, binding exactly `statement_word_count` words.
[[nodiscard]] std::expected<void, proof_codec::BatchProverError> check_canonical_setup_binding(
    const FinalLayerBatchProof& output, std::size_t statement_word_count,
    const proof_codec::FinalLayerCommon& canonical_common,
    const proof_codec::GoldilocksBlake3FriShape& fri_shape);

// The certificate of a checked output: its proof, the FRI shape, two empty path dictionaries and
// the digest. The output's metadata and lookups are released.
proof_codec::CompactCertificate compact_proof_from_output(FinalLayerBatchProof output,
                                             const proof_codec::GoldilocksBlake3FriShape& fri_shape,
                                             const hash::Tip5Digest& verifier_key_digest);

}  // namespace gq::recursion_driver
