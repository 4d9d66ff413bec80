/*
 * Turns difficulty settings into 256-bit thresholds and compares hashes with them. A base target,
 * either decoded from the header's compact bits or passed in, is multiplied by the config's work
 * factor, and check_quorvanta_target then compares the jackpot hash with the scaled result. Errors
 * from the work factor or the multiplication are passed up before any comparison.
 */
#include "aipow/targets.h"

#include "aipow/detail/bytes.h"

namespace gq::aipow {
namespace {

using u128 = unsigned __int128;

// target * the config's work factor; a product past 256 bits is ThresholdOverflow.
std::expected<U256, AiPowError> scale_by_work_factor(const MiningConfig& config, const U256& target) {
  auto w = config.work_factor();
  if (!w) return std::unexpected(w.error());
  auto product = u256_mul_u128_checked(target, *w);
  if (!product) return std::unexpected(AiPowError::from_difficulty(DifficultyError::ThresholdOverflow));
  return *product;
}

}  // namespace

bool meets_target(const U256& hash, const U256& target) {
  // The most significant byte that differs decides, hence the walk down from byte 31. Equal
  // numbers fall through and count as met.
  for (int i = 31; i >= 0; --i)
    if (hash[i] != target[i]) return hash[i] < target[i];
  return true;
}

std::optional<U256> u256_mul_u128_checked(const U256& a, u128 b) {
  // Four 64-bit limbs of a times two of b, schoolbook with 128-bit partial products.
  std::uint64_t al[4];
  for (int i = 0; i < 4; ++i) al[i] = detail::read_u64(a.data() + 8 * i);
  const std::uint64_t bl[2] = {static_cast<std::uint64_t>(b), static_cast<std::uint64_t>(b >> 64)};
  std::uint64_t r[6] = {0, 0, 0, 0, 0, 0};
  for (int j = 0; j < 2; ++j) {
    std::uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
      // This cannot overflow: (2^64 - 1)^2 plus two further values of at most 2^64 - 1 is exactly
      // 2^128 - 1.
      const u128 t = static_cast<u128>(al[i]) * bl[j] + r[i + j] + carry;
      r[i + j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    r[4 + j] += carry;
  }
  // Limbs 4 and 5 hold bits 256 to 383 of the product, so anything there means it does not fit.
  if (r[4] != 0 || r[5] != 0) return std::nullopt;
  U256 out{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) out[8 * i + j] = static_cast<std::uint8_t>(r[i] >> (8 * j));
  return out;
}

std::expected<u128, AiPowError> MiningConfig::work_factor() const {
  auto rows = row_pattern.index_count();
  if (!rows) return std::unexpected(rows.error());
  auto cols = col_pattern.index_count();
  if (!cols) return std::unexpected(cols.error());
  // The rank must be known to be nonzero before the modulo below.
  if (rank == 0) return std::unexpected(AiPowError::of(AiPowErrorKind::PublicParamEnvelope));
  // Only whole multiples of the rank count: common_dim 100 with rank 16 gives 96. A common_dim
  // below the rank gives 0, which is reported as DegenerateShape.
  const std::uint64_t l = common_dim - common_dim % rank;
  if (*rows == 0 || *cols == 0 || l == 0)
    return std::unexpected(AiPowError::from_difficulty(DifficultyError::DegenerateShape));
  return static_cast<u128>(std::uint64_t{*rows} * *cols) * l;
}

U256 compact_bits_target(std::uint32_t bits) {
  U256 t{};
  const std::uint32_t e = bits >> 24, mant = bits & 0xffffff;
  // Bit 0x800000 is the sign bit of the compact form, so a mantissa that has it set is treated as
  // negative.
  if ((bits & 0x800000) != 0 || e == 0 || mant == 0) return t;
  if (e <= 3) {
    // Small exponents shift mantissa bytes out: bits 0x02008000 has e = 2 and mantissa 0x008000,
    // giving 0x80 in byte 0.
    const std::uint32_t v = mant >> (8 * (3 - e));
    for (int i = 0; i < 3; ++i) t[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return t;
  }
  for (std::uint32_t i = 0; i < 3; ++i) {
    // The value is mant * 256^(e - 3). For 0x1d00ffff, e is 29, so bytes 26 and 27 become 0xff and
    // byte 28 stays 0.
    const std::uint32_t at = e - 3 + i;
    if (at <= 31) t[at] = static_cast<std::uint8_t>(mant >> (8 * i));
  }
  return t;
}

std::expected<U256, AiPowError> nbits_work_target(const PublicProofParams& params) {
  return scale_by_work_factor(params.config, compact_bits_target(params.header.bits));
}

std::expected<U256, AiPowError> scaled_quorvanta_target(const MiningConfig& config, const U256& q) {
  return scale_by_work_factor(config, q);
}

std::expected<void, AiPowError> check_quorvanta_target(const PublicProofParams& params, const U256& q) {
  auto scaled = scaled_quorvanta_target(params.config, q);
  if (!scaled) return std::unexpected(scaled.error());
  if (!meets_target(params.jackpot_hash, *scaled))
    return std::unexpected(AiPowError::of(AiPowErrorKind::QuorvantaTargetNotMet));
  return {};
}

}  // namespace gq::aipow
