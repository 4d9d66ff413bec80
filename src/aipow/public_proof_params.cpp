/*
 * Converts between the 164-byte statement and its struct, and checks the values that recomputing
 * an attempt depends on. Decoding fixes the total length first, then decodes the config, copies
 * the fixed slices, and tests the pattern offsets last, because an offset has meaning only against
 * a decoded config. Encoding writes the same layout, passing on a config error but not testing the
 * offsets again. The matrix checks go from cheap to costly: lengths first, then a parallel scan of
 * A, then of B.
 */
#include "aipow/public_proof_params.h"

#include <algorithm>

#include "aipow/detail/bytes.h"
#include "aipow/envelope.h"
#include "platform/pool.h"

namespace gq::aipow {

std::expected<PublicProofParams, AiPowError> PublicProofParams::decode(const GliskHeader& header,
                                                                       std::span<const std::uint8_t> b) {
  // The exact length makes the fixed offsets below in bounds; the last read covers bytes 160 to
  // 163.
  if (b.size() != encoded_len) return std::unexpected(AiPowError::of(AiPowErrorKind::BadPublicParamsLen, b.size()));
  auto config = MiningConfig::decode(b.first(52));
  if (!config) return std::unexpected(config.error());
  PublicProofParams p;
  p.config = *config;
  // The header comes from the caller and encode does not write it, so a round trip compares equal
  // only if the same header is passed in again.
  p.header = header;
  std::copy(b.begin() + 52, b.begin() + 84, p.hash_a.begin());
  std::copy(b.begin() + 84, b.begin() + 116, p.hash_b.begin());
  std::copy(b.begin() + 116, b.begin() + 148, p.jackpot_hash.begin());
  p.m = detail::read_u32(b.data() + 148);
  p.n = detail::read_u32(b.data() + 152);
  p.row_offset = detail::read_u32(b.data() + 156);
  p.col_offset = detail::read_u32(b.data() + 160);
  if (auto r = check_pattern_offsets(p.config, p.row_offset, p.col_offset); !r) return std::unexpected(r.error());
  return p;
}

std::expected<PublicProofParams, AiPowError> PublicProofParams::decode_dense(const GliskHeader& header,
                                                                             std::span<const std::uint8_t> b) {
  // Peeks at the expert count inside the config before the full decode. The length guard covers
  // both this read and first(52); shorter input falls through to decode, which reports the length
  // error.
  if (b.size() >= 52 && detail::read_u16(b.data() + 20) != 0) {
    auto config = MiningConfig::decode(b.first(52));
    // A malformed config reports its own error, so UnsupportedMoeConfig is returned only for a
    // config that decodes.
    if (!config) return std::unexpected(config.error());
    return std::unexpected(
        AiPowError::of(AiPowErrorKind::UnsupportedMoeConfig, config->num_experts(), config->top_k()));
  }
  return decode(header, b);
}

std::expected<std::array<std::uint8_t, PublicProofParams::encoded_len>, AiPowError> PublicProofParams::encode()
    const {
  auto config_bytes = config.encode();
  if (!config_bytes) return std::unexpected(config_bytes.error());
  std::array<std::uint8_t, encoded_len> out{};
  // The config fills bytes 0 to 51, three 32-byte hashes end at 148, and four u32 values end at
  // 164. These offsets must stay equal to those in decode.
  std::copy(config_bytes->begin(), config_bytes->end(), out.begin());
  std::copy(hash_a.begin(), hash_a.end(), out.begin() + 52);
  std::copy(hash_b.begin(), hash_b.end(), out.begin() + 84);
  std::copy(jackpot_hash.begin(), jackpot_hash.end(), out.begin() + 116);
  detail::store_u32(out.data() + 148, m);
  detail::store_u32(out.data() + 152, n);
  detail::store_u32(out.data() + 156, row_offset);
  detail::store_u32(out.data() + 160, col_offset);
  return out;
}

std::expected<void, AiPowError> PublicProofParams::check_dense_envelope() const {
  if (config.num_experts() != 0)
    return std::unexpected(AiPowError::of(AiPowErrorKind::UnsupportedMoeConfig, config.num_experts(), config.top_k()));
  return check_public_params_envelope(*this);
}

std::expected<std::vector<std::uint32_t>, AiPowError> PublicProofParams::row_indices(std::uint64_t limit) const {
  return config.row_pattern.indices_with_offset(row_offset, limit);
}

std::expected<std::vector<std::uint32_t>, AiPowError> PublicProofParams::column_indices(std::uint64_t limit) const {
  return config.col_pattern.indices_with_offset(col_offset, limit);
}

std::expected<void, AiPowError> check_pattern_offsets(const MiningConfig& config, std::uint32_t row_offset,
                                                      std::uint32_t col_offset) {
  // Either offset gives the same error, so the caller cannot tell from it whether the row or the
  // column failed.
  if (!valid_pattern_offset(config.row_pattern, row_offset) || !valid_pattern_offset(config.col_pattern, col_offset))
    return std::unexpected(AiPowError::of(AiPowErrorKind::InvalidPatternOffset));
  return {};
}

std::expected<void, AiPowError> check_entries_in_range(const char* matrix, std::span<const std::int8_t> data) {
  // Scan in fixed chunks on the pool; the first offending chunk (lowest index) decides, so the
  // reported index is the first offending position whatever the worker count.
  constexpr std::size_t chunk = std::size_t{1} << 20;
  // Rounds up, so 1048577 entries make two chunks. Empty data makes none, and the check then
  // succeeds.
  const std::size_t chunks = (data.size() + chunk - 1) / chunk;
  // One slot per chunk lets workers record results without a lock. UINT64_MAX means no bad entry
  // was found in that chunk.
  std::vector<std::uint64_t> first_bad(chunks, UINT64_MAX);
  platform::parallel_chunks(data.size(), chunk, [&](std::size_t c, std::size_t lo, std::size_t hi) {
    // Branch-free scan first (vectorises); the exact position only when the chunk has a bad entry.
    bool any = false;
    // One comparison tests both ends of the range: 64 becomes 128 and passes, 65 becomes 129 and
    // fails, and -65 becomes -1, which wraps to a huge unsigned value and fails.
    for (std::size_t i = lo; i < hi; ++i) any |= static_cast<unsigned>(data[i] + 64) > 128u;
    if (!any) return;
    for (std::size_t i = lo; i < hi; ++i) {
      if (static_cast<unsigned>(data[i] + 64) > 128u) {
        first_bad[c] = i;
        return;
      }
    }
  });
  for (const std::uint64_t i : first_bad)
    if (i != UINT64_MAX) return std::unexpected(AiPowError::input_out_of_range(matrix, i, data[i]));
  return {};
}

std::expected<void, AiPowError> check_matmul_inputs(std::span<const std::int8_t> a, std::span<const std::int8_t> b,
                                                    const MatmulParams& p) {
  // Tested before the lengths, so an unacceptable parameter set is reported as such and not as a
  // shape mismatch.
  if (!validate_zk_params(to_zk_params(p)))
    return std::unexpected(AiPowError::of(AiPowErrorKind::PublicParamEnvelope));
  return check_matrix_inputs(a, b, p.m, p.n, p.k);
}

std::expected<void, AiPowError> check_matrix_inputs(std::span<const std::int8_t> a,
                                                    std::span<const std::int8_t> b, std::uint32_t m,
                                                    std::uint32_t n, std::uint32_t k) {
  // Widened before multiplying: m = k = 65536 needs 4294967296 entries, which would wrap to 0 in
  // 32 bits and let an empty matrix match.
  const std::uint64_t a_len = std::uint64_t{m} * k, b_len = std::uint64_t{n} * k;
  if (a.size() != a_len) return std::unexpected(AiPowError::of(AiPowErrorKind::InputAShape, a_len, a.size()));
  if (b.size() != b_len) return std::unexpected(AiPowError::of(AiPowErrorKind::InputBShape, b_len, b.size()));
  // A is scanned completely before B, so when both hold a bad entry the error names A.
  if (auto r = check_entries_in_range("A", a); !r) return r;
  return check_entries_in_range("B", b);
}

}  // namespace gq::aipow
