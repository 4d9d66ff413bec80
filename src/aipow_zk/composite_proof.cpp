/*
 * Proves and verifies a batch that holds exactly one composite AIR instance. Both sides build the
 * AIR from a program matrix, the fold mode and the profile: the prover cuts the program out of its
 * own trace, while the verifier is handed one and recomputes the common data from it. Their
 * configurations must come from equal FriChoice values. A badly shaped program is an invariant
 * failure while proving or setting up, but a returned error while verifying.
 */
#include "aipow_zk/composite_proof.h"

#include <bit>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "aipow_zk/composite_multiplicities.h"
#include "fri/configurations.h"
#include "platform/check_format.h"
#include "platform/log.h"
#include "stark/batch_stark_common.h"
#include "stark/prover.h"
#include "stark/verifier.h"

namespace gq::aipow_zk {

namespace {

// Takes the matrix by value, so a caller that still needs its program passes a copy; `what` only
// prefixes the failure text.
std::shared_ptr<const ProgramMatrix> validated_program(ProgramMatrix program, const char* what) {
  if (const auto shape = check_program_shape(program); !shape)
    platform::invariant_failed("{}: {}", what, render(shape.error()));
  return std::make_shared<const ProgramMatrix>(std::move(program));
}

}  // namespace

FriChoice composite_fri_choice(std::uint64_t trace_height) {
  const fri::FriSettings settings = fri::l0_fri_settings(trace_height);
  // Of the proof-of-work settings only the commit bits are kept; composite_stark_config puts that
  // one number into both proof-of-work fields.
  return {static_cast<std::uint32_t>(settings.log_blowup),
          static_cast<std::uint32_t>(settings.commit_pow_bits),
          static_cast<std::uint32_t>(settings.num_queries)};
}

CompositeStarkConfig composite_stark_config(const FriChoice& choice) {
  // The 0 and 1 are logarithms: a final polynomial of 2^0 = 1 coefficient and folding by 2^1 = 2.
  const fri::FriSettings settings{choice.log_blowup, 0, 1, choice.num_queries, choice.pow_bits,
                                  choice.pow_bits};
  return {fri::L0Challenger{}, fri::make_pcs<fri::L0Mmcs>(settings, fri::l0_cap_height)};
}

CompositeProof prove_composite(const CompositeStarkConfig& config,
                               field::RowMajorMatrix<field::Goldilocks> trace,
                               const CompositePublicInputs& public_inputs, bool fold_mode,
                               platform::ProverProfile profile) {
  GQ_SPAN(Info, "aipow_zk::composite_proof", "prove composite");
  // Has to precede proving, because the lookup buses balance only once the counts are in the
  // trace.
  fill_lookup_multiplicities(trace, profile);
  // Copied out before prove_batch, which overwrites the trace with its coefficients.
  ProgramMatrix program = extract_program_columns(trace);
  const CompositeFullAir air(validated_program(program, "canonical program shape validated"), fold_mode,
                             profile);
  // The trace is handed over: the prover keeps it as its one form (values, then coefficients)
  // and never holds its extension.
  std::vector<stark::ProverInstance<CompositeFullAir>> instances;
  // The instance keeps raw pointers to `air` and `trace`, so both must stay alive and in place
  // until prove_batch returns.
  instances.push_back({&air, &trace, public_inputs.to_public_values(), &trace});
  const std::span<const stark::ProverInstance<CompositeFullAir>> view(instances);
  CompositeCommon common = stark::common_data_from_instances(config, view);
  CompositeBatchProof proof = stark::prove_batch(config, view, common);
  // Must stay after prove_batch, which receives this data through `common`.
  common.preprocessed_prover_data.reset();
  return {std::move(proof), std::move(program), std::move(common)};
}

std::expected<void, CompositeProofError> verify_composite_proof(
    const CompositeStarkConfig& config, const ProgramMatrix& program, const CompositeBatchProof& proof,
    const CompositePublicInputs& public_inputs, bool fold_mode, platform::ProverProfile profile) {
  // Checked before composite_common_setup, where the same bad shape would be an invariant failure
  // instead of an error the caller can handle.
  if (const auto shape = check_program_shape(program); !shape)
    return std::unexpected(CompositeProofError{CompositeProofError::InvalidProgram{shape.error()}});
  const CompositeFullAir air(std::make_shared<const ProgramMatrix>(program), fold_mode, profile);
  // The program's commitment is derived from the caller's program, not taken from the prover.
  const CompositeCommon common = composite_common_setup(config, program, fold_mode, profile);
  const std::vector<std::vector<field::Goldilocks>> public_values = {public_inputs.to_public_values()};
  const auto verified = stark::verify_batch(config, std::span<const CompositeFullAir>(&air, 1), proof,
                                            std::span(public_values), common);
  if (!verified)
    return std::unexpected(CompositeProofError{CompositeProofError::Stark{error_message(verified.error())}});
  return {};
}

CompositeCommon composite_common_setup(const CompositeStarkConfig& config, const ProgramMatrix& program,
                                       bool fold_mode, platform::ProverProfile profile) {
  const CompositeFullAir air(validated_program(program, "canonical program shape already validated"),
                             fold_mode, profile);
  // Trailing zeros equal log2 only for a power of two, which validated_program has just ensured:
  // 8192 rows give 13.
  const std::size_t degree_bits = static_cast<std::size_t>(std::countr_zero(program.height()));
  return stark::build_common_data(config, std::span<const CompositeFullAir>(&air, 1),
                                  std::span<const std::size_t>(&degree_bits, 1));
}

}  // namespace gq::aipow_zk
