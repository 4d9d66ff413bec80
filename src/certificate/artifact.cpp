// The artifact root, the dense artifact entry and the statement checks, each in its fixed order.
#include "certificate/artifact.h"

#include "aipow/envelope.h"
#include "aipow/glisk_header.h"
#include "aipow/mining_config.h"
#include "aipow/strip_schedules.h"
#include "aipow_zk/chips/blake3_compression.h"
#include "noun/atom.h"
#include "noun/cue.h"

namespace gq::certificate {

using noun::CueLimits;
using noun::Noun;
using noun::NounSpace;
using noun::atom_as_u64;
using noun::atom_equals_text;
using noun::cell_head;
using noun::cell_tail;
using noun::cue_with_limits;

namespace {

using E = CertificateError;

using namespace certificate_failures;

}  // namespace

// Only the outer layers are opened. The certificate noun is handed back undecoded, so each caller
// chooses when to decode it and which nonce length to allow.
std::expected<ArtifactParts, CertificateError> read_artifact_root(Noun root, const NounSpace& space,
                                                                  std::uint64_t max_nonce_bytes,
                                                                  std::uint64_t max_atom_bytes) {
  // Both cells must be confirmed before anything below takes a head or tail of them.
  if (!root.is_cell() || !cell_tail(root, space).is_cell()) return fail(E::Shape{"ai-pow artifact"});
  const Noun tag = cell_head(root, space);
  // A tag that is a cell or does not fit 64 bits is reported as out of range before its text is
  // compared. A nine-character tag thus gives IntegerOutOfRange, while a short wrong one gives the
  // Shape error below.
  if (tag.is_cell() || !atom_as_u64(tag, space)) return fail(E::IntegerOutOfRange{"ai-pow artifact tag"});
  if (!atom_equals_text(tag, space, artifact_tag)) return fail(E::Shape{"expected %ai-pow artifact"});
  const Noun body = cell_tail(root, space);
  auto nonce = decode_nonce_octs(cell_head(body, space), space, max_nonce_bytes, max_atom_bytes);
  if (!nonce) return std::unexpected(nonce.error());
  return ArtifactParts{std::move(*nonce), cell_tail(body, space)};
}

// The certificate is decoded before the nonce is parsed, the reverse of decode_dense_artifact.
// When both are malformed the two functions report different errors, so the order is part of the
// behaviour.
std::expected<DenseArtifact, CertificateError> decode_artifact_noun(Noun root, const NounSpace& space,
                                                                   const CueLimits& limits) {
  auto parts = read_artifact_root(root, space, max_moe_nonce_bytes, limits.max_atom_bytes);
  if (!parts) return std::unexpected(parts.error());
  auto fields = decode_certificate(parts->certificate, space, limits.max_atom_bytes);
  if (!fields) return std::unexpected(fields.error());
  auto nonce = parse_dense_nonce(parts->nonce);
  if (!nonce) return std::unexpected(nonce.error());
  return DenseArtifact{std::move(*nonce), std::move(*fields)};
}

std::expected<std::pair<CertificateFields, ProofNode>, CertificateError> decode_certificate_with_proof(
    Noun certificate, const NounSpace& space, const CueLimits& limits) {
  auto fields = decode_certificate(certificate, space, limits.max_atom_bytes);
  if (!fields) return std::unexpected(fields.error());
  // This has to follow a successful decode_certificate on the same noun, because the result is
  // dereferenced without a test of its own.
  const auto elements = decode_certificate_tuple(certificate, space, "ai-pow-certificate");
  // The budget starts fresh from the limits and is spent by this one proof; from_noun reports an
  // error if the element cannot be read.
  ProofNodeBudget budget{limits};
  auto proof = ProofNode::from_noun((*elements)[6], space, budget);
  if (!proof) return std::unexpected(proof.error());
  return std::pair{std::move(*fields), std::move(*proof)};
}

// Example: with tile 16, n 64, row offset 32 and column offset 48, the index is 2 * 4 + 3 = 11. If
// n were 70 the result would be the same, since 70 / 16 is also 4.
std::optional<std::uint32_t> attempt_tile_index(const aipow::PublicProofParams& params, std::uint32_t tile) {
  const auto rows = params.config.row_pattern.index_count();
  const auto cols = params.config.col_pattern.index_count();
  // The zero test comes first because the lines below divide by tile. Both patterns must have
  // exactly this many indices, so a 16 by 8 selection has no index.
  if (tile == 0 || !rows || !cols || *rows != tile || *cols != tile) return std::nullopt;
  if (params.row_offset % tile != 0 || params.col_offset % tile != 0 || params.n < tile) return std::nullopt;
  std::uint32_t product = 0, index = 0;
  // The arithmetic is 32-bit and checked: 65,536 tile rows times 65,536 tiles per row would wrap
  // to 0, and gives nullopt instead of a false index.
  if (__builtin_mul_overflow(params.row_offset / tile, params.n / tile, &product) ||
      __builtin_add_overflow(product, params.col_offset / tile, &index))
    return std::nullopt;
  return index;
}

std::expected<void, CertificateError> check_recursive_envelope(const aipow::MatmulParams& params) {
  // The parameters are validated before the division, which relies on noise_rank being nonzero.
  // For example, k 4,096 with rank 8 gives 512 stripes and passes, while k 8,192 with rank 8 gives
  // 1,024 and is refused.
  if (!aipow::validate_zk_params(aipow::to_zk_params(params)) ||
      params.k / params.noise_rank > aipow::glisk_stripe_max)
    return unsupported_shape();
  return {};
}

// Every value comes from the re-derived attempt and none from the certificate, which is what makes
// the later comparison meaningful. The jackpot message is taken as it is; the hashes are converted
// from bytes to the chaining-value form the public inputs use.
aipow_zk::CompositePublicInputs expected_public_inputs(const aipow::StatementCheck& expected) {
  aipow_zk::CompositePublicInputs out;
  out.jackpot = expected.ticket.jackpot_msg;
  out.hash_a = aipow_zk::chips::blake3_cv_from_bytes(expected.context.hash_a);
  out.hash_b = aipow_zk::chips::blake3_cv_from_bytes(expected.context.hash_b);
  out.job_key = aipow_zk::chips::blake3_cv_from_bytes(expected.context.job_key);
  out.commitment_hash = aipow_zk::chips::blake3_cv_from_bytes(expected.context.commitment_hash);
  out.hash_jackpot = aipow_zk::chips::blake3_cv_from_bytes(expected.ticket.jackpot_hash);
  return out;
}

// The expected attempt must already have been derived from the same statement; this function does
// not check that the two belong together. An undefined tile index counts as 0, so a certificate
// for such a statement must carry found index 0.
std::expected<void, CertificateError> check_certificate_statement(const CertificateFields& certificate,
                                                                  const aipow::MergePublicStatement& statement,
                                                                  const aipow::StatementCheck& expected,
                                                                  bool compare_jackpot) {
  // 1-3. The statement's header, a dense mining configuration, and its public params.
  auto header = aipow::GliskHeader::decode(statement.header_bytes);
  if (!header) return statement_error(header.error());
  const auto config_bytes = std::span<const std::uint8_t>(statement.params_bytes).first<aipow::MiningConfig::encoded_len>();
  // The expert count is read as a little-endian 16-bit value, so bytes 2 and 1 mean 2 + 256 = 258.
  // Any nonzero count ends in an error: the configuration is decoded only to report either its own
  // decoding error or its expert counts.
  if (const unsigned experts = config_bytes[20] | config_bytes[21] << 8; experts != 0) {
    auto config = aipow::MiningConfig::decode(config_bytes);
    if (!config) return statement_error(config.error());
    return statement_error(aipow::AiPowError::of(aipow::AiPowErrorKind::UnsupportedMoeConfig, config->num_experts(),
                                                 config->top_k()));
  }
  // The params are decoded together with the header from step 1, so that step cannot move below
  // this one.
  auto params = aipow::PublicProofParams::decode(*header, statement.params_bytes);
  if (!params) return statement_error(params.error());

  // 4. The certificate's parameters are the statement's.
  const aipow::ZkParams& zk = certificate.zk_params;
  if (zk.m != params->m) return mismatch("params.m");
  if (zk.k != params->config.common_dim) return mismatch("params.k");
  if (zk.n != params->n) return mismatch("params.n");
  if (zk.noise_rank != params->config.rank) return mismatch("params.noise-rank");
  // There is no statement value to compare with here: the field must simply be zero.
  if (zk.difficulty_bits != 0) return mismatch("params.difficulty-bits");

  // 5-6. The tile is the row pattern's size, inside the recursive envelope.
  const auto tile = params->config.row_pattern.index_count();
  if (!tile) return statement_error(tile.error());
  // A different tile is reported as an unsupported shape, not as a mismatch like the parameters
  // above.
  if (zk.tile != *tile) return unsupported_shape();
  // The shape is built from the statement's own values, with the last two members fixed at 1 and
  // 0. The same object serves the envelope check and the trace height estimate, so both judge one
  // shape.
  const aipow::MatmulParams matmul{params->m, params->config.common_dim, params->n, params->config.rank, *tile, 1, 0};
  if (auto envelope = check_recursive_envelope(matmul); !envelope) return envelope;

  // 7. The expected attempt's rows and columns are valid strip schedules of these parameters.
  auto schedules = aipow::validate_strip_schedules_owned(zk, expected.ticket.rows, expected.ticket.cols);
  // The schedules are kept because step 9 needs them to estimate the trace.
  if (!schedules) return unsupported_shape();

  // 8. The found index, 0 where the tile index is undefined.
  if (certificate.found_idx != attempt_tile_index(*params, *tile).value_or(0)) return mismatch("found-idx");

  // 9. The trace height of this shape.
  const auto shape = aipow::estimate_composite_shape(matmul, *schedules);
  // The height is recomputed from the shape instead of being taken from the certificate. Later
  // code builds the program from certificate.trace_height, so this comparison is what ties that
  // value to the statement.
  if (!shape) return unsupported_shape();
  const auto height = aipow::trace_height_for(shape->total());
  if (!height) return unsupported_shape();
  if (certificate.trace_height != *height) return mismatch("trace-height");

  // 10-11. Commitments and public inputs.
  if (certificate.commitments.h_a_chunk != expected.context.hash_a) return mismatch("commitments.h-a-chunk");
  if (certificate.commitments.h_b_chunk != expected.context.hash_b) return mismatch("commitments.h-b-chunk");
  return check_public_inputs(certificate.public_inputs, expected_public_inputs(expected), compare_jackpot);
}

// The parsed statement and aux record are encoded back to bytes, because the aipow verifier takes
// the encoded form. An encoding failure is returned before the matrices are used.
std::expected<VerifiedStatement, CertificateError> check_ticket_statement(const DenseArtifact& artifact,
                                                                         const TrustedBlockState& trusted) {
  const NonceStatement& statement = artifact.nonce.statement;
  auto bytes = encode_nonce_statement(statement.statement, statement.aux);
  if (!bytes) return std::unexpected(bytes.error());
  auto verified = aipow::verify_merge_statement_with_inclusion(
      trusted.candidate_block_commitment, *bytes, trusted.a, trusted.b, trusted.quorvanta_target,
      trusted.pattern_index_limit, artifact.nonce.inclusion());
  if (!verified) return statement_error(verified.error());
  // The jackpot words can be compared here since the attempt was recomputed from the matrices.
  // This must run before the move below, as it reads verified->check.
  if (auto checked = check_certificate_statement(artifact.fields, statement.statement, verified->check, true);
      !checked)
    return std::unexpected(checked.error());
  return std::move(*verified);
}

// The nonce is parsed first, so a malformed nonce is refused without decoding the certificate's
// fields.
std::expected<std::pair<DenseArtifact, Noun>, CertificateError> decode_dense_artifact(Noun root,
                                                                                    const NounSpace& space,
                                                                                    const CueLimits& limits) {
  auto parts = read_artifact_root(root, space, max_dense_nonce_bytes, limits.max_atom_bytes);
  if (!parts) return std::unexpected(parts.error());
  auto nonce = parse_dense_nonce(parts->nonce);
  if (!nonce) return std::unexpected(nonce.error());
  auto fields = decode_certificate(parts->certificate, space, limits.max_atom_bytes);
  if (!fields) return std::unexpected(fields.error());
  return std::pair{DenseArtifact{std::move(*nonce), std::move(*fields)}, parts->certificate};
}

// Success means the statement matches the trusted state, not that the proof holds; the certificate
// noun is dropped here. verify_artifact goes on to check the proof.
std::expected<VerifiedStatement, CertificateError> verify_dense_artifact(std::span<const std::uint8_t> jammed,
                                                                        const CueLimits& limits,
                                                                        const TrustedBlockState& trusted) {
  auto slab = cue_with_limits(jammed, limits);
  if (!slab) return std::unexpected(cue_refused(slab.error()));
  auto artifact = decode_dense_artifact(slab->root(), NounSpace{}, limits);
  if (!artifact) return std::unexpected(artifact.error());
  return check_ticket_statement(artifact->first, trusted);
}

}  // namespace gq::certificate
