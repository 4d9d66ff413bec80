#pragma once
// MiningConfig: the 52-byte mining configuration.
//
// Wire: common_dim u32 | rank u16 | mma_type u16 (must be 0) | row_pattern 6 | col_pattern 6 |
// trailer 32, where trailer = num_experts u16 | top_k u16 | 28 reserved zero bytes. A dense job
// has num_experts 0 (and then top_k 0). The trailer is kept verbatim.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>

#include "aipow/errors.h"
#include "aipow/periodic_pattern.h"

namespace gq::aipow {

struct MiningConfig {
  static constexpr std::size_t encoded_len = 52;

  std::uint32_t common_dim = 0;
  std::uint16_t rank = 0;
  std::uint16_t mma_type = 0;
  PeriodicPattern row_pattern;
  PeriodicPattern col_pattern;
  std::array<std::uint8_t, 32> trailer{};

  [[nodiscard]] static std::expected<MiningConfig, AiPowError> decode(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::expected<std::array<std::uint8_t, encoded_len>, AiPowError> encode() const;

  std::uint16_t num_experts() const { return static_cast<std::uint16_t>(trailer[0] | trailer[1] << 8); }
  std::uint16_t top_k() const { return static_cast<std::uint16_t>(trailer[2] | trailer[3] << 8); }

  // rows*cols*(common_dim rounded down to a multiple of rank); see targets.h.
  [[nodiscard]] std::expected<unsigned __int128, AiPowError> work_factor() const;

  friend bool operator==(const MiningConfig&, const MiningConfig&) = default;
};

// Nothing for a dense trailer, (num_experts, top_k) for a MoE one, or NonzeroReserved /
// MoeTopKWithoutExperts.
[[nodiscard]] std::expected<std::optional<std::pair<std::uint16_t, std::uint16_t>>, AiPowError>
decode_config_trailer(std::span<const std::uint8_t, 32> trailer);

}  // namespace gq::aipow
