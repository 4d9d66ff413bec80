/*
 * Parses and writes a framed binary statement made of three fixed-size fields and one
 * length-prefixed record. Both directions run the record through QuorvantaAux::decode and pass on
 * its error, so a statement whose record does not decode is neither accepted nor emitted. The
 * decoded record is then dropped and the raw bytes are what the struct keeps.
 */
#include "aipow/merge_public_statement.h"

#include <algorithm>
#include <cstring>

#include "aipow/detail/bytes.h"
#include "aipow/quorvanta_aux.h"

namespace gq::aipow {
namespace {
constexpr char statement_magic[4] = {'G', 'M', 'P', '1'};
}  // namespace

std::expected<MergePublicStatement, AiPowError> MergePublicStatement::decode(std::span<const std::uint8_t> b) {
  // The bounds allow a record of 48 to 1135 bytes after the 278-byte frame, and the lower one
  // makes the fixed-offset reads below stay inside the input.
  if (b.size() < 326 || b.size() > 1413)
    return std::unexpected(AiPowError::of(AiPowErrorKind::BadMergePublicStatementLen, b.size()));
  if (std::memcmp(b.data(), statement_magic, 4) != 0)
    return std::unexpected(AiPowError::with_magic(AiPowErrorKind::BadMergePublicStatementMagic, b.data()));
  const std::size_t a = detail::read_u16(b.data() + 276);
  // Equality rejects short input as well as surplus bytes: a length field of 100 needs exactly 378
  // bytes.
  if (b.size() != 278 + a)
    return std::unexpected(AiPowError::of(AiPowErrorKind::MergePublicStatementTrailingData, 278 + a, b.size()));
  if (auto aux = QuorvantaAux::decode(b.subspan(278)); !aux) return std::unexpected(aux.error());
  MergePublicStatement s;
  std::copy(b.begin() + 4, b.begin() + 80, s.header_bytes.begin());
  std::copy(b.begin() + 80, b.begin() + 244, s.params_bytes.begin());
  std::copy(b.begin() + 244, b.begin() + 276, s.expected_aux_commitment.begin());
  s.aux_bytes.assign(b.begin() + 278, b.end());
  return s;
}

std::expected<std::vector<std::uint8_t>, AiPowError> MergePublicStatement::encode() const {
  if (auto aux = QuorvantaAux::decode(aux_bytes); !aux) return std::unexpected(aux.error());
  std::vector<std::uint8_t> out(statement_magic, statement_magic + 4);
  detail::put_bytes(out, header_bytes);
  detail::put_bytes(out, params_bytes);
  detail::put_bytes(out, expected_aux_commitment);
  detail::put_u16(out, static_cast<std::uint16_t>(aux_bytes.size()));
  detail::put_bytes(out, aux_bytes);
  return out;
}

}  // namespace gq::aipow
