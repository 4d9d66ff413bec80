#pragma once
// The merge part's Quorvanta target. The request states it in one of two domains: "consensus"
// (aux_target is the consensus target) or "jackpot" (aux_target is the consensus target already
// multiplied by this GPU's work factor, and consensus_target must be given too). Targets are 32
// little-endian bytes.

#include <cstdint>
#include <expected>

#include "aipow/glisk_header.h"
#include "cli/prove_request.h"
#include "platform/error.h"

namespace gq::cli {

// The designated target (consensus_target in the jackpot domain, aux_target otherwise); it must
// decode and be nonzero.
[[nodiscard]] std::expected<aipow::Bytes32, platform::Error> check_target_domain(const MergeJob& merge);

// The work factor rows * cols * (common_dim rounded down to a multiple of rank) must be a nonzero
// 64-bit value and the designated target times it must fit 256 bits; in the jackpot domain the
// stated aux_target must equal that product exactly.
[[nodiscard]] std::expected<void, platform::Error> check_aux_work_target(const MergeJob& merge,
                                                                         std::uint32_t row_pattern_size,
                                                                         std::uint32_t col_pattern_size,
                                                                         std::uint64_t common_dim, std::uint32_t rank);

}  // namespace gq::cli
