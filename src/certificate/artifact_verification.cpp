// The artifact verified with its proof, in the fixed order of its checks.
#include "certificate/artifact_verification.h"

#include "aipow/strip_schedules.h"
#include "aipow_zk/canonical_program.h"
#include "aipow_zk/composite_proof.h"
#include "noun/cue.h"
#include "recursion/errors.h"
#include "recursion_driver/statement_digest.h"

namespace gq::certificate {

using noun::CueLimits;
using noun::NounSpace;
using noun::cue_with_limits;

namespace {

using E = CertificateError;

using namespace certificate_failures;

// Both sides are compared in canonical form, because one Goldilocks element can have two 64-bit
// representations. The modulus is 2^64 - 2^32 + 1, so a raw limb equal to it stands for 0.
bool same_limbs(std::span<const field::Goldilocks, 5> digest, const DigestLimbs& limbs) {
  for (std::size_t i = 0; i < limbs.size(); ++i)
    if (digest[i].as_canonical_u64() != field::Goldilocks(limbs[i]).as_canonical_u64()) return false;
  return true;
}

// Gives a field digest the limb form that same_limbs takes as its second argument, so two field
// digests can be compared.
DigestLimbs limbs_of(std::span<const field::Goldilocks, 5> digest) {
  DigestLimbs out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = digest[i].as_canonical_u64();
  return out;
}

}  // namespace

// Rebuilds the canonical program for the certificate's parameters and returns its commitment. No
// proof is checked here: the result has to be passed to verify_certificate_proof, which ties the
// proof to this program.
std::expected<std::vector<field::Goldilocks>, CertificateError> verify_zk_certificate(
    const CertificateFields& certificate, const aipow::StatementCheck& expected, platform::ProverProfile profile) {
  const aipow::ZkParams& zk = certificate.zk_params;
  auto schedules = aipow::validate_strip_schedules_owned(zk, expected.ticket.rows, expected.ticket.cols);
  if (!schedules) return fail(E::GliskMergeUnsupportedTileShape{});
  // The program does not depend on where the tile sits, but a tile wider than n has no place.
  if (zk.n < zk.tile) return fail(E::GliskMergeUnsupportedTileShape{});
  // The keys come from the re-derived attempt, so the program cannot be steered by values the
  // certificate supplies for them.
  const aipow_zk::ProgramKeys keys{expected.context.job_key, expected.context.commitment_hash,
                                   expected.context.b_noise_key};
  auto program = aipow_zk::canonical_program(zk, *schedules, keys, certificate.trace_height, profile);
  if (!program)
    return fail(E::RecursiveCertificate{"canonical L0 program: " + error_message(program.error())});
  // The FRI choice and the program above must use the same trace height, and both the same
  // profile, or the commitment would describe a different setup.
  return recursion_driver::l0_program_commitment(aipow_zk::composite_fri_choice(certificate.trace_height),
                                                 *program, profile);
}

// Three digests must agree: the caller's, the context's and the one inside the certificate. The
// context is tested first, so a wrong context is reported before the proof node is converted.
std::expected<proof_codec::CompactCertificate, CertificateError> trusted_compact_certificate(
    const ProofNode& proof, const recursion_driver::VerifierContext& context,
    const DigestLimbs& trusted_digest, const CueLimits& limits) {
  if (!same_limbs(context.verifier_key_digest, trusted_digest))
    return fail(E::CompactVerifierKeyDigestMismatch{"verifier-context"});
  auto compact = compact_certificate_from_proof_node(proof, limits);
  if (!compact) return compact;
  // The context's digest already equals the trusted one at this point, so matching it is enough.
  // The label "certificate" tells this failure from the "verifier-context" one.
  if (!same_limbs(compact->verifier_key_digest, limbs_of(context.verifier_key_digest)))
    return fail(E::CompactVerifierKeyDigestMismatch{"certificate"});
  return compact;
}

// The public inputs are passed on as the certificate states them. A caller must first have matched
// them to the expected attempt, as verify_artifact does through check_ticket_statement; otherwise
// the proof would be checked against unbound claims.
std::expected<void, CertificateError> verify_certificate_proof(
    const CertificateFields& certificate, const ProofNode& proof,
    const recursion_driver::VerifierContext& context, const DigestLimbs& trusted_digest,
    const CueLimits& limits, std::span<const field::Goldilocks> program_commitment) {
  auto compact = trusted_compact_certificate(proof, context, trusted_digest, limits);
  if (!compact) return std::unexpected(compact.error());
  auto verified = recursion_driver::verify_compact_batch_certificate(context, std::move(*compact),
                                                                   certificate.public_inputs, program_commitment);
  if (!verified) return fail(E::RecursiveCertificate{recursion::error_message(verified.error())});
  return {};
}

// The statement is checked before the proof element is decoded, so an artifact with the wrong
// statement is refused without that work. The slab stays alive for the whole function because the
// certificate noun is read again after the first decoding.
std::expected<VerifiedStatement, CertificateError> verify_artifact(
    std::span<const std::uint8_t> jammed, const CueLimits& limits, const TrustedBlockState& trusted,
    const recursion_driver::VerifierContext& context, const DigestLimbs& trusted_digest) {
  auto slab = cue_with_limits(jammed, limits);
  if (!slab) return std::unexpected(cue_refused(slab.error()));
  const NounSpace space;
  auto artifact = decode_dense_artifact(slab->root(), space, limits);
  if (!artifact) return std::unexpected(artifact.error());
  auto verified = check_ticket_statement(artifact->first, trusted);
  if (!verified) return verified;
  // The fields are decoded a second time from the same noun that passed the statement check, so
  // the two copies agree.
  auto with_proof = decode_certificate_with_proof(artifact->second, space, limits);
  if (!with_proof) return std::unexpected(with_proof.error());
  // The profile comes from the context, so the commitment is computed under the same profile the
  // verifier holds.
  auto commitment = verify_zk_certificate(with_proof->first, verified->check, context.profile);
  if (!commitment) return std::unexpected(commitment.error());
  if (auto proved = verify_certificate_proof(with_proof->first, with_proof->second, context, trusted_digest, limits,
                                             *commitment);
      !proved)
    return std::unexpected(proved.error());
  return verified;
}

// The digest is parsed first, so a malformed one is reported before the artifact bytes are looked
// at.
std::expected<VerifiedStatement, CertificateError> verify_artifact_with_digest(
    std::span<const std::uint8_t> jammed, const CueLimits& limits, const TrustedBlockState& trusted,
    const recursion_driver::VerifierContext& context, std::span<const std::uint8_t> digest) {
  auto limbs = parse_verifier_key_digest(digest);
  if (!limbs) return std::unexpected(limbs.error());
  return verify_artifact(jammed, limits, trusted, context, *limbs);
}

}  // namespace gq::certificate
