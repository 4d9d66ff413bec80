// Consensus artifact verification: the dense and MoE paths in their fixed order.
#include "bridge/artifact_consensus.h"

#include <cstring>

#include "aipow/envelope.h"
#include "aipow/glisk_header.h"
#include "aipow/strip_schedules.h"
#include "aipow/targets.h"
#include "aipow_zk/chips/blake3_compression.h"
#include "certificate/artifact.h"
#include "certificate/artifact_verification.h"
#include "certificate/certificate_proof.h"
#include "noun/cue.h"

namespace gq::bridge {

namespace {

using E = certificate::CertificateError;
using K = aipow::AiPowErrorKind;

using namespace certificate::certificate_failures;

// Both nonce kinds carry a dense part, so the block binding can run on it without knowing the
// kind. The result refers into `artifact`, which must outlive it.
const certificate::DenseNonce& dense_part(const DecodedArtifact& artifact) {
  if (const auto* moe = std::get_if<certificate::MoeNonce>(&artifact.nonce)) return moe->dense;
  return std::get<certificate::DenseNonce>(artifact.nonce);
}

// Steps 1 to 4 of both paths: the header, the coinbase inclusion, the candidate block and the aux
// commitment. Returns the decoded header.
std::expected<aipow::GliskHeader, E> check_block_binding(const certificate::DenseNonce& nonce,
                                                         const aipow::Bytes32& candidate) {
  const aipow::MergePublicStatement& statement = nonce.statement.statement;
  const aipow::QuorvantaAux& aux = nonce.statement.aux;
  auto header = aipow::GliskHeader::decode(statement.header_bytes);
  if (!header) return statement_error(header.error());
  if (auto included = aipow::verify_aux_inclusion(*header, statement.expected_aux_commitment, nonce.inclusion());
      !included)
    return statement_error(included.error());
  if (aux.block_commitment != candidate) return statement_error(aipow::AiPowError::of(K::QuorvantaAuxBlockCommitmentMismatch));
  // Recomputed from all four aux fields, so a change to the chain id, value or extra data is
  // caught as well as one to the block commitment.
  auto commitment = aipow::quorvanta_aux_commitment(aux.chain_id, aux.block_commitment, aux.aux_value, aux.extra);
  if (!commitment) return statement_error(commitment.error());
  if (*commitment != statement.expected_aux_commitment)
    return statement_error(aipow::AiPowError::of(K::QuorvantaAuxCommitmentMismatch));
  return std::move(*header);
}

// Goes from the public statement to the certificate's claims and then to the proof, with later
// steps taking the values that earlier ones produced. `verified` feeds three of these calls, so it
// is moved into the verdict only at the end.
std::expected<ConsensusVerdict, E> verify_dense(
    const DecodedArtifact& artifact, const certificate::DenseNonce& nonce, const aipow::GliskHeader& header,
    const noun::CueLimits& limits, const aipow::Bytes32& target, std::uint64_t limit,
    const recursion_driver::VerifierContext& context, const certificate::DigestLimbs& digest) {
  const aipow::MergePublicStatement& statement = nonce.statement.statement;
  auto params = aipow::PublicProofParams::decode_dense(header, statement.params_bytes);
  if (!params) return statement_error(params.error());
  // The target and the pattern index limit come from the caller; neither is read from the
  // artifact.
  auto verified = aipow::verify_dense_public_statement(*params, target, limit);
  if (!verified) return statement_error(verified.error());
  if (auto checked = certificate::check_certificate_statement(artifact.fields, statement, *verified, false);
      !checked)
    return std::unexpected(checked.error());
  // The commitment returned here is an input of the proof check below, so the two calls cannot be
  // swapped.
  auto commitment = certificate::verify_zk_certificate(artifact.fields, *verified, context.profile);
  if (!commitment) return std::unexpected(commitment.error());
  if (auto proved = certificate::verify_certificate_proof(artifact.fields, artifact.proof, context, digest,
                                                          limits, *commitment);
      !proved)
    return std::unexpected(proved.error());
  return DenseVerdict{std::move(*verified)};
}

// Follows the same plan as the dense path, but builds a `MoeStatement` from the decoded parameters
// and the nonce's routing data, and derives the matmul parameters that the later checks share.
std::expected<ConsensusVerdict, E> verify_moe(const DecodedArtifact& artifact,
                                              const certificate::MoeNonce& nonce,
                                              const aipow::GliskHeader& header, const noun::CueLimits& limits,
                                              const aipow::Bytes32& target, std::uint64_t limit,
                                              const recursion_driver::VerifierContext& context,
                                              const certificate::DigestLimbs& digest) {
  auto params = aipow::PublicProofParams::decode(header, nonce.dense.statement.statement.params_bytes);
  if (!params) return statement_error(params.error());
  // The empty fourth member is the job key, which is not known until the public statement has been
  // verified.
  MoeStatement statement{*params,
                         {nonce.routing_offsets, nonce.outer_indices, nonce.routing_root, nonce.expert_idx},
                         nonce.routing_data,
                         {},
                         limit};
  auto verified = aipow::verify_moe_public_statement(*params, statement.moe, statement.routing_data, target, limit);
  if (!verified) return statement_error(verified.error());
  // Must be set before `statement` goes to the compact certificate check at the end; the two
  // parameter checks in between do not read it.
  statement.job_key = verified->context.job_key;
  // The certificate stores this hash in another form, so it is turned into bytes before being
  // compared with the hash from the public statement check. This ties the proof's public inputs to
  // the statement verified above.
  if (aipow_zk::chips::blake3_cv_to_bytes(artifact.fields.public_inputs.hash_jackpot) != verified->jackpot_hash)
    return statement_error(aipow::AiPowError::of(K::JackpotHashMismatch));
  // `matmul` still holds the tile claimed by the certificate at this point; the next check
  // compares that tile with the statement, so both must pass before `matmul` is used for the
  // proof.
  auto matmul = check_moe_zk_params(statement, artifact.fields.zk_params);
  if (!matmul) return std::unexpected(matmul.error());
  if (auto checked = check_moe_certificate_statement(artifact.fields, statement, *matmul); !checked)
    return std::unexpected(checked.error());

  auto compact = certificate::trusted_compact_certificate(artifact.proof, context, digest, limits);
  if (!compact) return std::unexpected(compact.error());
  // The compact certificate is moved in and must not be used afterwards. The public inputs passed
  // here are the ones whose jackpot hash was matched above.
  if (auto checked = verify_moe_compact_certificate(context, std::move(*compact), artifact.fields.public_inputs,
                                                    *matmul, statement);
      !checked)
    return fail(E::RecursiveCertificate{error_message(checked.error())});
  return MoeVerdict{std::move(*verified)};
}

}  // namespace

// Splits the root into nonce and certificate, picks the nonce parser from the leading bytes, then
// decodes the certificate. Nothing is checked here against a block or target; that is left to
// `consensus_verify_artifact`.
std::expected<DecodedArtifact, E> decode_artifact(noun::Noun root, const noun::NounSpace& space,
                                                  const noun::CueLimits& limits) {
  auto parts =
      certificate::read_artifact_root(root, space, certificate::max_moe_nonce_bytes, limits.max_atom_bytes);
  if (!parts) return std::unexpected(parts.error());
  DecodedArtifact out;
  // The size test comes first so that `memcmp` does not read past a short nonce; one of 3 bytes
  // goes to the dense parser. A nonce with this tag that fails to parse is refused and not retried
  // as dense.
  if (parts->nonce.size() >= 4 && std::memcmp(parts->nonce.data(), "AIM1", 4) == 0) {
    auto moe = certificate::parse_moe_nonce(parts->nonce);
    if (!moe) return std::unexpected(moe.error());
    out.nonce = std::move(*moe);
  } else {
    auto dense = certificate::parse_dense_nonce(parts->nonce);
    if (!dense) return std::unexpected(dense.error());
    out.nonce = std::move(*dense);
  }
  auto certificate = certificate::decode_certificate_with_proof(parts->certificate, space, limits);
  if (!certificate) return std::unexpected(certificate.error());
  out.fields = std::move(certificate->first);
  out.proof = std::move(certificate->second);
  return out;
}

std::expected<DecodedArtifact, E> cue_and_decode_artifact(std::span<const std::uint8_t> jammed,
                                                          const noun::CueLimits& limits) {
  auto slab = noun::cue_with_limits(jammed, limits);
  if (!slab) return std::unexpected(certificate::cue_refused(slab.error()));
  return decode_artifact(slab->root(), noun::NounSpace{}, limits);
}

// Compares the certificate's dimensions with the statement's and returns the matmul parameters
// built from them. The tile is copied from the certificate without a check, so a caller must
// follow with `check_moe_certificate_statement`.
std::expected<aipow::MatmulParams, E> check_moe_zk_params(const MoeStatement& statement,
                                                          const aipow::ZkParams& certificate) {
  const aipow::PublicProofParams& p = statement.params;
  const std::uint64_t experts = p.config.num_experts();
  // The certificate covers the columns of all experts together: with `p.n` = 1024 and 8 experts it
  // must state 8192. A count of zero leaves `p.n` as it is, and the statement check refuses it
  // later.
  const std::uint64_t n = experts != 0 ? std::uint64_t{p.n} * experts : p.n;
  // The product is formed in 64 bits so that an excess shows up here instead of wrapping: 1048576
  // columns times 4096 experts is 4294967296, one above the largest value let through. It also
  // makes the 32-bit cast below lossless.
  if (n > 0xffffffffu) return statement_error(aipow::AiPowError::of(K::PublicParamEnvelope));
  if (certificate.m != p.m || certificate.n != n || certificate.k != p.config.common_dim ||
      certificate.noise_rank != p.config.rank)
    return fail(E::Shape{"compact certificate zk_params disagree with the authenticated MoE statement dims"});
  if (certificate.difficulty_bits != 0)
    return statement_error(aipow::AiPowError::unsupported_recursive_params(
        "difficulty_bits must be 0; Quorvanta target is verifier-supplied"));
  return aipow::MatmulParams{p.m, p.config.common_dim, static_cast<std::uint32_t>(n), p.config.rank,
                             certificate.tile, 1, 0};
}

// Recomputes what the certificate claims from the statement and demands exact equality. `params`
// must be the result of `check_moe_zk_params` for the same certificate and statement.
std::expected<void, E> check_moe_certificate_statement(const certificate::CertificateFields& certificate,
                                                       const MoeStatement& statement,
                                                       const aipow::MatmulParams& params) {
  const aipow::PublicProofParams& p = statement.params;
  const auto tile = p.config.row_pattern.index_count();
  if (!tile) return statement_error(tile.error());
  // This also settles `params.tile`, which was copied from the certificate, before the envelope
  // check and the shape estimate use `params`.
  if (certificate.zk_params.tile != *tile) return unsupported_shape();
  if (certificate.found_idx != 0) return mismatch("found-idx");
  if (auto envelope = certificate::check_recursive_envelope(params); !envelope) return envelope;
  if (certificate.commitments.h_a_chunk != p.hash_a) return mismatch("commitments.h-a-chunk");
  if (certificate.commitments.h_b_chunk != p.hash_b) return mismatch("commitments.h-b-chunk");
  const std::uint16_t experts = p.config.num_experts();
  if (experts == 0) return statement_error(aipow::AiPowError::of(K::MoePublicMissingConfig));
  // Takes the per-expert `p.n`, not the product held in `params`, because it derives the columns
  // of the one expert named by the nonce.
  auto columns = aipow::moe_expert_columns(p.config, experts, p.n, statement.moe.expert_idx, p.col_offset,
                                           statement.pattern_index_limit);
  if (!columns) return statement_error(columns.error());
  auto schedules = aipow::validate_strip_schedules_owned(certificate.zk_params, statement.moe.outer_indices,
                                                         std::move(*columns));
  if (!schedules) return unsupported_shape();
  // The trace height is derived and not taken from the certificate: the strip schedules give a
  // shape, and its total gives the height. A claimed height that is larger is refused just like a
  // smaller one.
  const auto shape = aipow::estimate_composite_shape(params, *schedules);
  if (!shape) return unsupported_shape();
  const auto height = aipow::trace_height_for(shape->total());
  if (!height) return unsupported_shape();
  if (certificate.trace_height != *height) return mismatch("trace-height");
  return {};
}

// Runs the checks common to both nonce kinds, then branches on the kind. Failures come back as the
// error value of the first check that refuses.
std::expected<ConsensusVerdict, E> consensus_verify_artifact(const DecodedArtifact& artifact,
                                                             const noun::CueLimits& limits,
                                                             const aipow::Bytes32& candidate_block_commitment,
                                                             const aipow::Bytes32& quorvanta_target,
                                                             std::uint64_t pattern_index_limit,
                                                             const recursion_driver::VerifierContext& context,
                                                             std::span<const std::uint8_t> digest) {
  // Needs just one decoded field, so an oversized trace is turned away before any hashing or proof
  // work.
  if (artifact.fields.trace_height > aipow::consensus_max_trace_height)
    return fail(E::LimitExceeded{"ai-pow trace height above consensus cap"});
  auto limbs = certificate::parse_verifier_key_digest(digest);
  if (!limbs) return std::unexpected(limbs.error());
  const certificate::DenseNonce& nonce = dense_part(artifact);
  auto header = check_block_binding(nonce, candidate_block_commitment);
  if (!header) return std::unexpected(header.error());
  // The MoE path gets the whole nonce for its routing data, while the header passed to either path
  // is the one already bound to the candidate block.
  if (const auto* moe = std::get_if<certificate::MoeNonce>(&artifact.nonce))
    return verify_moe(artifact, *moe, *header, limits, quorvanta_target, pattern_index_limit, context, *limbs);
  return verify_dense(artifact, nonce, *header, limits, quorvanta_target, pattern_index_limit, context, *limbs);
}

// Entry point for jammed bytes. The same `limits` govern the cue, the decoding and the later proof
// check, so a caller who has already decoded an artifact should pass equal limits to
// `consensus_verify_artifact` to get the same result.
std::expected<ConsensusVerdict, E> verify_artifact_consensus(std::span<const std::uint8_t> jammed,
                                                             const noun::CueLimits& limits,
                                                             const aipow::Bytes32& candidate_block_commitment,
                                                             const aipow::Bytes32& quorvanta_target,
                                                             std::uint64_t pattern_index_limit,
                                                             const recursion_driver::VerifierContext& context,
                                                             std::span<const std::uint8_t> digest) {
  auto artifact = cue_and_decode_artifact(jammed, limits);
  if (!artifact) return std::unexpected(artifact.error());
  return consensus_verify_artifact(*artifact, limits, candidate_block_commitment, quorvanta_target,
                                   pattern_index_limit, context, digest);
}

}  // namespace gq::bridge
