/*
 * Loads a request and derives from it the context for proving, refusing it where its parts
 * disagree. read_request takes the bytes through parsing to the field rules;
 * validate_request_context applies those rules again, then decodes the header, config and aux
 * bytes and cross-checks them. Later stages build on earlier ones: the config patterns give the
 * tile size and strip schedules, and these lead to the trace height. The first failure ends the
 * work, so a returned context has passed each step.
 */
#include "cli/request_context.h"

#include <fmt/format.h>

#include "aipow/envelope.h"
#include "aipow/strip_schedules.h"
#include "bridge_error/zk_prove_error.h"
#include "cli/dispatch.h"
#include "cli/failures.h"
#include "cli/merge_targets.h"
#include "cli/request_validation.h"
#include "platform/files.h"
#include "platform/hex.h"

namespace gq::cli {
namespace {

std::expected<std::vector<std::uint8_t>, platform::Error> decode_hex(std::string_view text) {
  auto bytes = platform::hex_decode(text);
  if (!bytes) return fail(bytes.error());
  return std::move(*bytes);
}

}  // namespace

std::expected<ProveRequest, platform::Error> read_request(const std::string& path) {
  // Never trust the file's reported size: read one byte past the limit at most.
  auto bytes = platform::read_file_limited(path, max_request_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  // A result of 65,537 bytes means the input goes past the limit; exactly 65,536 bytes are still
  // accepted.
  if (bytes->size() > max_request_bytes) return fail("request too large");
  auto request = parse_prove_request(*bytes);
  if (!request) return request;
  if (auto v = validate_prove_request(*request); !v) return std::unexpected(v.error());
  return request;
}

// The field rules run first so that a request built without read_request meets them too. The code
// below relies on them, for example on non-zero dimensions and an empty merkle branch.
std::expected<RequestContext, platform::Error> validate_request_context(const ProveRequest& r) {
  if (auto v = validate_prove_request(r); !v) return std::unexpected(v.error());
  RequestContext ctx;

  auto header_bytes = decode_hex(r.header_hex);
  if (!header_bytes) return std::unexpected(header_bytes.error());
  auto header = aipow::GliskHeader::decode(*header_bytes);
  if (!header) return fail(header.error());
  ctx.header = *header;

  auto config_bytes = decode_hex(r.config_hex);
  if (!config_bytes) return std::unexpected(config_bytes.error());
  auto config = aipow::MiningConfig::decode(*config_bytes);
  if (!config) return fail(config.error());
  ctx.config = *config;
  if (ctx.config.num_experts() != 0) return fail("only dense AIP1 is supported");
  // The request repeats two values of the config. They must agree, because the parameters below
  // take k and rank from the request while the work target check takes them from the config.
  if (ctx.config.common_dim != r.k || ctx.config.rank != r.rank) return fail("config dimension drift");

  auto tile = ctx.config.row_pattern.index_count();
  if (!tile) return fail(tile.error());
  // The values are positional: k comes before n here, unlike the order m, n, k in the request.
  ctx.matmul_params = aipow::MatmulParams{r.m, r.k, r.n, r.rank, *tile, 1, 0};
  if (auto v = aipow::check_dense_prover_params(ctx.config, ctx.matmul_params, pattern_limit); !v)
    return fail(v.error());

  auto aux_bytes = decode_hex(r.merge.aux_bytes);
  if (!aux_bytes) return std::unexpected(aux_bytes.error());
  auto aux = aipow::QuorvantaAux::decode(*aux_bytes);
  if (!aux) return fail(aux.error());
  ctx.aux = std::move(*aux);

  auto block_commitment = parse_hex32(r.merge.quor_block_commitment);
  if (!block_commitment) return std::unexpected(block_commitment.error());
  // The request names the block commitment in its own field as well as inside the aux bytes; both
  // must be the same 32 bytes.
  if (*block_commitment != ctx.aux.block_commitment) return fail("QUOR commitment mismatch");

  auto aux_commitment = ctx.aux.commitment();
  if (!aux_commitment) return fail(aux_commitment.error());
  auto advertised = parse_hex32(r.merge.aux_commitment);
  if (!advertised) return std::unexpected(advertised.error());
  // The commitment is recomputed from the decoded aux data, so the advertised value is only
  // compared and never used as a source.
  if (*advertised != *aux_commitment) return fail("aux bytes do not bind advertised commitment");

  auto coinbase = decode_hex(r.merge.aux_inclusion.coinbase_tx);
  if (!coinbase) return std::unexpected(coinbase.error());
  ctx.inclusion.coinbase_tx = std::move(*coinbase);
  // The branch in ctx.inclusion keeps its default, as validation has already refused a request
  // that carries one. This step ties the header, the coinbase and the recomputed commitment
  // together.
  if (auto v = aipow::verify_aux_inclusion(ctx.header, *aux_commitment, ctx.inclusion); !v) return fail(v.error());

  // Validation made the same call for its error alone; here the resulting target is kept.
  auto target = check_target_domain(r.merge);
  if (!target) return std::unexpected(target.error());
  ctx.quorvanta_target = *target;

  auto cols = ctx.config.col_pattern.index_count();
  if (!cols) return fail(cols.error());
  if (auto v = check_aux_work_target(r.merge, *tile, *cols, ctx.config.common_dim, ctx.config.rank); !v)
    return std::unexpected(v.error());

  const aipow::ZkParams zk = aipow::to_zk_params(ctx.matmul_params);
  // The offsets shift the config's row and column patterns to the chosen tile. Both index lists
  // are then moved into the schedules and must not be used afterwards.
  auto a_rows = ctx.config.row_pattern.indices_with_offset(r.a_offset, pattern_limit);
  if (!a_rows) return fail(a_rows.error());
  auto b_cols = ctx.config.col_pattern.indices_with_offset(r.b_offset, pattern_limit);
  if (!b_cols) return fail(b_cols.error());
  auto schedules = validate_strip_schedules_owned(zk, std::move(*a_rows), std::move(*b_cols));
  if (!schedules) return std::unexpected(platform::Error(schedules.error()));

  auto shape = aipow::estimate_composite_shape(ctx.matmul_params, *schedules);
  if (!shape) return fail(bridge_error::ZkProveError::zk_params_invalid(shape.error()));
  auto height = aipow::trace_height_for(shape->total());
  if (!height) return std::unexpected(platform::Error(height.error()));
  ctx.trace_height = *height;
  return ctx;
}

std::string preflight_report(const ProveRequest& r, const RequestContext& ctx) {
  // Widening m before the addition keeps m + n from wrapping at 32 bits. For a validated request
  // the product is at most 2^33; m = n = 4096 and k = 1024 give 8,388,608.
  const std::uint64_t matrix_bytes = (std::uint64_t{r.m} + r.n) * r.k;
  // Doubled braces print as single ones. The revision is inserted without escaping, so its text
  // must not need any.
  return fmt::format(R"({{"matrix_bytes":{},"prover_revision":"{}","trace_height":{}}})", matrix_bytes,
                     prover_revision_text, ctx.trace_height);
}

}  // namespace gq::cli
