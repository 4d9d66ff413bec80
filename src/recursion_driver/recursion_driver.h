#pragma once
// The compact batch recursion driver: from the AI-PoW proof (layer L0) to the compact certificate.
//
// Layer L1 is a circuit that verifies the L0 proof and computes, inside the circuit, the statement
// digest of the L0 public values and program commitment (statement_digest.h); its five limbs are
// the circuit's first public inputs, so the L1 proof's five public binding lanes carry exactly
// them. Its tables are proved as one batch under Tip5 Merkle trees. Layer L2, the final layer, is
// the verifier circuit of the L1 proof (built once per L1 proof shape, compact_prep.h), proved
// under BLAKE3 Merkle trees. The driver then computes the verifier-key digest, builds the
// certificate, encodes it, decodes the bytes again and verifies the decoded certificate natively
// before returning. It never proves L0 itself.
//
// The in-circuit digest chains its permutations explicitly: every permutation after the first
// takes lanes 10..15 from the previous one's outputs (wired as inputs, in both profiles). The
// value is the same as leaving them to the chain, but the Tip5 table only binds lanes that are
// wired, and a digest whose capacity lanes were free would bind no statement. Under `Hardened`
// the first permutation also reads its lanes 10..15 from the zero constant.
//
// Without a given L2 preparation the driver builds it beside the L1 run and proof, on a template
// of the L1 proof (l1_proof_shape.h), and after the proof only when the template did not fit it.
//
// Six durations in whole milliseconds tell the caller where the time went: l1_build (the L1
// circuit and its inputs), l1_prove (L1 set-up or its check, run, proof, and the L2 preparation
// built beside them), l2_prep (checking the L2 preparation, or building it after the proof),
// l2_prove (its second check through the L2 proof), l2_body (the final self-check) and verify (the
// native verification of the decoded certificate). A clock that runs backwards gives 0.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "aipow_zk/composite_proof.h"
#include "aipow_zk/composite_public_inputs.h"
#include "circuit/circuit.h"
#include "circuit/circuit_builder.h"
#include "circuit/runner.h"
#include "field/binomial_extension.h"
#include "hash/digest.h"
#include "platform/profile.h"
#include "proof_codec/compact_certificate.h"
#include "recursion/errors.h"
#include "recursion/mmcs.h"
#include "recursion/public_inputs.h"
#include "recursion_driver/compact_prep.h"
#include "recursion_driver/compact_verifier.h"
#include "recursion_driver/layer_configs.h"

namespace gq::recursion_driver {

// The caller's L0 record, read only. `common` may be absent: the driver then commits the program
// itself (the same common data the prover used).
struct L0ProofContext {
  const aipow_zk::ProgramMatrix& program;
  const aipow_zk::CompositeBatchProof& proof;
  const aipow_zk::CompositeCommon* common = nullptr;
  const aipow_zk::CompositePublicInputs& public_inputs;
};

// The built L1 circuit with the inputs of one run.
struct L1CircuitBundle {
  circuit::Circuit circuit;
  hash::Tip5Digest statement_digest{};
  std::vector<field::BinomialExtension> public_inputs;
  std::vector<field::BinomialExtension> private_inputs;
  recursion::PathOpIds path_ops;
};

struct RecursionDurations {
  unsigned __int128 l1_build_ms = 0;
  unsigned __int128 l1_prove_ms = 0;
  unsigned __int128 l2_prep_ms = 0;
  unsigned __int128 l2_prove_ms = 0;
  unsigned __int128 l2_body_ms = 0;
  unsigned __int128 verify_ms = 0;
};

struct CompactRecursionResult {
  VerifierContext verifier_context;
  // As built, before encoding.
  proof_codec::CompactCertificate certificate;
  RecursionDurations durations;
  L1BatchProof l1_output;
  // The preparation this call built; present only when it was given none.
  std::optional<CompactBatchPrep> new_prep;
};

// The error of the whole recursion: what it reports and, when that is a preparation's mismatch
// report, its reason (a caller that supplied the preparation runs again without one).
struct CompactRecursionError {
  CompactRecursionError(recursion::RecursionVerificationError e) : error(std::move(e)) {}
  CompactRecursionError(PrepMismatchError e) : error(std::move(e.error)), prep_mismatch(e.reason) {}

  recursion::RecursionVerificationError error;
  std::optional<PrepMismatch> prep_mismatch;
};

// The L1 verifier circuit alone, before any run's inputs.
struct L1Circuit {
  circuit::Circuit circuit;
  recursion::PathOpIds path_ops;
};

// The L1 verifier circuit of the L0 proof with its statement digest, and the run's inputs.
[[nodiscard]] std::expected<L1CircuitBundle, recursion::RecursionVerificationError> build_l1_circuit_bundle(
    const L0FriChoice& choice, const L0ProofContext& l0, const aipow_zk::CompositeCommon& l0_common,
    bool fold_mode, platform::ProverProfile profile);

// The first half of build_l1_circuit_bundle: the circuit reads `l0.proof` for its shape only and
// `l0.public_inputs` not at all, so any proof of the same shape (a template of zeros before the
// L0 proof exists) builds the same circuit.
[[nodiscard]] std::expected<L1Circuit, recursion::RecursionVerificationError> build_l1_circuit(
    const L0FriChoice& choice, const L0ProofContext& l0, const aipow_zk::CompositeCommon& l0_common,
    bool fold_mode, platform::ProverProfile profile);

// The second half: the circuit with the statement digest and inputs of the run of `l0`.
L1CircuitBundle bundle_l1_circuit(L1Circuit circuit, const L0ProofContext& l0,
                                  const aipow_zk::CompositeCommon& l0_common);

// The in-circuit statement digest of `inputs` (not empty), its first outputs connected to
// `digest_inputs`: chunks of 10 in lanes 0..9 (a short last chunk filled with the zero
// constant), lanes 10..15 zero on the first permutation (left to the fresh start under
// `Specified`, read from the zero constant under the builder's `Hardened` profile) and the
// previous outputs after it.
[[nodiscard]] std::expected<void, recursion::RecursionVerificationError> add_statement_digest(
    circuit::CircuitBuilder& b, std::span<const circuit::ExprId> inputs,
    std::span<const circuit::ExprId> digest_inputs);

// Attaches the sibling digests of every Merkle opening of `proof` (per query its input openings,
// then its commit-phase openings; leaf level first) to the path operations, in order.
[[nodiscard]] std::expected<void, recursion::RecursionVerificationError> attach_sibling_data(
    circuit::CircuitRunner& runner, const recursion::Tip5BatchProof& proof,
    std::span<const circuit::NonPrimitiveOpId> ops);

// The whole recursion. `prep` is read only; the result's `new_prep` is present only without one.
// Under `profile` the verifier circuits wire what the hardened format asks (recursion/README.md).
// `l1_circuit`, when given, is the L1 circuit built beforehand for a proof of this one's shape
// (build_l1_circuit); the caller vouches for the shape.
[[nodiscard]] std::expected<CompactRecursionResult, CompactRecursionError> prove_compact_batch_recursion(
    const L0FriChoice& choice, const L0ProofContext& l0, const CompactBatchPrep* prep, bool fold_mode,
    platform::ProverProfile profile, std::optional<L1Circuit> l1_circuit = std::nullopt);

}  // namespace gq::recursion_driver
