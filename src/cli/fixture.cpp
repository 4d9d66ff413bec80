/*
 * Builds a synthetic prove request out of constants and later fills in a winning tile for it. The
 * request is assembled from the inside out: the aux commitment goes into the coinbase, the
 * coinbase hash into the header, and the encoded header and config into the request as hex.
 * Completion starts from the written file, swaps in other matrix seeds, and searches the replayed
 * matrices tile by tile. Both paths run the same context validation as they go, and completion
 * needs a file carrying the fixture's job id.
 */
#include "cli/fixture.h"

#include <algorithm>

#include "aipow/attempt.h"
#include "aipow/aux_inclusion.h"
#include "aipow/targets.h"
#include "cli/dispatch.h"
#include "cli/failures.h"
#include "cli/request_context.h"
#include "cli/request_validation.h"
#include "cli/winning_attempt.h"
#include "platform/files.h"
#include "platform/hex.h"

namespace gq::cli {
namespace {

// Shared by the placeholder and the completed seeds, which differ only in the first two arguments
// of format_matrix_seeds.
constexpr std::uint64_t fixture_hi_seed = 0xa5a5a5a5a5a5a5a5ull;

std::vector<std::uint8_t> ascii(std::string_view s) { return {s.begin(), s.end()}; }

// floor(0x03ffffff * 2^224 / divisor), long division over the 32 little-endian bytes from the
// most significant byte down.
aipow::Bytes32 fixture_target(std::uint64_t divisor) {
  aipow::Bytes32 value{};
  // Byte 28 begins at bit 224 (28 * 8), so these four bytes put 0x03ffffff there, lowest byte
  // first.
  value[28] = 0xff;
  value[29] = 0xff;
  value[30] = 0xff;
  value[31] = 0x03;
  aipow::Bytes32 quotient{};
  // The remainder stays below the 64-bit divisor, so shifting in a byte can need up to 72 bits.
  // For the same reason each quotient digit is below 256 and the cast loses nothing. With divisor
  // 2, byte 31 gives 3 / 2 = 1 remainder 1, then byte 30 gives 0x1ff / 2 = 0xff remainder 1. The
  // divisor must not be zero.
  unsigned __int128 remainder = 0;
  for (int i = 31; i >= 0; --i) {
    remainder = remainder << 8 | value[i];
    quotient[i] = static_cast<std::uint8_t>(remainder / divisor);
    remainder %= divisor;
  }
  return quotient;
}

}  // namespace

std::expected<ProveRequest, platform::Error> build_fixture_request() {
  aipow::QuorvantaAux aux;
  aux.chain_id = ascii("brovantel-offline-test");
  aux.block_commitment.fill(0x42);
  aux.aux_value = 1;
  aux.extra = ascii("lazy-certificate-fixture");
  auto commitment = aux.commitment();
  if (!commitment) return fail(commitment.error());
  auto aux_bytes = aux.encode();
  if (!aux_bytes) return fail(aux_bytes.error());

  // The coinbase carries the commitment and the merkle root is its hash, so a change to any
  // committed aux field also changes the header.
  const auto coinbase = aipow::minimal_aux_coinbase(*commitment);
  aipow::GliskHeader header;
  header.version = 1;
  header.prev_block_hash.fill(0x17);
  header.merkle_root = aipow::double_sha256(coinbase);
  // The header holds the root in the opposite byte order to the digest double_sha256 returns.
  std::reverse(header.merkle_root.begin(), header.merkle_root.end());
  header.time = 1'790'000'000;
  header.bits = 0x1d7fffff;

  aipow::MiningConfig config;
  auto rows = aipow::PeriodicPattern::from_indices(aipow::collect_index_range(0, 8));
  if (!rows) return fail(rows.error());
  auto cols = aipow::PeriodicPattern::from_indices(aipow::collect_index_range(0, 16));
  if (!cols) return fail(cols.error());
  config.row_pattern = *rows;
  config.col_pattern = *cols;
  config.common_dim = 8192;
  config.rank = 128;
  auto work = config.work_factor();
  if (!work) return fail(work.error());
  auto config_bytes = config.encode();
  if (!config_bytes) return fail(config_bytes.error());

  ProveRequest r;
  r.schema = 1;
  r.prover_revision = prover_revision_text;
  r.job_id = fixture_job_id;
  r.header_hex = platform::hex_encode(header.encode());
  r.config_hex = platform::hex_encode(*config_bytes);
  // These repeat the config's common_dim and rank and must change with them. With 8 x 16 tiles,
  // 128 rows and 256 columns give 16 * 16 = 256 positions to search.
  r.m = 128;
  r.n = 256;
  r.k = 8192;
  r.rank = 128;
  // Stands in until complete_fixture stores the winner's hash; 64 hex digits keep it the length of
  // a real 32-byte hash.
  r.jackpot_hash = std::string(64, '0');
  r.matrix_seeds = format_matrix_seeds(0, 0, fixture_hi_seed);
  MergeJob& m = r.merge;
  m.chain = "quorvanta";
  m.aux_commitment = platform::hex_encode(*commitment);
  m.quor_block_commitment = platform::hex_encode(aux.block_commitment);
  // check_aux_work_target multiplies the target by the work factor, so dividing by it here brings
  // the product back to at most 0x03ffffff * 2^224, which fits 256 bits.
  m.aux_target = platform::hex_encode(fixture_target(static_cast<std::uint64_t>(*work)));
  m.aux_target_domain = TargetDomain::Consensus;
  m.pow_len = 64;
  m.candidate_id = 1;
  m.aux_bytes = platform::hex_encode(*aux_bytes);
  m.aux_inclusion.coinbase_tx = platform::hex_encode(coinbase);
  m.ttl_ms = 600000;
  // Only the verdict matters here; the derived context is dropped and a refused request is never
  // returned.
  if (auto ctx = validate_request_context(r); !ctx) return std::unexpected(ctx.error());
  return r;
}

// The request is built and validated before the path is touched, so a failure there leaves an
// existing file as it was.
std::expected<void, platform::Error> write_fixture(const std::string& path) {
  auto request = build_fixture_request();
  if (!request) return std::unexpected(request.error());
  return platform::write_file(path, request_to_json_pretty(*request));
}

// The file is rewritten only after a winner is found; any earlier failure leaves its contents
// alone.
std::expected<std::string, platform::Error> complete_fixture(const std::string& path) {
  auto request = read_request(path);
  if (!request) return std::unexpected(request.error());
  // Keeps a request for another job from having its seeds, offsets and hash overwritten.
  if (request->job_id != fixture_job_id) return fail("fixture completion is offline-only");
  // The seeds must be set before validation and replay, so that the searched matrices are the ones
  // the written request describes.
  request->matrix_seeds = format_matrix_seeds(42, 43, fixture_hi_seed);
  auto ctx = validate_request_context(*request);
  if (!ctx) return std::unexpected(ctx.error());
  auto matrices = replay_request_matrices(*request);
  if (!matrices) return std::unexpected(matrices.error());
  auto winner = search_fixture_winner(*request, *ctx, *matrices);
  if (!winner) return std::unexpected(winner.error());
  // Offsets and hash come from the same winner and must be stored together, since the hash belongs
  // to that tile alone.
  request->a_offset = winner->a_offset;
  request->b_offset = winner->b_offset;
  request->jackpot_hash = platform::hex_encode(winner->jackpot_hash);
  if (auto wrote = platform::write_file(path, request_to_json_pretty(*request)); !wrote)
    return std::unexpected(wrote.error());
  return request->jackpot_hash;
}

std::expected<FixtureWinner, platform::Error> search_fixture_winner(const ProveRequest& request,
                                                                    const RequestContext& ctx,
                                                                    const aipow::ReplayedMatrices& matrices) {
  auto h = ctx.config.row_pattern.index_count();
  if (!h) return fail(h.error());
  auto w = ctx.config.col_pattern.index_count();
  if (!w) return fail(w.error());
  // Everything but the tile (the matrices' checks and hashes) is derived once.
  auto base = aipow::prepare_attempt(ctx.header, ctx.config, ctx.matmul_params, matrices.a(), matrices.b(), ctx.aux);
  if (!base) return fail(base.error());
  // Stepping by the tile's own size visits tiles that do not overlap. For the fixture r runs 0, 8,
  // ... 120 and c runs 0, 16, ... 240, so (0, 16) is tried before (8, 0).
  for (std::uint64_t r = 0; r < request.m; r += *h) {
    for (std::uint64_t c = 0; c < request.n; c += *w) {
      auto attempt = aipow::derive_attempt_from(*base, ctx.header, ctx.config, ctx.matmul_params,
                                                static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c),
                                                matrices.a(), matrices.b(), ctx.quorvanta_target, pattern_limit,
                                                ctx.aux);
      if (!attempt) return fail(attempt.error());
      // Only a missed target means "not a winner"; any other failure of the check is an error.
      if (auto won = aipow::check_quorvanta_target(attempt->proof_params, ctx.quorvanta_target); !won) {
        if (won.error().kind == aipow::AiPowErrorKind::QuorvantaTargetNotMet) continue;
        return fail(won.error());
      }
      return FixtureWinner{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c), attempt->ticket.jackpot_hash};
    }
  }
  // Reached only when every position was derived without error and missed the target.
  return fail("fixture contained no winning ticket");
}

}  // namespace gq::cli
