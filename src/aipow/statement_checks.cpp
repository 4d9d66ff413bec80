/*
 * Verifies published statements in order of cost: decoding and cheap comparisons, then envelope
 * and targets, then routing or matrices. The dense path with matrices recomputes the ticket and
 * compares its hash with the claimed one; the byte-level and merge forms decode their input and
 * end in that same path. The matrix-free paths recompute only what the statement determines and
 * copy its hashes into the result as claims. Each step returns the first error it meets, so the
 * order of the checks also decides which error a caller sees.
 */
#include "aipow/statement_checks.h"

#include <tuple>

#include "aipow/detail/bytes.h"
#include "aipow/envelope.h"
#include "aipow/merge_public_statement.h"
#include "aipow/targets.h"

namespace gq::aipow {
namespace {

using K = AiPowErrorKind;

// Returning std::unexpected lets the same call serve functions with different result types. Fields
// that are not given are reported as zero.
std::unexpected<AiPowError> refused(K kind, std::uint64_t f0 = 0, std::uint64_t f1 = 0,
                                    std::uint64_t f2 = 0) {
  return std::unexpected(AiPowError::of(kind, f0, f1, f2));
}

// Envelope, Glisk target, scaled Quorvanta target, and the statement's jackpot hash against it.
std::expected<StatementCheck, AiPowError> target_part(const PublicProofParams& p, const Bytes32& q) {
  if (auto r = check_public_params_envelope(p); !r) return std::unexpected(r.error());
  StatementCheck out;
  auto glisk = nbits_work_target(p);
  if (!glisk) return std::unexpected(glisk.error());
  auto scaled = scaled_quorvanta_target(p.config, q);
  if (!scaled) return std::unexpected(scaled.error());
  // This tests the hash the statement claims, not a recomputed one. verify_public_proof later
  // requires the two to be equal, while the matrix-free callers hand the claim on in their result.
  if (!meets_target(p.jackpot_hash, *scaled)) return refused(K::QuorvantaTargetNotMet);
  // The ticket and context stay at their defaults here; the callers fill them in.
  out.glisk_target = *glisk;
  out.quorvanta_target = q;
  out.scaled_quorvanta_target = *scaled;
  return out;
}

// The key depends only on the encoded header and config, so it can be derived without the
// matrices.
std::expected<Bytes32, AiPowError> job_key_of_params(const PublicProofParams& p) {
  auto config = p.config.encode();
  if (!config) return std::unexpected(config.error());
  return job_key_of(p.header.encode(), *config);
}

// The returned span points into storage, which must outlive it and stay unchanged while it is in
// use. Each word takes four little-endian bytes, so 258 becomes 02 01 00 00.
std::span<const std::uint8_t> as_bytes(std::span<const std::uint32_t> words, std::vector<std::uint8_t>& storage) {
  storage.clear();
  for (const std::uint32_t w : words) detail::put_u32(storage, w);
  return storage;
}

}  // namespace

std::expected<void, AiPowError> check_moe_routing(const PublicProofParams& p, const MoePublicData& moe,
                                                  std::span<const std::uint32_t> routing, const Bytes32& job_key,
                                                  std::uint64_t limit) {
  const std::uint64_t t = p.m, e = p.config.num_experts(), k = p.config.top_k();
  if (e == 0) return refused(K::MoePublicMissingConfig);
  // With e already known to be nonzero, this makes back() valid below, and the next check makes
  // expert_idx a valid subscript.
  if (moe.expert_offsets.size() != e) return refused(K::MoeExpertCountMismatch, e, moe.expert_offsets.size());
  if (moe.expert_idx >= e) return refused(K::MoeExpertIdxOutOfRange, moe.expert_idx, e);
  const std::uint64_t entries = t * k;
  // The cap comes before the loops, so it bounds the work that the routing data can cause.
  if (entries > max_moe_routing_entries)
    return refused(K::MoeRoutingEntriesExceedMax, entries, max_moe_routing_entries);
  if (routing.size() != entries) return refused(K::MoeRoutingDataLenMismatch, entries, routing.size());
  for (std::size_t i = 0; i < routing.size(); ++i)
    if (routing[i] >= t) return refused(K::MoeRoutingTokenOutOfRange, i, routing[i], t);
  // Non-decreasing offsets whose last value equals the entry count split the routing into slices
  // that cover it exactly. With 4 tokens and top_k 2, offsets 3, 5, 8 give the slices 0 to 2, 3 to
  // 4 and 5 to 7. The subtraction and indexing below rely on this.
  for (std::size_t j = 1; j < moe.expert_offsets.size(); ++j)
    if (moe.expert_offsets[j] < moe.expert_offsets[j - 1]) return refused(K::MoeOffsetsInconsistent);
  if (moe.expert_offsets.back() != entries) return refused(K::MoeOffsetsInconsistent);
  // A zero top_k can get this far, because it makes zero entries and so matches empty routing
  // data.
  if (k == 0) return refused(K::MoeTopKZero, e);
  if (k >= e) return refused(K::MoeTopKNotLessThanExperts, k, e);
  std::uint64_t start = 0;
  for (std::size_t j = 0; j < moe.expert_offsets.size(); ++j) {
    const std::uint64_t end = moe.expert_offsets[j];
    // A longer slice could not be strictly increasing with tokens below t, so this test mainly
    // gives that case a more precise error.
    if (end - start > t) return refused(K::MoeExpertSpanExceedsTokens, j, end - start, t);
    // Starts one past the slice's first entry, so tokens are never compared across two experts.
    // Empty and one-entry slices pass.
    for (std::uint64_t i = start + 1; i < end; ++i)
      if (routing[i] <= routing[i - 1]) return refused(K::MoeRoutingNotStrictlyIncreasing);
    start = end;
  }
  std::vector<std::uint8_t> storage;
  // Ties the routing data to the root in the statement; the job key makes that root specific to
  // this header and config.
  if (commit_matrix(as_bytes(routing, storage), job_key) != moe.routing_root)
    return refused(K::MoeRoutingRootMismatch);

  auto positions = p.row_indices(limit);
  if (!positions) return std::unexpected(positions.error());
  if (positions->size() != moe.outer_indices.size())
    return refused(K::MoeOuterIndicesLenMismatch, positions->size(), moe.outer_indices.size());
  // Checked separately from the match below, so an unsorted or repeated list gets its own error.
  for (std::size_t i = 1; i < moe.outer_indices.size(); ++i)
    if (moe.outer_indices[i] <= moe.outer_indices[i - 1]) return refused(K::MoeOuterIndicesNotSortedUnique);
  // Offsets store only slice ends, so the start is the previous expert's end, or 0 for the first
  // expert. With offsets 3, 5, 8, expert 1 owns entries 3 and 4, and position 1 reads entry 4.
  const std::uint64_t slice_start = moe.expert_idx == 0 ? 0 : moe.expert_offsets[moe.expert_idx - 1];
  const std::uint64_t slice_end = moe.expert_offsets[moe.expert_idx];
  for (std::size_t i = 0; i < positions->size(); ++i) {
    const std::uint64_t at = slice_start + (*positions)[i];
    // Slice ends are 32-bit, so such a value would fail the next test as well; this one only
    // selects a different error.
    if (at > 0xffffffffu) return refused(K::PatternPeriodTooLarge);
    // Keeps the read inside this expert's slice. Without it, a position past the end would pick up
    // the next expert's token or run off the routing data.
    if (at >= slice_end) return refused(K::MoeOuterIndexOutsideExpert, moe.expert_idx, at);
    if (routing[at] != moe.outer_indices[i]) return refused(K::MoeOuterIndicesMismatch);
  }
  return {};
}

std::expected<StatementCheck, AiPowError> verify_public_proof(const PublicProofParams& p, std::span<const std::int8_t> a,
                                                              std::span<const std::int8_t> b, const Bytes32& q,
                                                              std::uint64_t limit) {
  if (p.config.num_experts() != 0)
    return refused(K::UnsupportedMoeConfig, p.config.num_experts(), p.config.top_k());
  // A failing envelope or target ends the call here, before the costly scan and recomputation.
  auto out = target_part(p, q);
  if (!out) return out;
  // The config's common_dim is the shared dimension, so A must hold m * common_dim entries and B n
  // * common_dim.
  if (auto r = check_matrix_inputs(a, b, p.m, p.n, p.config.common_dim); !r)
    return std::unexpected(r.error());
  auto config = p.config.encode();
  if (!config) return std::unexpected(config.error());
  // Derived from the matrices themselves, and only after their lengths and entry ranges have
  // passed.
  out->context = derive_work_context(p.header.encode(), *config, a, b, p.m, p.n);
  auto ticket = recompute_pattern_ticket_prechecked(p, a, b, out->context, limit);
  if (!ticket) return std::unexpected(ticket.error());
  // Equality carries the earlier target result over to the recomputed hash, since the claimed hash
  // has already met the scaled target.
  if (ticket->jackpot_hash != p.jackpot_hash) return refused(K::JackpotHashMismatch);
  out->ticket = std::move(*ticket);
  return out;
}

std::expected<StatementCheck, AiPowError> verify_public_proof_bytes(std::span<const std::uint8_t> header_bytes,
                                                                    std::span<const std::uint8_t> params_bytes,
                                                                    std::span<const std::int8_t> a,
                                                                    std::span<const std::int8_t> b, const Bytes32& q,
                                                                    std::uint64_t limit) {
  // The header is decoded first because the decoded params carry it, and the target and job key
  // are computed from it.
  auto header = GliskHeader::decode(header_bytes);
  if (!header) return std::unexpected(header.error());
  auto params = PublicProofParams::decode_dense(*header, params_bytes);
  if (!params) return std::unexpected(params.error());
  return verify_public_proof(*params, a, b, q, limit);
}

std::expected<MergeStatementCheck, AiPowError> verify_merge_statement(
    const Bytes32& candidate, std::span<const std::uint8_t> header_bytes, std::span<const std::uint8_t> params_bytes,
    std::span<const std::int8_t> a, std::span<const std::int8_t> b, const Bytes32& q, std::uint64_t limit,
    QuorvantaAux aux, const Bytes32& expected_aux_commitment) {
  // The aux checks need no matrix, so a record for another candidate block is refused before any
  // proof work.
  if (aux.block_commitment != candidate) return refused(K::QuorvantaAuxBlockCommitmentMismatch);
  auto commitment = aux.commitment();
  if (!commitment) return std::unexpected(commitment.error());
  // The commitment is recomputed from the aux fields, which ties the candidate checked above to
  // the value the caller expects.
  if (*commitment != expected_aux_commitment) return refused(K::QuorvantaAuxCommitmentMismatch);
  auto check = verify_public_proof_bytes(header_bytes, params_bytes, a, b, q, limit);
  if (!check) return std::unexpected(check.error());
  // The aux record was taken by value and is moved into the result only after its commitment has
  // been computed.
  return MergeStatementCheck{std::move(*check), std::move(aux), *commitment};
}

std::expected<MergeStatementCheck, AiPowError> verify_merge_statement_bytes(const Bytes32& candidate,
                                                                            std::span<const std::uint8_t> statement,
                                                                            std::span<const std::int8_t> a,
                                                                            std::span<const std::int8_t> b,
                                                                            const Bytes32& q, std::uint64_t limit) {
  // Splits the statement into header, params, aux bytes and the expected commitment. The header
  // and params stay as bytes, to be decoded by verify_public_proof_bytes.
  auto s = MergePublicStatement::decode(statement);
  if (!s) return std::unexpected(s.error());
  auto aux = QuorvantaAux::decode(s->aux_bytes);
  if (!aux) return std::unexpected(aux.error());
  return verify_merge_statement(candidate, s->header_bytes, s->params_bytes, a, b, q, limit, std::move(*aux),
                                s->expected_aux_commitment);
}

std::expected<MergeStatementCheck, AiPowError> verify_merge_statement_with_inclusion(
    const Bytes32& candidate, std::span<const std::uint8_t> statement, std::span<const std::int8_t> a,
    std::span<const std::int8_t> b, const Bytes32& q, std::uint64_t limit, const AuxInclusion& inclusion) {
  auto s = MergePublicStatement::decode(statement);
  if (!s) return std::unexpected(s.error());
  // Decoded here for the inclusion check and again from the same bytes during the proof check, so
  // both concern the same header.
  auto header = GliskHeader::decode(s->header_bytes);
  if (!header) return std::unexpected(header.error());
  // Inclusion is checked for the expected commitment, and verify_merge_statement then requires the
  // aux record to hash to that same value. Together they link the record to the header. A failure
  // here is reported before any aux decoding error.
  if (auto r = verify_aux_inclusion(*header, s->expected_aux_commitment, inclusion); !r)
    return std::unexpected(r.error());
  auto aux = QuorvantaAux::decode(s->aux_bytes);
  if (!aux) return std::unexpected(aux.error());
  return verify_merge_statement(candidate, s->header_bytes, s->params_bytes, a, b, q, limit, std::move(*aux),
                                s->expected_aux_commitment);
}

std::expected<StatementCheck, AiPowError> verify_dense_public_statement(const PublicProofParams& p, const Bytes32& q,
                                                                        std::uint64_t limit) {
  if (p.config.num_experts() != 0)
    return refused(K::UnsupportedMoeConfig, p.config.num_experts(), p.config.top_k());
  auto out = target_part(p, q);
  if (!out) return out;
  auto job_key = job_key_of_params(p);
  if (!job_key) return std::unexpected(job_key.error());
  out->context.job_key = *job_key;
  // Without the matrices these are the statement's own hashes, and the commitment tree below is
  // built from them.
  out->context.hash_a = p.hash_a;
  out->context.hash_b = p.hash_b;
  // The pair is unpacked in order: the commitment hash first, then the noise key for B.
  std::tie(out->context.commitment_hash, out->context.b_noise_key) =
      dense_commitment_root(*job_key, p.hash_a, p.hash_b, p.m, p.n);
  auto rows = p.row_indices(limit);
  if (!rows) return std::unexpected(rows.error());
  auto cols = p.column_indices(limit);
  if (!cols) return std::unexpected(cols.error());
  // Only the indices and the claimed hash are filled in; the rest of the ticket keeps its defaults
  // because nothing is multiplied here.
  out->ticket.rows = std::move(*rows);
  out->ticket.cols = std::move(*cols);
  out->ticket.jackpot_hash = p.jackpot_hash;
  return out;
}

std::expected<std::vector<std::uint32_t>, AiPowError> moe_expert_columns(const MiningConfig& config,
                                                                         std::uint16_t num_experts, std::uint32_t n_e,
                                                                         std::uint16_t expert_idx,
                                                                         std::uint32_t col_offset, std::uint64_t limit) {
  if (num_experts == 0) return refused(K::MoePublicMissingConfig);
  if (expert_idx >= num_experts) return refused(K::MoeExpertIdxOutOfRange, expert_idx, num_experts);
  auto local = config.col_pattern.indices_with_offset(col_offset, limit);
  if (!local) return std::unexpected(local.error());
  // Must run on local columns, before the base is added. With n_e = 100 and expert 2, local column
  // 7 becomes 207, but local column 100 would become 300, the first column of expert 3.
  for (const std::uint32_t c : *local)
    if (c >= n_e) return refused(K::MoeColumnOutsideExpert, c, n_e, expert_idx);
  const std::uint64_t base = std::uint64_t{expert_idx} * n_e;
  // The 64-bit product cannot overflow. This refuses an unrepresentable base even when the pattern
  // yields no columns, and the test in the loop covers the sum, so the cast loses nothing.
  if (base > 0xffffffffu) return refused(K::PublicParamEnvelope);
  for (auto& c : *local) {
    if (base + c > 0xffffffffu) return refused(K::PublicParamEnvelope);
    c = static_cast<std::uint32_t>(base + c);
  }
  return local;
}

std::expected<MoeStatementCheck, AiPowError> verify_moe_public_statement(const PublicProofParams& p,
                                                                         const MoePublicData& moe,
                                                                         std::span<const std::uint32_t> routing,
                                                                         const Bytes32& q, std::uint64_t limit) {
  const std::uint64_t e = p.config.num_experts(), top_k = p.config.top_k();
  if (e == 0) {
    // An envelope error takes precedence over the missing expert config.
    if (auto r = check_public_params_envelope(p); !r) return std::unexpected(r.error());
    return refused(K::MoePublicMissingConfig);
  }
  // This limit also makes the later cast of e to 16 bits lossless.
  if (e > 1024) return refused(K::MoeExpertsExceedMax, e);
  // check_moe_routing tests top_k too, but only after its routing loops; testing here refuses a
  // bad value before any target or hash is computed.
  if (top_k == 0) return refused(K::MoeTopKZero, e);
  if (top_k >= e) return refused(K::MoeTopKNotLessThanExperts, top_k, e);
  auto targets = target_part(p, q);
  if (!targets) return std::unexpected(targets.error());
  auto job_key = job_key_of_params(p);
  if (!job_key) return std::unexpected(job_key.error());
  // Must pass before the root and offsets enter the commitment tree below, so that the tree
  // describes routing data that matches the statement.
  if (auto r = check_moe_routing(p, moe, routing, *job_key, limit); !r) return std::unexpected(r.error());

  MoeStatementCheck out;
  std::vector<std::uint8_t> storage;
  // The tree takes in the routing root and the serialized offsets besides the matrix hashes.
  // Storage holds those offset bytes until the call returns.
  std::tie(out.commitment_hash, out.b_noise_key) =
      moe_commitment_root(*job_key, p.hash_a, p.hash_b, p.m, p.n, moe.routing_root, as_bytes(moe.expert_offsets, storage));
  // Here p.n counts the columns of one expert, so global column numbers can run up to e * p.n - 1.
  auto columns = moe_expert_columns(p.config, static_cast<std::uint16_t>(e), p.n, moe.expert_idx, p.col_offset, limit);
  if (!columns) return std::unexpected(columns.error());
  out.columns = std::move(*columns);
  // Built after the commitment root, because it repeats the commitment hash and noise key already
  // stored in the result.
  out.context = WorkContext{*job_key, p.hash_a, p.hash_b, out.commitment_hash, out.b_noise_key};
  // The claimed hash is passed on for a proof to bind; this function does not recompute it.
  out.jackpot_hash = p.jackpot_hash;
  out.glisk_target = targets->glisk_target;
  out.quorvanta_target = q;
  out.scaled_quorvanta_target = targets->scaled_quorvanta_target;
  return out;
}

}  // namespace gq::aipow
