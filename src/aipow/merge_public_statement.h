#pragma once
// MergePublicStatement ("GMP1"): header, public params, expected aux commitment and aux record.
//
// Wire: "GMP1" | header 76 | params 164 | expected_aux_commitment 32 | A u16 LE | aux_bytes A;
// exactly 278 + A bytes (326..=1413). Header and params stay raw bytes.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "aipow/errors.h"
#include "aipow/glisk_header.h"

namespace gq::aipow {

struct MergePublicStatement {
  std::array<std::uint8_t, 76> header_bytes{};
  std::array<std::uint8_t, 164> params_bytes{};
  Bytes32 expected_aux_commitment{};
  std::vector<std::uint8_t> aux_bytes;

  // Checks the frame and that the aux bytes decode as an aux record.
  [[nodiscard]] static std::expected<MergePublicStatement, AiPowError> decode(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, AiPowError> encode() const;
};

}  // namespace gq::aipow
