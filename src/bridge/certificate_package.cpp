// Packaging: the ticket's and the run's values checked in their fixed order, then the artifact.
#include "bridge/certificate_package.h"

#include "aipow/envelope.h"
#include "aipow/statement_checks.h"
#include "aipow/strip_schedules.h"
#include "aipow/targets.h"
#include "certificate/artifact.h"
#include "certificate/certificate_noun.h"
#include "noun/atom.h"

namespace gq::bridge {

namespace {

using E = certificate::CertificateError;

using namespace certificate::certificate_failures;

// The ticket's aux copy as a record.
aipow::QuorvantaAux ticket_aux(const aipow::WinningTicket& t) {
  // Positional initialisation: the four values must stay in the member order of QuorvantaAux, or
  // the comparison with the decoded record breaks.
  return {t.aux_chain_id, t.aux_block_commitment, t.aux_value, t.aux_extra};
}

}  // namespace

// Each check returns at once, so the error names the first disagreement in this order. The order
// also carries the data: aux, rows, cols, schedules and trace_height are dereferenced only after
// their own step has succeeded, and nothing is written to a slab until the last call.
std::expected<noun::NounSlab, E> build_certificate(const aipow::WinningTicket& ticket,
                                                   const aipow::AuxInclusion& inclusion,
                                                   std::span<const std::int8_t> a, std::span<const std::int8_t> b,
                                                   std::uint64_t pattern_index_limit, const RecursiveRun& run) {
  const aipow::MiningAttempt& attempt = ticket.attempt;
  const aipow::PublicProofParams& params = attempt.proof_params;
  // Assembled from the encodings stored in the attempt, not from its decoded params, so the checks
  // below have two independent sides to compare.
  const aipow::MergePublicStatement statement{attempt.header_bytes, attempt.params_bytes, attempt.aux_commitment,
                                              attempt.aux_bytes};

  // 1-7. The ticket's statement is its own: target, aux record, header and public data encodings.
  if (auto met = aipow::check_quorvanta_target(params, ticket.quorvanta_target); !met)
    return statement_error(met.error());
  // Decoded from the statement's bytes and not taken from the ticket's copy, because this record
  // goes into the artifact; the ticket's copy is only compared with it further down.
  auto aux = aipow::QuorvantaAux::decode(statement.aux_bytes);
  if (!aux) return statement_error(aux.error());
  // Encoding the decoded header and params again ties them to the stored bytes. The later steps
  // read params while the artifact carries the bytes, so without this the checks could pass on
  // values the artifact does not hold.
  if (params.header.encode() != statement.header_bytes) return mismatch("ticket.statement.block-header");
  auto params_bytes = params.encode();
  if (!params_bytes) return statement_error(params_bytes.error());
  if (*params_bytes != statement.params_bytes) return mismatch("ticket.statement.public-data");
  if (statement.expected_aux_commitment != attempt.aux_commitment)
    return mismatch("ticket.statement.expected-aux-commitment");
  if (*aux != ticket_aux(ticket)) return mismatch("ticket.statement.aux");
  auto statement_bytes = statement.encode();
  if (!statement_bytes) return statement_error(statement_bytes.error());

  // 8-13. The attempt re-derived from the statement and the matrices is the ticket's.
  auto derived = aipow::verify_merge_statement_bytes(aux->block_commitment, *statement_bytes, a, b,
                                                     ticket.quorvanta_target, pattern_index_limit);
  // The call above is the only step that reads a and b. The comparisons that follow hold the
  // ticket's context, work ticket and targets against what it derived from those matrices.
  if (!derived) return statement_error(derived.error());
  if (derived->check.context != ticket.work_context) return mismatch("ticket.commitments");
  if (derived->check.ticket != ticket.work_ticket) return mismatch("ticket.work");
  if (derived->check.glisk_target != ticket.glisk_target) return mismatch("ticket.glisk-target");
  if (derived->check.quorvanta_target != ticket.quorvanta_target) return mismatch("ticket.quorvanta-target");
  if (derived->aux_commitment != attempt.aux_commitment) return mismatch("ticket.aux-commitment");

  // 14-17. The public params carry the ticket's commitments, jackpot hash and indices.
  if (params.hash_a != ticket.work_context.hash_a) return mismatch("ticket.public.hash-a");
  if (params.hash_b != ticket.work_context.hash_b) return mismatch("ticket.public.hash-b");
  if (params.jackpot_hash != ticket.work_ticket.jackpot_hash) return mismatch("ticket.public.hash-jackpot");
  // Both index lists are expanded from the public params under the caller's limit and must equal
  // the ticket's lists; the strip schedules below are built from them.
  auto rows = params.row_indices(pattern_index_limit);
  if (!rows) return statement_error(rows.error());
  auto cols = params.column_indices(pattern_index_limit);
  if (!cols) return statement_error(cols.error());
  if (*rows != ticket.work_ticket.rows || *cols != ticket.work_ticket.cols) return mismatch("ticket.pattern-indices");

  // 18-22. What the run must have proved: parameters, strips, found index, trace height.
  const auto tile = params.config.row_pattern.index_count();
  // The row pattern's index count serves as the tile size, both for the matmul parameters and for
  // the found index.
  if (!tile) return statement_error(tile.error());
  const aipow::MatmulParams matmul{params.m, params.config.common_dim, params.n, params.config.rank, *tile, 1, 0};
  if (auto envelope = certificate::check_recursive_envelope(matmul); !envelope)
    return std::unexpected(envelope.error());
  const aipow::ZkParams zk = aipow::to_zk_params(matmul);
  // Built from the indices just checked and not from the run, so that the run's own schedules can
  // be compared with them below.
  auto schedules = aipow::validate_strip_schedules_owned(zk, *rows, *cols);
  if (!schedules) return unsupported_shape();
  // An attempt without a tile index counts as index 0, and the run must then report 0 as well; any
  // other value fails the found-idx check.
  const std::uint32_t found_idx = certificate::attempt_tile_index(params, *tile).value_or(0);
  const auto shape = aipow::estimate_composite_shape(matmul, *schedules);
  if (!shape) return unsupported_shape();
  // The height follows from the estimated shape alone. A run that proved the same statement at
  // another height is refused below.
  const auto trace_height = aipow::trace_height_for(shape->total());
  if (!trace_height) return unsupported_shape();

  // 23-24. The run's statement is the ticket's, and the coinbase carries the aux commitment.
  const aipow::StatementCheck expected{ticket.work_ticket, ticket.work_context, {}, {}, {}};
  // The expected inputs are made from the ticket's work part, which by now equals the derived
  // attempt; the other members of that StatementCheck are left empty.
  if (auto same = certificate::check_public_inputs(run.public_inputs,
                                                   certificate::expected_public_inputs(expected), true);
      !same)
    return std::unexpected(same.error());
  // The inclusion is checked against the header decoded from the statement's bytes, the same bytes
  // the artifact carries.
  auto header = aipow::GliskHeader::decode(statement.header_bytes);
  if (!header) return statement_error(header.error());
  if (auto included = aipow::verify_aux_inclusion(*header, statement.expected_aux_commitment, inclusion); !included)
    return statement_error(included.error());

  // 25-29. The run proved exactly that.
  if (run.zk_params != zk) return mismatch("recursive-run.zk-params");
  // From here to the commitments, the run's values are compared with ones computed above from the
  // ticket, so a valid run of another job cannot be packaged under this ticket.
  if (run.found_idx != found_idx) return mismatch("recursive-run.found-idx");
  if (run.schedules.a_rows != schedules->a_rows || run.schedules.b_cols != schedules->b_cols)
    return mismatch("recursive-run.strip-schedule");
  if (run.trace_height != *trace_height) return mismatch("recursive-run.trace-height");
  if (run.h_a_chunk != ticket.work_context.hash_a || run.h_b_chunk != ticket.work_context.hash_b)
    return mismatch("recursive-run.commitments");

  // 30-31. The artifact.
  auto proof = certificate::compact_certificate_to_proof_node(run.certificate);
  if (!proof) return std::unexpected(proof.error());
  // aux is moved out here and must not be read afterwards. The run's index and height can be
  // passed on as they are, since both were found equal to the recomputed ones.
  return certificate::build_artifact_noun(
      certificate::NonceStatement{statement, std::move(*aux)}, inclusion, zk, run.found_idx, run.trace_height,
      {ticket.work_context.hash_a, ticket.work_context.hash_b}, run.public_inputs, *proof);
}

std::expected<noun::NounSlab, E> wrap_pow_command(const noun::NounSlab& artifact) {
  const noun::NounSpace space;
  // Only the success of the decoding matters; the decoded value is dropped, and the noun that gets
  // wrapped is the artifact as it was built.
  if (auto decoded = certificate::decode_artifact_noun(artifact.root(), space, self_check_limits); !decoded)
    return std::unexpected(decoded.error());
  noun::NounSlab command;
  const noun::Noun copy = command.copy_into(artifact.root(), space);
  command.set_root(
      noun::create_tuple(command, {noun::atom_from_text(command, "command"), noun::atom_from_text(command, "pow"), copy}));
  return command;
}

// The artifact's slab is a local that ends with this function, which is why wrap_pow_command
// copies the noun into the slab it returns.
std::expected<noun::NounSlab, E> package_certificate(const aipow::WinningTicket& ticket,
                                                     const aipow::AuxInclusion& inclusion,
                                                     std::span<const std::int8_t> a, std::span<const std::int8_t> b,
                                                     std::uint64_t pattern_index_limit, const RecursiveRun& run) {
  auto artifact = build_certificate(ticket, inclusion, a, b, pattern_index_limit, run);
  if (!artifact) return std::unexpected(artifact.error());
  return wrap_pow_command(*artifact);
}

}  // namespace gq::bridge
