/*
 * Decides whether a job's parameters are supported and how large its proof trace becomes. One
 * group of checks bounds the public statement and its tile, another adds the dense prover's
 * demands and ends in a probe statement, and each returns the first rule broken. The sizing part
 * validates params and schedules, turns them into five row counts, and rounds a total up to a
 * trace height. Sums and products that could pass 64 bits are saturated, so an oversized job
 * cannot wrap round to a small one.
 */
#include "aipow/envelope.h"

#include <algorithm>

#include "aipow/strip_chunks.h"
#include "aipow/strip_schedules.h"

namespace gq::aipow {
namespace {

// Zero needs its own test, because 0 & (0 - 1) is 0 and would pass as a power of two.
bool power_of_two(std::uint64_t x) { return x != 0 && (x & (x - 1)) == 0; }

std::unexpected<AiPowError> envelope() { return std::unexpected(AiPowError::of(AiPowErrorKind::PublicParamEnvelope)); }

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return p > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(p);
}

// 8 trace rows per BLAKE3 compression of the opening of one strip.
std::uint64_t opening_rows(std::span<const std::uint32_t> strips, std::uint32_t k, std::uint64_t chunk_count) {
  // The opening takes a length in bytes, so the chunk count is multiplied by chunk_len first.
  const auto opening = indexed_strip_opening(strips, k, chunk_count * chunk_len);
  return 8 * schedule_tree_compressions(opening.chunks, opening.chunk_count).size();
}

}  // namespace

std::uint64_t CompositeShape::total() const {
  // Five 64-bit counts always fit in 128 bits, so the one clamp at the end is enough.
  unsigned __int128 sum = 0;
  for (const std::uint64_t v : {opening_rows_a, opening_rows_b, matmul_rows, input_rows, extra_rows}) sum += v;
  return sum > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(sum);
}

std::expected<void, std::string> validate_matmul_params(const MatmulParams& p) {
  if (p.m == 0 || p.n == 0) return std::unexpected("m and n must be > 0");
  if (p.k < 1 || p.k > 65536) return std::unexpected("k must be in 1..=2^16");
  // The lower bound is tested first, so the remainder is never taken by zero.
  if (p.noise_rank < 2 || p.noise_rank > p.k || !power_of_two(p.noise_rank) || p.k % p.noise_rank != 0)
    return std::unexpected("noise_rank must be a power of two in 2..=k and divide k");
  if (p.spot_checks < 1 || p.spot_checks > 256) return std::unexpected("spot_checks must be in 1..=SPOT_CHECKS_MAX");
  return {};
}

std::expected<void, AiPowError> check_public_params_envelope(const PublicProofParams& params) {
  const MiningConfig& c = params.config;
  auto h = c.row_pattern.index_count();
  if (!h) return std::unexpected(h.error());
  auto w = c.col_pattern.index_count();
  if (!w) return std::unexpected(w.error());
  const std::uint64_t r = c.rank, k = c.common_dim, e = c.num_experts();
  if (r == 0 || r < 32 || r > 1024 || !power_of_two(r)) return envelope();
  // The range of k depends on the rank. Rank 32 allows 1024 to 4096, where the fixed floor beats
  // 16 * 32 = 512; rank 128 allows 2048 to 65536.
  if (k > 65536 || k % 64 != 0 || k < 1024 || k < 16 * r || k > 4 * r * r) return envelope();
  if (*h % 2 != 0 || *w % 2 != 0) return envelope();
  // Both counts are even here, and the tile may hold 32 to 256 cells: 16 by 16 just fits, 16 by 18
  // does not.
  const std::uint64_t hw = std::uint64_t{*h} * *w;
  if (hw < 32 || hw > 256) return envelope();
  std::uint64_t n_total = params.n;
  if (e != 0) {
    // With experts the limit applies to the columns of all of them together: n = 2^20 passes with
    // 16 experts and fails with 17.
    n_total = std::uint64_t{params.n} * e;
    if (n_total > 0xffffffffu) return envelope();
  }
  if (n_total > (1u << 24)) return envelope();
  if (params.m > (1u << 24)) return envelope();
  // Only whole stripes count. k must be a multiple of 64 but not of the rank, so k = 2112 with
  // rank 128 gives l = 2048.
  const std::uint64_t l = k - k % r;
  const std::uint64_t h_plus_w = std::min<std::uint64_t>(std::uint64_t{*h} + *w, 0xffffffffu);
  // Bounds l times the number of strips. At l = 65536 the rows and columns may add up to 64, so 16
  // by 16 passes and 2 by 128 is refused.
  if (saturating_mul(l, h_plus_w) > (std::uint64_t{1} << 22)) return envelope();

  auto max_row = c.row_pattern.max_index();
  if (!max_row) return std::unexpected(max_row.error());
  auto max_col = c.col_pattern.max_index();
  if (!max_col) return std::unexpected(max_col.error());
  // The furthest row and column are enough to place the whole pattern. With a largest index of 31
  // and m = 128, offset 96 ends at row 127 and passes, while 97 is refused. The sums are 64-bit so
  // that they cannot wrap.
  const std::uint64_t last_row = std::uint64_t{params.row_offset} + *max_row;
  const std::uint64_t last_col = std::uint64_t{params.col_offset} + *max_col;
  if (*max_row > 0xffffffffu || *max_col > 0xffffffffu || last_row > 0xffffffffu || last_col > 0xffffffffu ||
      last_row >= params.m || last_col >= params.n)
    return std::unexpected(AiPowError::of(AiPowErrorKind::PatternOutOfMatrix));
  return {};
}

