#pragma once
// The recursion of a proved ticket: from its L0 proof through the two circuit layers to the
// compact certificate, and the record that keeps the outcome (`RecursiveRun`).
//
// `prove_recursion_layers` hands the L0 record to the recursion driver with the FRI choice of its
// program height and the fold mode of its parameters (k / noise_rank at most 64 stripes). When a
// preparation is supplied and turns out to have been built for another shape, the driver is run
// once more without it; any other failure is final and becomes `RecursiveCertificate` with the
// recursion error's debug form. `prove_recursive_run` then round-trips the final metadata through
// its marker-varint encoding and assembles the run.

#include <cstdint>
#include <expected>
#include <optional>

#include "aipow/matmul_params.h"
#include "aipow/strip_schedules.h"
#include "aipow/tile_product.h"
#include "aipow_zk/composite_proof.h"
#include "aipow_zk/composite_public_inputs.h"
#include "bridge/prove_ticket.h"
#include "bridge_error/zk_prove_error.h"
#include "hash/digest.h"
#include "platform/profile.h"
#include "proof_codec/compact_certificate.h"
#include "recursion_driver/compact_prep.h"
#include "recursion_driver/compact_verifier.h"
#include "recursion_driver/recursion_driver.h"

namespace gq::bridge {

// What the recursion keeps of its inputs and its middle layer: the L1 proof, the final metadata
// after its encoding round trip, the L0 program and proof, the statement, the verifier-key
// digest (canonical limbs) and the statement parameters. The L0 common data is not kept.
struct RecursionContext {
  recursion_driver::L1BatchProof l1_output;
  proof_codec::GoldilocksBlake3BatchStarkProofMetadata final_metadata;
  aipow_zk::ProgramMatrix program;
  aipow_zk::CompositeBatchProof l0_proof;
  aipow_zk::CompositePublicInputs public_inputs;
  hash::Tip5Digest verifier_key_digest{};
  aipow::ZkParams zk_params;
};

// One proved ticket, all the way to its certificate.
struct RecursiveRun {
  aipow::ZkParams zk_params;
  std::uint32_t found_idx = 0;
  std::uint64_t trace_height = 0;
  aipow::StripSchedules schedules;
  aipow::Bytes32 h_a_chunk{};
  aipow::Bytes32 h_b_chunk{};
  aipow_zk::CompositePublicInputs public_inputs;
  proof_codec::CompactCertificate certificate;
  hash::Tip5Digest verifier_key_digest{};
  // What a verifier of the certificate holds: metadata, final common data, digest, FRI shape.
  recursion_driver::VerifierContext verifier_context;
  recursion_driver::RecursionDurations durations;
  RecursionContext context;
};

// The L0 record the recursion reads.
struct L0Record {
  const aipow_zk::ProgramMatrix& program;
  const aipow_zk::CompositeBatchProof& proof;
  const aipow_zk::CompositeCommon* common = nullptr;
  const aipow_zk::CompositePublicInputs& public_inputs;
};

// The driver's result for the record, retried once without `prep` (and `l1_circuit`) when it was
// built for another shape. Failures are RecursiveCertificate("<debug form of the recursion
// error>"). `l1_circuit` is the L1 circuit built beforehand for a proof of the record's shape.
[[nodiscard]] std::expected<recursion_driver::CompactRecursionResult, bridge_error::ZkProveError>
prove_recursion_layers(const aipow::ZkParams& zk_params, const L0Record& l0, platform::ProverProfile profile,
                       const recursion_driver::CompactBatchPrep* prep = nullptr,
                       std::optional<recursion_driver::L1Circuit> l1_circuit = std::nullopt);

// What the recursion can build from the shape of the L0 proof alone, while L0 proves: the L1
// circuit and the L1 preparation, with the program and the proof shape they were built for.
struct RecursionSetUp {
  aipow_zk::ProgramMatrix program;
  aipow_zk::CompositeBatchProof proof_shape;
  recursion_driver::L1Circuit l1_circuit;
  recursion_driver::CompactBatchPrep prep;
};

// The set-up for an L0 proof of `trace_height` rows over `program` (the program columns of the
// trace about to be proved); nullopt when any step fails, the recursion then builds it all after
// L0 as it would without.
std::optional<RecursionSetUp> prepare_recursion(const aipow::ZkParams& zk_params, std::uint64_t trace_height,
                                                aipow_zk::ProgramMatrix program, platform::ProverProfile profile);

// True when `setup` was built for exactly the program and the proof shape of `proof`.
bool setup_fits(const RecursionSetUp& setup, const aipow_zk::CompositeProof& proof);

// Steps after the L0 proof: the recursion, the metadata round trip, the run. A `setup` is used
// only when it fits the proof.
[[nodiscard]] std::expected<RecursiveRun, bridge_error::ZkProveError> prove_recursive_run(L0Run l0,
                                                                            platform::ProverProfile profile,
                                                                            RecursionSetUp* setup = nullptr);

// The ticket proved all the way: its statement, then its L0 proof and, beside it, the recursion's
// set-up (prepare_recursion), then prove_recursive_run. The same bytes as without the set-up.
[[nodiscard]] std::expected<RecursiveRun, bridge_error::ZkProveError> prove_ticket(
    const WorkPart& work, const aipow::PublicProofParams& context, const aipow::MatmulParams& params,
    std::span<const std::int8_t> a, std::span<const std::int8_t> b, platform::ProverProfile profile);

}  // namespace gq::bridge
