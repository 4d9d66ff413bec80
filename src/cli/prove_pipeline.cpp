/*
 * Takes a checked attempt through proving, packaging, jamming and re-verification to the output
 * files. Each step feeds the next and the first error ends the run, so nothing reaches the output
 * directory until every check has passed. The bytes that are verified are the same jammed bytes
 * that are written. The consensus verifier is handed over as a callable, which lets the verdict
 * checks repeat it with altered inputs.
 */
#include "cli/prove_pipeline.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "bridge/artifact_consensus.h"
#include "bridge/certificate_package.h"
#include "bridge/ticket_checks.h"
#include "certificate/artifact.h"
#include "certificate/artifact_verification.h"
#include "certificate/certificate_proof.h"
#include "cli/dispatch.h"
#include "cli/failures.h"
#include "cli/pow_command.h"
#include "cli/prove_outputs.h"
#include "cli/prove_result.h"
#include "platform/files.h"
#include "platform/hex.h"
#include "recursion_driver/verifier_key_digest.h"

namespace gq::cli {

// The first call must succeed with a dense verdict and the expected jackpot hash. The optional
// calls after it must each fail, and each alters one input while the other two stay true, so an
// unexpected success points at the input that was ignored.
std::expected<void, platform::Error> check_consensus_verdicts(const ConsensusCheck& consensus,
                                                             const aipow::Bytes32& block_commitment,
                                                             const aipow::Bytes32& target,
                                                             std::span<const std::uint8_t> digest,
                                                             const aipow::Bytes32& jackpot_hash,
                                                             bool negative_checks) {
  const auto verdict = consensus(block_commitment, target, digest);
  if (!verdict) return std::unexpected(platform::Error::from(verdict.error()));
  const auto* dense = std::get_if<bridge::DenseVerdict>(&*verdict);
  if (dense == nullptr) return fail("dense artifact decoded as MoE");
  if (dense->statement.ticket.jackpot_hash != jackpot_hash)
    return fail("matrix-free consensus verifier returned a different jackpot");
  progress("matrix-free consensus verification passed");
  if (!negative_checks) return {};

  // Flipping one bit guarantees a different value whatever the byte was: 0x42 becomes 0x43.
  aipow::Bytes32 wrong_candidate = block_commitment;
  wrong_candidate[0] ^= 1;
  if (consensus(wrong_candidate, target, digest)) return fail("wrong QUOR commitment unexpectedly verified");
  if (consensus(block_commitment, aipow::Bytes32{}, digest)) return fail("unmet target unexpectedly verified");
  // The digest is a read-only view, so the altered one needs a copy. It must not be empty, as its
  // first byte is changed.
  std::vector<std::uint8_t> wrong_digest(digest.begin(), digest.end());
  wrong_digest[0] ^= 1;
  if (consensus(block_commitment, target, wrong_digest)) return fail("untrusted verifier setup unexpectedly verified");
  progress("negative checks passed: wrong candidate, zero target, wrong verifier setup");
  return {};
}

// Runs three verifiers over the same jammed bytes: one with the block state alone, one that adds
// the run's verifier context and digest, and last the consensus one, which is given no matrices.
// Any failure skips the rest.
std::expected<void, platform::Error> reverify_artifact(const CheckedAttempt& attempt, const bridge::RecursiveRun& run,
                                                       std::span<const std::uint8_t> jammed,
                                                       std::span<const std::uint8_t> digest, bool negative_checks) {
  const RequestContext& context = attempt.context;
  // Filled from the request's context and the attempt's matrices, not from the artifact, so the
  // artifact is held against values it did not supply.
  const certificate::TrustedBlockState trusted{context.aux.block_commitment, attempt.matrices.a(),
                                               attempt.matrices.b(), context.quorvanta_target, pattern_limit};
  if (auto v = certificate::verify_dense_artifact(jammed, verification_limits, trusted); !v)
    return std::unexpected(platform::Error::from(v.error()));
  if (auto v = certificate::verify_artifact_with_digest(jammed, verification_limits, trusted,
                                                        run.verifier_context, digest);
      !v)
    return std::unexpected(platform::Error::from(v.error()));

  // Candidate, target and digest are parameters because the negative checks vary them; the jam,
  // limits and verifier context stay fixed. The captures are references, so the callable must not
  // outlive this call.
  const ConsensusCheck consensus = [&](const aipow::Bytes32& candidate, const aipow::Bytes32& target,
                                       std::span<const std::uint8_t> trusted_digest) {
    return bridge::verify_artifact_consensus(jammed, verification_limits, candidate, target, pattern_limit,
                                             run.verifier_context, trusted_digest);
  };
  return check_consensus_verdicts(consensus, context.aux.block_commitment, context.quorvanta_target, digest,
                                  attempt.ticket.attempt.ticket.jackpot_hash, negative_checks);
}

// `start` is the caller's clock, so the times reported below also cover whatever ran between that
// instant and this call.
std::expected<void, platform::Error> prove_checked_attempt(const CheckedAttempt& attempt, const std::string& out_dir,
                                                           platform::ProverProfile profile, platform::Instant start) {
  const auto& a = attempt.matrices.a();
  const auto& b = attempt.matrices.b();
  // The same matrices a and b go to proving and to packaging, so both steps work from one set of
  // inputs.
  auto run = bridge::check_ticket_and_prove(attempt.ticket, attempt.context.matmul_params, a, b, profile);
  if (!run) return std::unexpected(platform::Error::from(run.error()));
  progress(fmt::format("recursive certificate complete in {:.3f}s", platform::elapsed_seconds(start)));

  auto command = bridge::package_certificate(attempt.ticket, attempt.context.inclusion, a, b, pattern_limit, *run);
  if (!command) return std::unexpected(glisk_merge_artifact_error(command.error()));
  auto jammed = jam_pow_command(*command);
  if (!jammed) return std::unexpected(jammed.error());

  const auto digest = recursion_driver::verifier_key_digest_bytes(run->verifier_key_digest);
  // The pinned digest is optional. When given, it must match this run's digest in length and in
  // every byte, and a mismatch stops before the re-verification is spent.
  if (const auto& pinned = attempt.request.merge.verifier_key_digest) {
    auto bytes = platform::hex_decode(*pinned);
    if (!bytes) return std::unexpected(platform::Error::from(bytes.error()));
    if (!std::ranges::equal(*bytes, digest)) return fail("pool verifier setup digest mismatch");
  }
  // Read here, once: any value, the empty one included, turns the negative checks on.
  const bool negative_checks = std::getenv("GLISK_AUX_NEGATIVE_TESTS") != nullptr;
  if (auto verified = reverify_artifact(attempt, *run, *jammed, digest, negative_checks); !verified) return verified;

  ProveResult result;
  result.prover_revision = prover_revision_text;
  result.job_id = attempt.request.job_id;
  result.jackpot_hash = attempt.request.jackpot_hash;
  result.verifier_key_digest = platform::hex_encode(digest);
  // Counts the bytes of the jam itself, not of its hex form.
  result.raw_jam_bytes = jammed->size();
  // Taken after re-verification and before the files are written, so it includes the first and
  // leaves out the second.
  result.elapsed_ms = platform::elapsed_millis(start);
  result.peak_rss_kib = platform::peak_rss_kib();
  // May be set without a condition because a failed re-verification has already returned above.
  result.locally_verified = true;
  // The result is checked against the request and the jam before any file is touched, so a
  // mismatch leaves earlier outputs in place.
  if (auto checked = check_prove_result(attempt.request, result, *jammed); !checked) return checked;

  OutputFiles files;
  return write_prove_outputs(out_dir, *jammed, result, files, stdout);
}

}  // namespace gq::cli