std::expected<void, AiPowError> check_dense_prover_params(const MiningConfig& config, const MatmulParams& params,
                                                          std::uint64_t pattern_limit) {
  if (config.num_experts() != 0)
    return std::unexpected(AiPowError::unsupported_recursive_params(
        "MoE (GROUPED_GEMM) uses the compact recursive path, not the dense prover"));
  if (params.difficulty_bits != 0)
    return std::unexpected(
        AiPowError::unsupported_recursive_params("difficulty_bits must be 0; Quorvanta target is verifier-supplied"));
  if (params.spot_checks != 1)
    return std::unexpected(AiPowError::unsupported_recursive_params(
        "spot_checks must be 1; Glisk-compatible mode proves one explicit ticket"));
  if (!validate_zk_params(to_zk_params(params))) return envelope();
  // k = 65536 with rank 128 gives exactly 512 stripes and passes; rank 64 gives 1024 and fails.
  if (params.k / params.noise_rank > glisk_stripe_max) return envelope();
  if (auto bytes = config.encode(); !bytes) return std::unexpected(bytes.error());
  if (config.common_dim != params.k) return std::unexpected(AiPowError::of(AiPowErrorKind::CommonDimMismatch));
  if (config.rank != params.noise_rank) return std::unexpected(AiPowError::of(AiPowErrorKind::RankMismatch));
  // The index lists are built only to learn whether they can be within pattern_limit, and are then
  // dropped.
  if (auto rows = config.row_pattern.indices(pattern_limit); !rows) return std::unexpected(rows.error());
  if (auto cols = config.col_pattern.indices(pattern_limit); !cols) return std::unexpected(cols.error());
  // No tile is known here, so the probe leaves its offsets at their defaults.
  PublicProofParams probe;
  probe.config = config;
  probe.m = params.m;
  probe.n = params.n;
  return probe.check_dense_envelope();
}

std::expected<CompositeShape, std::string> estimate_composite_shape(const MatmulParams& params,
                                                                    const StripSchedules& schedules) {
  if (auto r = validate_matmul_params(params); !r) return std::unexpected(r.error());
  auto ranges = validate_strip_schedules(schedules, to_zk_params(params));
  if (!ranges) return std::unexpected(ranges.error());
  // Validation above guarantees a nonzero rank that divides k, so this division is exact.
  const std::uint64_t stripes = params.k / params.noise_rank;
  const std::uint64_t h = schedules.a_rows.size(), w = schedules.b_cols.size();
  CompositeShape s;
  s.opening_rows_a = opening_rows(schedules.a_rows, params.k, ranges->first.chunk_count);
  s.opening_rows_b = opening_rows(schedules.b_cols, params.k, ranges->second.chunk_count);
  // Rows and columns are taken in pairs and the rank in groups of 16, rounded up. For h = w = 8,
  // rank 32 and k = 1024 this is 4 * 4 * 2 * 32 = 1024 rows.
  s.matmul_rows = (h / 2) * (w / 2) * ((params.noise_rank + 15) / 16) * stripes;
  s.input_rows = saturating_mul(h + w, params.k) / 8 + 1;
  s.extra_rows = stripes + 27;
  return s;
}

std::expected<std::uint64_t, std::string> trace_height_for(std::uint64_t total) {
  if (total <= 1) return min_trace_height;
  // Doubling stops once p passes the maximum, so it reaches 2^23 at most and cannot overflow. A
  // total of 8193 gives 16384, 300 is raised to 8192, and 2^22 + 1 is refused.
  std::uint64_t p = 1;
  while (p < total && p <= max_trace_height) p *= 2;
  if (p > max_trace_height) return std::unexpected("shape exceeds recursive proof trace bound");
  return std::max(p, min_trace_height);
}

}  // namespace gq::aipow
