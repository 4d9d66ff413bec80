#pragma once
// QuorvantaAux: the aux record ("QGA1") the Glisk coinbase commits to for the merge-mined chain.
//
// Wire: "QGA1" | L u8 (1..=64) | chain_id L | block_commitment 32 | aux_value u64 LE |
// E u16 LE (<= 1024) | extra E; exactly 47 + L + E bytes (48..=1135).
// Its aux commitment is plain BLAKE3 of "quorvanta-ai-pow-aux-v1" | L u32 LE | chain_id |
// block_commitment | aux_value u64 LE | E u32 LE | extra.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "aipow/errors.h"
#include "aipow/glisk_header.h"

namespace gq::aipow {

struct QuorvantaAux {
  std::vector<std::uint8_t> chain_id;
  Bytes32 block_commitment{};
  std::uint64_t aux_value = 0;
  std::vector<std::uint8_t> extra;

  [[nodiscard]] static std::expected<QuorvantaAux, AiPowError> decode(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, AiPowError> encode() const;
  [[nodiscard]] std::expected<Bytes32, AiPowError> commitment() const;

  friend bool operator==(const QuorvantaAux&, const QuorvantaAux&) = default;
};

[[nodiscard]] std::expected<Bytes32, AiPowError> quorvanta_aux_commitment(std::span<const std::uint8_t> chain_id,
                                                                          const Bytes32& block_commitment,
                                                                          std::uint64_t aux_value,
                                                                          std::span<const std::uint8_t> extra);

}  // namespace gq::aipow
