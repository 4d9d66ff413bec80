/*
 * Parses, writes and hashes the aux record, whose chain id and extra data vary in length. Decoding
 * walks the lengths in order, since the position of the second depends on the first, and copies
 * fields only once the total size matches exactly. Encoding and hashing share one length check,
 * but the hashed message is a separate layout with its own domain prefix and wider length fields,
 * so hashing the encoded record would not give the commitment.
 */
#include "aipow/quorvanta_aux.h"

#include <algorithm>
#include <cstring>

#include "aipow/detail/bytes.h"
#include "aipow/work_context.h"

namespace gq::aipow {
namespace {

// These limits also make the casts in encode lossless: 64 fits the one-byte length and 1024 fits
// the two-byte length. An empty extra is allowed, an empty chain id is not.
std::expected<void, AiPowError> check_lengths(std::size_t chain_len, std::size_t extra_len) {
  if (chain_len == 0) return std::unexpected(AiPowError::of(AiPowErrorKind::QuorvantaAuxChainIdEmpty));
  if (chain_len > 64) return std::unexpected(AiPowError::of(AiPowErrorKind::QuorvantaAuxChainIdTooLarge, chain_len));
  if (extra_len > 1024) return std::unexpected(AiPowError::of(AiPowErrorKind::QuorvantaAuxExtraTooLarge, extra_len));
  return {};
}

// Exactly four characters with no terminator, so the array can be compared and copied whole.
constexpr char aux_magic[4] = {'Q', 'G', 'A', '1'};

}  // namespace

std::expected<QuorvantaAux, AiPowError> QuorvantaAux::decode(std::span<const std::uint8_t> b) {
  // The bounds are 47 + 1 + 0 and 47 + 64 + 1024. The lower one also keeps the magic and the
  // length byte readable.
  if (b.size() < 48 || b.size() > 1135) return std::unexpected(AiPowError::of(AiPowErrorKind::BadQuorvantaAuxLen, b.size()));
  if (std::memcmp(b.data(), aux_magic, 4) != 0)
    return std::unexpected(AiPowError::with_magic(AiPowErrorKind::BadQuorvantaAuxMagic, b.data()));
  const std::size_t l = b[4];
  if (l == 0) return std::unexpected(AiPowError::of(AiPowErrorKind::QuorvantaAuxChainIdEmpty));
  if (l > 64) return std::unexpected(AiPowError::of(AiPowErrorKind::QuorvantaAuxChainIdTooLarge, l));
  // The extra length sits just after the chain id, commitment and value, so this must hold before
  // it is read. With a 64-byte chain id it occupies bytes 109 and 110, which needs 111 bytes.
  if (b.size() < 47 + l) return std::unexpected(AiPowError::of(AiPowErrorKind::BadQuorvantaAuxLen, b.size()));
  const std::size_t e = detail::read_u16(b.data() + 45 + l);
  if (e > 1024) return std::unexpected(AiPowError::of(AiPowErrorKind::QuorvantaAuxExtraTooLarge, e));
  // Refuses both missing and surplus bytes, reporting the expected and the actual size. The copies
  // below depend on it.
  if (b.size() != 47 + l + e)
    return std::unexpected(AiPowError::of(AiPowErrorKind::QuorvantaAuxTrailingData, 47 + l + e, b.size()));
  QuorvantaAux aux;
  // With l = 3, the chain id is bytes 5 to 7, the commitment 8 to 39, the value 40 to 47, the
  // extra length 48 to 49, and extra starts at 50.
  aux.chain_id.assign(b.begin() + 5, b.begin() + 5 + l);
  std::copy(b.begin() + 5 + l, b.begin() + 37 + l, aux.block_commitment.begin());
  aux.aux_value = detail::read_u64(b.data() + 37 + l);
  aux.extra.assign(b.begin() + 47 + l, b.end());
  return aux;
}

std::expected<std::vector<std::uint8_t>, AiPowError> QuorvantaAux::encode() const {
  if (auto r = check_lengths(chain_id.size(), extra.size()); !r) return std::unexpected(r.error());
  std::vector<std::uint8_t> out(aux_magic, aux_magic + 4);
  out.push_back(static_cast<std::uint8_t>(chain_id.size()));
  detail::put_bytes(out, chain_id);
  detail::put_bytes(out, block_commitment);
  detail::put_u64(out, aux_value);
  detail::put_u16(out, static_cast<std::uint16_t>(extra.size()));
  detail::put_bytes(out, extra);
  return out;
}

std::expected<Bytes32, AiPowError> quorvanta_aux_commitment(std::span<const std::uint8_t> chain_id,
                                                            const Bytes32& block_commitment, std::uint64_t aux_value,
                                                            std::span<const std::uint8_t> extra) {
  if (auto r = check_lengths(chain_id.size(), extra.size()); !r) return std::unexpected(r.error());
  static constexpr char domain[] = "quorvanta-ai-pow-aux-v1";
  // The minus 1 drops the string's terminating zero, leaving 23 bytes of prefix.
  std::vector<std::uint8_t> msg(domain, domain + sizeof domain - 1);
  // Each variable field is preceded by its length, so moving bytes between the chain id and its
  // neighbours changes the message.
  detail::put_u32(msg, static_cast<std::uint32_t>(chain_id.size()));
  detail::put_bytes(msg, chain_id);
  detail::put_bytes(msg, block_commitment);
  detail::put_u64(msg, aux_value);
  detail::put_u32(msg, static_cast<std::uint32_t>(extra.size()));
  detail::put_bytes(msg, extra);
  return blake3_plain(msg);
}

std::expected<Bytes32, AiPowError> QuorvantaAux::commitment() const {
  return quorvanta_aux_commitment(chain_id, block_commitment, aux_value, extra);
}

}  // namespace gq::aipow
