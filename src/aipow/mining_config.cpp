/*
 * Converts a fixed-size configuration record to and from a struct. Both directions use
 * decode_config_trailer as a validity test and ignore the numbers it returns, since the trailer is
 * copied verbatim and read through accessors. All checks come before the result is filled, and the
 * first one that fails decides the error.
 */
#include "aipow/mining_config.h"

#include <algorithm>

#include "aipow/detail/bytes.h"

namespace gq::aipow {

std::expected<std::optional<std::pair<std::uint16_t, std::uint16_t>>, AiPowError> decode_config_trailer(
    std::span<const std::uint8_t, 32> t) {
  // The reserved bytes are tested first, so a trailer that also has a top_k without experts
  // reports NonzeroReserved.
  if (std::any_of(t.begin() + 4, t.end(), [](std::uint8_t b) { return b != 0; }))
    return std::unexpected(AiPowError::of(AiPowErrorKind::NonzeroReserved));
  const std::uint16_t e = detail::read_u16(t.data()), top = detail::read_u16(t.data() + 2);
  // With experts present, top_k is passed through unchecked: 8 and 0 give the pair (8, 0).
  if (e != 0) return std::pair{e, top};
  if (top != 0) return std::unexpected(AiPowError::of(AiPowErrorKind::MoeTopKWithoutExperts, top));
  return std::nullopt;
}

std::expected<MiningConfig, AiPowError> MiningConfig::decode(std::span<const std::uint8_t> b) {
  if (b.size() != encoded_len) return std::unexpected(AiPowError::of(AiPowErrorKind::BadMiningConfigLen, b.size()));
  const std::uint16_t mma = detail::read_u16(b.data() + 6);
  if (mma != 0) return std::unexpected(AiPowError::of(AiPowErrorKind::UnsupportedMmaType, mma));
  auto row = PeriodicPattern::decode(b.subspan<8, 6>());
  if (!row) return std::unexpected(row.error());
  auto col = PeriodicPattern::decode(b.subspan<14, 6>());
  if (!col) return std::unexpected(col.error());
  if (auto t = decode_config_trailer(b.subspan<20, 32>()); !t) return std::unexpected(t.error());
  // mma_type is not assigned: its default of 0 is the one value that passed the check above.
  MiningConfig c;
  c.common_dim = detail::read_u32(b.data());
  c.rank = detail::read_u16(b.data() + 4);
  c.row_pattern = *row;
  c.col_pattern = *col;
  std::copy(b.begin() + 20, b.end(), c.trailer.begin());
  return c;
}

std::expected<std::array<std::uint8_t, MiningConfig::encoded_len>, AiPowError> MiningConfig::encode() const {
  if (mma_type != 0) return std::unexpected(AiPowError::of(AiPowErrorKind::UnsupportedMmaType, mma_type));
  if (auto t = decode_config_trailer(std::span<const std::uint8_t, 32>(trailer)); !t) return std::unexpected(t.error());
  auto row = row_pattern.encode();
  if (!row) return std::unexpected(row.error());
  auto col = col_pattern.encode();
  if (!col) return std::unexpected(col.error());
  // The zero fill also supplies bytes 6 and 7, the mma_type field, which was checked to be 0 and
  // is not stored below.
  std::array<std::uint8_t, encoded_len> out{};
  detail::store_u32(out.data(), common_dim);
  // Low byte first, matching read_u16 in decode: rank 0x0102 is stored as 02 01.
  out[4] = static_cast<std::uint8_t>(rank);
  out[5] = static_cast<std::uint8_t>(rank >> 8);
  std::copy(row->begin(), row->end(), out.begin() + 8);
  std::copy(col->begin(), col->end(), out.begin() + 14);
  std::copy(trailer.begin(), trailer.end(), out.begin() + 20);
  return out;
}

}  // namespace gq::aipow
