/*
 * Proves that a coinbase transaction carries an expected 32-byte commitment and that the block
 * header commits to that transaction. The check walks the serialized bytes once with a cursor,
 * noting where the input script and the non-witness body begin and end. It then looks for the tag
 * and commitment in the script, and last hashes the non-witness parts to compare them with the
 * merkle root. A builder for the smallest matching transaction and the integer, search and hash
 * helpers complete it.
 */
#include "aipow/aux_inclusion.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "aipow/detail/bytes.h"
#include "platform/check.h"

namespace gq::aipow {
namespace {

// Upper bound in bytes on the transaction, tested before any parsing or hashing; exactly 100,000
// is still accepted.
constexpr std::size_t max_coinbase_len = 100'000;

// Every structural fault gives this one error kind, so callers cannot tell from it which field was
// cut short.
std::unexpected<AiPowError> malformed() { return std::unexpected(AiPowError::of(AiPowErrorKind::GliskAuxMalformedCoinbaseTx)); }

Bytes32 sha256(std::span<const std::uint8_t> bytes) {
  Bytes32 out{};
  unsigned int len = 0;
  const bool ok = EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr) == 1;
  GQ_CHECK(ok && len == 32, "SHA-256 digest failed");
  return out;
}

// A read position that only advances over bytes that exist.
struct Cursor {
  // Requires pos <= b.size(). With that, the subtraction in take cannot wrap, whereas pos + n
  // could for a huge n. A refused take leaves pos where it was.
  std::span<const std::uint8_t> b;
  std::size_t pos = 0;

  bool take(std::size_t n) {
    if (b.size() - pos < n) return false;
    pos += n;
    return true;
  }
};

}  // namespace

// A first byte below 0xfd is the value itself; 0xfd, 0xfe and 0xff announce 2, 4 or 8
// little-endian bytes. For example, fd 2c 01 gives 300 and a position three bytes on. The returned
// position is at most b.size(), which callers rely on when they subtract it from the size.
std::expected<std::pair<std::uint64_t, std::size_t>, AiPowError> read_compact_size(std::span<const std::uint8_t> b,
                                                                                   std::size_t pos) {
  if (pos >= b.size()) return malformed();
  const std::uint8_t first = b[pos];
  if (first < 0xfd) return std::pair<std::uint64_t, std::size_t>{first, pos + 1};
  const std::size_t width = first == 0xfd ? 2 : first == 0xfe ? 4 : 8;
  if (b.size() - pos - 1 < width) return malformed();
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{b[pos + 1 + i]} << (8 * i);
  const std::uint64_t min = first == 0xfd ? 0xfd : first == 0xfe ? 0x10000 : 0x100000000ull;
  // A value that fits a shorter form is refused, so each number has one encoding: fd 10 00 would
  // be 16, below the minimum of 0xfd.
  if (v < min) return malformed();
  return std::pair<std::uint64_t, std::size_t>{v, pos + 1 + width};
}

std::vector<std::size_t> find_tag_positions(std::span<const std::uint8_t> haystack,
                                            std::span<const std::uint8_t> needle) {
  std::vector<std::size_t> out;
  // An empty needle matches nowhere rather than everywhere. The start moves by one byte after a
  // hit, so "aa" in "aaa" is found at 0 and 1.
  if (needle.empty() || needle.size() > haystack.size()) return out;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (std::memcmp(haystack.data() + i, needle.data(), needle.size()) == 0) out.push_back(i);
  return out;
}

std::vector<std::uint8_t> minimal_aux_coinbase(const Bytes32& aux_commitment) {
  // The script is 2 + 20 + 32 = 54 bytes, short enough for its length to fit the single byte
  // pushed below. The zero fill supplies script[1].
  std::vector<std::uint8_t> script(2 + aux_commitment_tag.size() + aux_commitment.size(), 0);
  script[0] = 0x01;
  std::copy(aux_commitment_tag.begin(), aux_commitment_tag.end(), script.begin() + 2);
  std::copy(aux_commitment.begin(), aux_commitment.end(), script.end() - 32);
  std::vector<std::uint8_t> tx;
  detail::put_u32(tx, 1);
  tx.push_back(1);
  tx.insert(tx.end(), 32, 0);
  detail::put_u32(tx, 0xffffffff);
  tx.push_back(static_cast<std::uint8_t>(script.size()));
  tx.insert(tx.end(), script.begin(), script.end());
  detail::put_u32(tx, 0xffffffff);
  tx.push_back(1);
  tx.insert(tx.end(), 8, 0);
  tx.push_back(1);
  tx.push_back(0x51);
  detail::put_u32(tx, 0);
  return tx;
}

Bytes32 double_sha256(std::span<const std::uint8_t> bytes) {
  const Bytes32 once = sha256(bytes);
  return sha256(once);
}

