#include "bridge/recursive_run.h"

#include <utility>

#include "circuit_prover/proof_metadata_codec.h"
#include "platform/check.h"

namespace gq::bridge {

using circuit_prover::CompactRecursionResult;

std::expected<CompactRecursionResult, ZkProveError> prove_recursion_layers(
    const aipow::ZkParams& zk_params, const L0Record& l0, platform::ProverProfile profile,
    const circuit_prover::CompactBatchPrep* prep) {
  GQ_CHECK(zk_params.noise_rank != 0, "attempt to divide by zero");
  const bool fold_mode = zk_params.k / zk_params.noise_rank <= aipow_zk::stripe_max;
  const std::uint64_t height = l0.program.width() == 0 ? 0 : l0.program.height();
  const circuit_prover::L0FriChoice choice = aipow_zk::composite_fri_choice(height);
  const circuit_prover::L0ProofContext context{l0.program, l0.proof, l0.common, l0.public_inputs};
  auto result = circuit_prover::prove_compact_batch_recursion(choice, context, prep, fold_mode, profile);
  if (!result && prep != nullptr) {
    const auto* shape =
        std::get_if<recursion::RecursionVerificationError::InvalidProofShape>(&result.error().value);
    if (shape != nullptr && circuit_prover::is_prep_mismatch(shape->text))
      result = circuit_prover::prove_compact_batch_recursion(choice, context, nullptr, fold_mode, profile);
  }
  if (!result) return std::unexpected(ZkProveError::from_recursion_error(std::move(result.error())));
  return std::move(*result);
}

std::expected<RecursiveRun, ZkProveError> prove_recursive_run(L0Run l0, platform::ProverProfile profile) {
  aipow_zk::CompositeProof& composite = l0.l0.composite;
  const L0Record record{composite.program, composite.proof, &composite.common, l0.l0.public_inputs};
  auto recursion = prove_recursion_layers(l0.zk_params, record, profile);
  if (!recursion) return std::unexpected(std::move(recursion.error()));
  auto metadata = circuit_prover::roundtrip_proof_metadata(recursion->verifier_context.metadata);
  if (!metadata) {
    return std::unexpected(
        ZkProveError::from_recursion_error(recursion::RecursionVerificationError::shape(metadata.error())));
  }

  RecursiveRun run;
  run.zk_params = l0.zk_params;
  run.found_idx = l0.program_inputs.tile.found_idx;
  run.trace_height = l0.l0.trace_height;
  run.schedules = std::move(l0.program_inputs.schedules);
  run.h_a_chunk = l0.h_a_chunk;
  run.h_b_chunk = l0.h_b_chunk;
  run.public_inputs = l0.l0.public_inputs;
  run.certificate = std::move(recursion->certificate);
  run.verifier_key_digest = recursion->verifier_context.verifier_key_digest;
  run.verifier_context = std::move(recursion->verifier_context);
  run.verifier_context.metadata = *metadata;
  run.durations = recursion->durations;

  RecursionContext& c = run.context;
  c.l1_output = std::move(recursion->l1_output);
  c.final_metadata = std::move(*metadata);
  c.program = std::move(composite.program);
  c.l0_proof = std::move(composite.proof);
  c.public_inputs = l0.l0.public_inputs;
  for (std::size_t i = 0; i < c.verifier_key_digest.size(); ++i)
    c.verifier_key_digest[i] = run.verifier_key_digest[i].canonical();
  c.zk_params = l0.zk_params;
  return run;
}

std::expected<RecursiveRun, ZkProveError> prove_ticket(
    const WorkPart& work, const aipow::PublicProofParams& context, const aipow::MatmulParams& params,
    std::span<const std::int8_t> a, std::span<const std::int8_t> b, platform::ProverProfile profile) {
  auto l0 = prove_ticket_l0(work, context, params, a, b, profile);
  if (!l0) return std::unexpected(std::move(l0.error()));
  return prove_recursive_run(std::move(*l0), profile);
}

}  // namespace gq::bridge
