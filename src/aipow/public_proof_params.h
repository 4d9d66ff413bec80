#pragma once
// PublicProofParams: the 164-byte public statement of one attempt.
//
// Wire (integers LE): config 52 | hash_a 32 | hash_b 32 | jackpot_hash 32 | m u32 | n u32 |
// row_offset u32 | col_offset u32. The header the params belong to is carried beside them (it is
// not part of the 164 bytes); the targets read its compact bits.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "aipow/errors.h"
#include "aipow/glisk_header.h"
#include "aipow/matmul_params.h"
#include "aipow/mining_config.h"

namespace gq::aipow {

struct PublicProofParams {
  static constexpr std::size_t encoded_len = 164;

  Bytes32 hash_a{};
  Bytes32 hash_b{};
  Bytes32 jackpot_hash{};
  MiningConfig config;
  GliskHeader header;
  std::uint32_t m = 0;
  std::uint32_t n = 0;
  std::uint32_t row_offset = 0;
  std::uint32_t col_offset = 0;

  [[nodiscard]] static std::expected<PublicProofParams, AiPowError> decode(const GliskHeader& header,
                                                                           std::span<const std::uint8_t> bytes);
  // As decode, but a MoE config (num_experts != 0) is refused with UnsupportedMoeConfig once the
  // config itself has decoded.
  [[nodiscard]] static std::expected<PublicProofParams, AiPowError> decode_dense(const GliskHeader& header,
                                                                                 std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::expected<std::array<std::uint8_t, encoded_len>, AiPowError> encode() const;

  // UnsupportedMoeConfig for a MoE config, else check_public_params_envelope.
  [[nodiscard]] std::expected<void, AiPowError> check_dense_envelope() const;

  [[nodiscard]] std::expected<std::vector<std::uint32_t>, AiPowError> row_indices(std::uint64_t limit) const;
  [[nodiscard]] std::expected<std::vector<std::uint32_t>, AiPowError> column_indices(std::uint64_t limit) const;

  friend bool operator==(const PublicProofParams&, const PublicProofParams&) = default;
};

// Both tile offsets are valid placements of their config's patterns (valid_pattern_offset);
// InvalidPatternOffset otherwise.
[[nodiscard]] std::expected<void, AiPowError> check_pattern_offsets(const MiningConfig& config,
                                                                    std::uint32_t row_offset,
                                                                    std::uint32_t col_offset);

// The input check before an attempt is recomputed: the basic shape envelope (PublicParamEnvelope),
// then check_matrix_inputs for p.m, p.n and p.k.
[[nodiscard]] std::expected<void, AiPowError> check_matmul_inputs(std::span<const std::int8_t> a,
                                                                  std::span<const std::int8_t> b,
                                                                  const MatmulParams& p);

// len(A) == m*k (InputAShape), len(B) == n*k (InputBShape), then every entry of A and then of B
// in -64..=64 (InputOutOfRange with the first offending index).
[[nodiscard]] std::expected<void, AiPowError> check_matrix_inputs(std::span<const std::int8_t> a,
                                                                  std::span<const std::int8_t> b,
                                                                  std::uint32_t m, std::uint32_t n,
                                                                  std::uint32_t k);

// The first entry of `data` outside -64..=64, as InputOutOfRange naming `matrix`.
[[nodiscard]] std::expected<void, AiPowError> check_entries_in_range(const char* matrix,
                                                                     std::span<const std::int8_t> data);

}  // namespace gq::aipow