std::expected<void, AiPowError> verify_aux_inclusion(const GliskHeader& header, const Bytes32& expected,
                                                     const AuxInclusion& inclusion) {
  const std::span<const std::uint8_t> tx = inclusion.coinbase_tx;
  if (tx.empty()) return std::unexpected(AiPowError::of(AiPowErrorKind::GliskAuxCoinbaseTxEmpty));
  if (tx.size() > max_coinbase_len)
    return std::unexpected(AiPowError::of(AiPowErrorKind::GliskAuxCoinbaseTxTooLarge, tx.size()));
  if (!inclusion.merkle_branch.empty())
    return std::unexpected(AiPowError::of(AiPowErrorKind::GliskAuxMerkleBranchTooDeep, inclusion.merkle_branch.size()));

  Cursor c{tx};
  if (!c.take(4)) return malformed();
  bool witness = false;
  // A zero where the input count would stand marks the witness form, as a coinbase has one input
  // and never zero. The flag after it must be 1, and the body then starts at byte 6 instead of 4.
  if (tx.size() > 4 && tx[4] == 0) {
    if (tx.size() < 6 || tx[5] != 1) return malformed();
    witness = true;
    c.pos = 6;
  }
  const std::size_t body_start = c.pos;
  if (c.pos >= tx.size() || tx[c.pos] != 1) return malformed();
  ++c.pos;
  const std::size_t prev_out = c.pos;
  // The previous output takes 36 bytes: a 32-byte hash and a 4-byte index. Having them here makes
  // the reads in the null check below stay in bounds.
  if (!c.take(36) || c.pos >= tx.size()) return malformed();
  auto script_len = read_compact_size(tx, c.pos);
  if (!script_len) return malformed();
  c.pos = script_len->second;
  const std::size_t script_start = c.pos;
  // The length is compared with the bytes left before it is added, so a huge value can neither
  // wrap the position nor be cut by the cast.
  if (script_len->first > tx.size() - c.pos) return malformed();
  c.pos += static_cast<std::size_t>(script_len->first);
  if (!c.take(4)) return malformed();
  const std::span<const std::uint8_t> script = tx.subspan(script_start, static_cast<std::size_t>(script_len->first));

  const bool null_prev = std::all_of(tx.begin() + prev_out, tx.begin() + prev_out + 32, [](auto v) { return v == 0; });
  if (!null_prev || detail::read_u32(tx.data() + prev_out + 32) != 0xffffffffu)
    return std::unexpected(AiPowError::of(AiPowErrorKind::GliskAuxNotCoinbase));

  auto outputs = read_compact_size(tx, c.pos);
  if (!outputs || outputs->first == 0) return malformed();
  c.pos = outputs->second;
  // Each pass consumes at least nine bytes or fails, so a huge claimed count ends at the end of
  // the data.
  for (std::uint64_t o = 0; o < outputs->first; ++o) {
    if (!c.take(8) || c.pos >= tx.size()) return malformed();
    auto len = read_compact_size(tx, c.pos);
    if (!len || len->first > tx.size() - len->second) return malformed();
    c.pos = len->second + static_cast<std::size_t>(len->first);
  }
  // The body stops before the witness, which the transaction id does not cover.
  const std::size_t body_end = c.pos;
  if (witness) {
    // Only one witness stack is read because there is exactly one input.
    auto items = read_compact_size(tx, c.pos);
    if (!items) return malformed();
    c.pos = items->second;
    for (std::uint64_t i = 0; i < items->first; ++i) {
      auto len = read_compact_size(tx, c.pos);
      if (!len || len->first > tx.size() - len->second) return malformed();
      c.pos = len->second + static_cast<std::size_t>(len->first);
    }
  }
  // Exactly the lock time must remain, so trailing bytes are refused.
  if (tx.size() - c.pos != 4) return malformed();

  const auto tag = std::span(reinterpret_cast<const std::uint8_t*>(aux_commitment_tag.data()), aux_commitment_tag.size());
  const auto hits = find_tag_positions(script, tag);
  if (hits.empty()) return std::unexpected(AiPowError::of(AiPowErrorKind::GliskAuxCommitmentTagMissing));
  if (hits.size() > 1) return std::unexpected(AiPowError::of(AiPowErrorKind::GliskAuxCommitmentTagNotUnique, hits.size()));
  const std::size_t at = hits[0] + tag.size();
  // A commitment that is cut short or differs is reported as a missing tag, the same error as no
  // tag at all.
  if (script.size() - at < 32 || !std::equal(expected.begin(), expected.end(), script.begin() + at))
    return std::unexpected(AiPowError::of(AiPowErrorKind::GliskAuxCommitmentTagMissing));

  // Joins version, body and lock time, leaving out marker, flag and witness. Without a witness
  // this equals the whole transaction.
  std::vector<std::uint8_t> stripped(tx.begin(), tx.begin() + 4);
  stripped.insert(stripped.end(), tx.begin() + body_start, tx.begin() + body_end);
  stripped.insert(stripped.end(), tx.end() - 4, tx.end());
  Bytes32 txid = double_sha256(stripped);
  // The digest is reversed because header.merkle_root is compared in the opposite byte order.
  std::reverse(txid.begin(), txid.end());
  if (txid != header.merkle_root) return std::unexpected(AiPowError::of(AiPowErrorKind::GliskAuxMerkleRootMismatch));
  return {};
}

}  // namespace gq::aipow
