/*
 * Turns a ticket's statement into a finished recursive run. prove_ticket builds the statement,
 * then runs two tasks side by side: one proves L0, the other prepares the L1 circuit from the
 * trace height and program columns alone. prove_recursive_run uses that preparation only if it
 * matches the real proof, runs the recursion layers, and moves the results into the run. A
 * preparation that failed or does not fit costs time but never the run, because the recursion can
 * build everything itself.
 */
#include "bridge/recursive_run.h"

#include <algorithm>
#include <utility>

#include "bridge/l0_proof_shape.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "proof_codec/proof_metadata_codec.h"
#include "recursion_driver/circuit_shape.h"
#include "recursion_driver/proof_template.h"

namespace gq::bridge {

using bridge_error::ZkProveError;

using recursion_driver::CompactRecursionResult;

namespace {

// The division drops the remainder, so with a stripe_max of 64, k = 2048 and noise_rank = 32 give
// 64 and fold, while k = 2080 gives 65 and does not. Preparation and recursion both take the mode
// from here, so they agree for equal parameters.
bool recursion_fold_mode(const aipow::ZkParams& zk_params) {
  GQ_CHECK(zk_params.noise_rank != 0, "attempt to divide by zero");
  return zk_params.k / zk_params.noise_rank <= aipow_zk::stripe_max;
}

}  // namespace

std::expected<CompactRecursionResult, ZkProveError> prove_recursion_layers(
    const aipow::ZkParams& zk_params, const L0Record& l0, platform::ProverProfile profile,
    const recursion_driver::CompactBatchPrep* prep, std::optional<recursion_driver::L1Circuit> l1_circuit) {
  const bool fold_mode = recursion_fold_mode(zk_params);
  // A program without columns counts as height 0, so height() is not asked of an empty matrix.
  const std::uint64_t height = l0.program.width() == 0 ? 0 : l0.program.height();
  const recursion_driver::L0FriChoice choice = aipow_zk::composite_fri_choice(height);
  const recursion_driver::L0ProofContext context{l0.program, l0.proof, l0.common, l0.public_inputs};
  auto result = recursion_driver::prove_compact_batch_recursion(choice, context, prep, fold_mode, profile,
                                                              std::move(l1_circuit));
  // Only a mismatch of a supplied preparation leads here. The L1 circuit was moved into the first
  // call, so the second passes neither it nor the preparation and the driver builds its own.
  if (!result && prep != nullptr && result.error().prep_mismatch.has_value())
    result = recursion_driver::prove_compact_batch_recursion(choice, context, nullptr, fold_mode, profile);
  if (!result) return std::unexpected(ZkProveError::from_recursion_error(std::move(result.error().error)));
  return std::move(*result);
}

std::optional<RecursionSetUp> prepare_recursion(const aipow::ZkParams& zk_params, std::uint64_t trace_height,
                                                aipow_zk::ProgramMatrix program, platform::ProverProfile profile) {
  GQ_SPAN(Info, "qn_recursion::driver", "prepare recursion");
  // The shape is checked first because the steps below build on the program; its height must also
  // be the one the FRI choice is made from.
  if (aipow_zk::check_program_shape(program).has_value() == false || program.height() != trace_height)
    return std::nullopt;
  const bool fold_mode = recursion_fold_mode(zk_params);
  const recursion_driver::L0FriChoice choice = aipow_zk::composite_fri_choice(trace_height);
  aipow_zk::CompositeCommon common =
      aipow_zk::composite_common_setup(aipow_zk::composite_stark_config(choice), program, fold_mode, profile);
  // The prover's preprocessed data is dropped before the template and the circuit are built, so
  // the steps below work from `common` without it.
  common.preprocessed_prover_data.reset();
  // The handle gets its own copy of the program, since `program` itself is still read below and is
  // moved into the result at the end.
  const aipow_zk::CompositeFullAir air =
      aipow_zk::program_matrix_handle(aipow_zk::ProgramMatrix(program), fold_mode, profile);
  aipow_zk::CompositeBatchProof shape = l0_proof_template(trace_height, air, common);
  // The circuit reads no public input: any value stands in for the proof's.
  const aipow_zk::CompositePublicInputs public_inputs{};
  const recursion_driver::L0ProofContext context{program, shape, &common, public_inputs};
  auto circuit = recursion_driver::build_l1_circuit(choice, context, common, fold_mode, profile);
  if (!circuit) return std::nullopt;
  auto l1 = recursion_driver::build_compact_l1_prep(circuit->circuit,
                                                    recursion_driver::circuit_shape(circuit->circuit));
  if (!l1) return std::nullopt;
  // The moves come last: the circuit was built from `program` and `shape`, and the L1 preparation
  // from the circuit.
  return RecursionSetUp{std::move(program), std::move(shape), std::move(*circuit),
                        recursion_driver::CompactBatchPrep{
                            nullptr, std::make_shared<const recursion_driver::L1Prep>(std::move(*l1))}};
}

// Equal values alone would not do: six values can be 2 x 3 or 3 x 2. Equal width together with an
// equal number of values also fixes the height.
bool setup_fits(const RecursionSetUp& setup, const aipow_zk::CompositeProof& proof) {
  // The set-up was built on a template: it serves only a proof of exactly its program and shape.
  return setup.program.width() == proof.program.width() &&
         std::ranges::equal(setup.program.values(), proof.program.values()) &&
         setup.proof_shape == recursion_driver::proof_shape(proof.proof);
}

std::expected<RecursiveRun, ZkProveError> prove_recursive_run(L0Run l0, platform::ProverProfile profile,
                                                              RecursionSetUp* setup) {
  aipow_zk::CompositeProof& composite = l0.l0.composite;
  // The record borrows from `composite`, so the program and proof may be moved out only after the
  // recursion has returned.
  const L0Record record{composite.program, composite.proof, &composite.common, l0.l0.public_inputs};
  const bool fits = setup != nullptr && setup_fits(*setup, composite);
  if (setup != nullptr && !fits)
    GQ_EVENT(Warn, "qn_recursion::driver", "recursion set-up built for another proof shape: built again");
  // The fitting set-up gives up its circuit here and cannot serve a second run; its preparation is
  // only lent by pointer.
  auto recursion = fits ? prove_recursion_layers(l0.zk_params, record, profile, &setup->prep,
                                                 std::move(setup->l1_circuit))
                        : prove_recursion_layers(l0.zk_params, record, profile);
  if (!recursion) return std::unexpected(std::move(recursion.error()));
  // The run keeps the metadata as it comes back from its encoding, not as the driver produced it.
  // A failed round trip is reported as a shape error of the recursion.
  auto metadata = proof_codec::roundtrip_proof_metadata(recursion->verifier_context.metadata);
  if (!metadata) {
    return std::unexpected(ZkProveError::from_recursion_error(
        recursion::RecursionVerificationError::shape(error_message(metadata.error()))));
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
  // The digest has to be read before the next line moves the whole verifier context away.
  run.verifier_key_digest = recursion->verifier_context.verifier_key_digest;
  run.verifier_context = std::move(recursion->verifier_context);
  // This is a copy, because the same metadata is moved into the recursion context below. Both
  // places then hold the round-tripped value.
  run.verifier_context.metadata = *metadata;
  run.durations = recursion->durations;

  RecursionContext& c = run.context;
  c.l1_output = std::move(recursion->l1_output);
  c.final_metadata = std::move(*metadata);
  // From here on `record` refers to moved-from objects and must not be read again.
  c.program = std::move(composite.program);
  c.l0_proof = std::move(composite.proof);
  c.public_inputs = l0.l0.public_inputs;
  // Each limb is stored in its canonical form, so equal digests have equal limbs here.
  for (std::size_t i = 0; i < c.verifier_key_digest.size(); ++i)
    c.verifier_key_digest[i] = run.verifier_key_digest[i].canonical();
  c.zk_params = l0.zk_params;
  return run;
}

std::expected<RecursiveRun, ZkProveError> prove_ticket(
    const WorkPart& work, const aipow::PublicProofParams& context, const aipow::MatmulParams& params,
    std::span<const std::int8_t> a, std::span<const std::int8_t> b, platform::ProverProfile profile) {
  auto statement = build_l0_statement(work, context, params, a, b, profile);
  if (!statement) return std::unexpected(std::move(statement.error()));
  // The recursion's set-up needs only the shape of the L0 proof, known from the trace: it is built
  // beside the proof, on the same pool, instead of after it.
  const aipow::ZkParams zk_params = statement->run.zk_params;
  // Height, parameters and program columns are taken out before the join, because the first task
  // moves the statement away while the second is running.
  const std::uint64_t height = statement->run.l0.trace_height;
  aipow_zk::ProgramMatrix program = aipow_zk::extract_program_columns(statement->trace);
  std::optional<std::expected<L0Run, ZkProveError>> l0;
  std::optional<RecursionSetUp> setup;
  // Each task writes only its own result, and both results are read only after the join.
  platform::join([&] { l0 = prove_l0_statement(std::move(*statement), work, params, profile); },
                 [&] { setup = prepare_recursion(zk_params, height, std::move(program), profile); });
  // An L0 failure decides the outcome, whatever became of the set-up. A missing set-up is no error
  // and is passed on as null.
  if (!*l0) return std::unexpected(std::move(l0->error()));
  return prove_recursive_run(std::move(**l0), profile, setup ? &*setup : nullptr);
}

}  // namespace gq::bridge
