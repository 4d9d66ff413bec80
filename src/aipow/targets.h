#pragma once
// 256-bit targets and the work factor.
//
// A 256-bit number (hash or target) is 32 bytes little-endian: byte 0 least significant. A hash
// meets a target when hash <= target. The work factor of a config is rows * cols * L, L the common
// dimension rounded down to a multiple of the rank; targets are scaled by it and must still fit
// 256 bits.

#include <cstdint>
#include <expected>
#include <optional>

#include "aipow/errors.h"
#include "aipow/glisk_header.h"
#include "aipow/public_proof_params.h"

namespace gq::aipow {

using U256 = Bytes32;

// a <= b as little-endian 256-bit numbers, compared from byte 31 down.
bool meets_target(const U256& hash, const U256& target);

// a * b, or nothing when the product needs more than 256 bits.
std::optional<U256> u256_mul_u128_checked(const U256& a, unsigned __int128 b);

// The target encoded by compact `bits`; zero (not an error) for a negative, zero-exponent or
// zero-mantissa value. Mantissa bytes past byte 31 are dropped.
U256 compact_bits_target(std::uint32_t bits);

// The header's compact target scaled by the params' work factor (Difficulty ThresholdOverflow
// when it does not fit).
[[nodiscard]] std::expected<U256, AiPowError> nbits_work_target(const PublicProofParams& params);

// Success when the params' jackpot hash meets quorvanta_target * work factor.
[[nodiscard]] std::expected<void, AiPowError> check_quorvanta_target(const PublicProofParams& params,
                                                                     const U256& quorvanta_target);

// quorvanta_target * work factor of `config` (Difficulty ThresholdOverflow when it overflows).
[[nodiscard]] std::expected<U256, AiPowError> scaled_quorvanta_target(const MiningConfig& config,
                                                                      const U256& quorvanta_target);

}  // namespace gq::aipow
