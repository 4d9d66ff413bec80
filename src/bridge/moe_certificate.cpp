// The MoE compact certificate check, step by step in its fixed order.
#include "bridge/moe_certificate.h"

#include "aipow/envelope.h"
#include "aipow/strip_schedules.h"
#include "aipow/work_context.h"
#include "aipow_zk/canonical_program.h"
#include "aipow_zk/chips/blake3_compression.h"
#include "aipow_zk/composite_proof.h"
#include "recursion_driver/statement_digest.h"

namespace gq::bridge {

using bridge_error::ZkProveError;

namespace {

std::unexpected<ZkProveError> zk_statement_error(const aipow::AiPowError& e) {
  return std::unexpected(ZkProveError::merge_statement(e));
}

}  // namespace

// The certificate itself is touched only in the last step, where it is moved into the compact
// verifier. The steps before it recompute values from the statement, so a wrong statement is
// refused without any proof work.
std::expected<void, ZkProveError> verify_moe_compact_certificate(
    const recursion_driver::VerifierContext& context, proof_codec::CompactCertificate certificate,
    const aipow_zk::CompositePublicInputs& public_inputs, const aipow::MatmulParams& params,
    const MoeStatement& statement) {
  const aipow::PublicProofParams& p = statement.params;
  // 1-3. The parameters, the routing and the expert's columns.
  if (params.difficulty_bits != 0)
    return zk_statement_error(aipow::AiPowError::unsupported_recursive_params(
        "difficulty_bits must be 0; Quorvanta target is verifier-supplied"));
  if (auto routed = aipow::check_moe_routing(p, statement.moe, statement.routing_data, statement.job_key,
                                             statement.pattern_index_limit);
      !routed)
    return zk_statement_error(routed.error());
  // The columns are derived from the statement's config, expert index and column offset, so the
  // strips checked below do not depend on anything the certificate says.
  auto columns = aipow::moe_expert_columns(p.config, p.config.num_experts(), p.n, statement.moe.expert_idx,
                                           p.col_offset, statement.pattern_index_limit);
  if (!columns) return zk_statement_error(columns.error());

  // 4-5. The MoE commitment tree, and the public inputs against it.
  std::vector<std::uint8_t> offsets;
  // Each offset enters the commitment as four bytes, lowest first: 258 becomes 2, 1, 0, 0. Another
  // width or order would give another root.
  for (const std::uint32_t o : statement.moe.expert_offsets)
    for (unsigned b = 0; b < 4; ++b) offsets.push_back(static_cast<std::uint8_t>(o >> (8 * b)));
  // One call yields both values: the hash is compared with the public inputs, and the noise key
  // goes into the program's keys below.
  const auto [commitment_hash, b_noise_key] = aipow::moe_commitment_root(
      statement.job_key, p.hash_a, p.hash_b, p.m, p.n, statement.moe.routing_root, offsets);
  const auto bytes = [](const aipow_zk::Digest8& d) { return aipow_zk::chips::blake3_cv_to_bytes(d); };
  // The public inputs hold digests as words and the statement holds bytes, so the words are
  // converted before each of these four comparisons.
  if (bytes(public_inputs.commitment_hash) != commitment_hash)
    return std::unexpected(ZkProveError::public_input_mismatch("COMMITMENT_HASH"));
  if (bytes(public_inputs.hash_a) != p.hash_a)
    return std::unexpected(ZkProveError::public_input_mismatch("HASH_A"));
  if (bytes(public_inputs.hash_b) != p.hash_b)
    return std::unexpected(ZkProveError::public_input_mismatch("HASH_B"));
  if (bytes(public_inputs.job_key) != statement.job_key)
    return std::unexpected(ZkProveError::public_input_mismatch("JOB_KEY"));

  // 6-8. The program the prover would have built for these strips, at tile position (0, 0).
  const aipow::ZkParams zk{params.m, params.k, params.n, params.noise_rank, params.tile, 0};
  // The rows are the statement's outer indices and the columns are the expert's. The columns are
  // moved in, so they must not be read after this line.
  auto schedules = aipow::validate_strip_schedules_owned(zk, statement.moe.outer_indices, std::move(*columns));
  if (!schedules) return std::unexpected(ZkProveError::zk_params_invalid(schedules.error()));
  const auto shape = aipow::estimate_composite_shape(params, *schedules);
  if (!shape) return std::unexpected(ZkProveError::zk_params_invalid(shape.error()));
  // The height is worked out from the shape here; it selects both the program and the FRI choice
  // of its commitment.
  const auto height = aipow::trace_height_for(shape->total());
  if (!height) return std::unexpected(ZkProveError::zk_params_invalid(height.error()));
  // The keys are the statement's job key and the two recomputed values, so the program is bound to
  // this routing and these offsets.
  auto program = aipow_zk::canonical_program(zk, *schedules, {statement.job_key, commitment_hash, b_noise_key},
                                             *height, context.profile);
  if (!program) return std::unexpected(ZkProveError::zk_params_invalid(error_message(program.error())));

  // 9-11. Its commitment under the height's FRI choice, and the compact verifier.
  const auto commitment = recursion_driver::l0_program_commitment(aipow_zk::composite_fri_choice(*height),
                                                                  *program, context.profile);
  // The commitment passed here is that of the rebuilt program, which ties the certificate to it as
  // well as to the public inputs.
  auto verified = recursion_driver::verify_compact_batch_certificate(context, std::move(certificate),
                                                                     public_inputs, commitment);
  if (!verified) return std::unexpected(ZkProveError::from_recursion_error(std::move(verified.error())));
  return {};
}

}  // namespace gq::bridge
