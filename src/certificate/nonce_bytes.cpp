// Nonce bytes: the dense writer, the noun-to-bytes reader and the two parsers, each check in its
// fixed order.
#include "certificate/nonce_bytes.h"

#include <cstring>
#include <string_view>

#include "aipow/mining_config.h"
#include "noun/atom.h"
#include "noun/cue.h"

namespace gq::certificate {

using noun::AtomBytes;
using noun::CueLimits;
using noun::Noun;
using noun::NounError;
using noun::NounSpace;
using noun::atom_as_u64;
using noun::atom_block_count;
using noun::cell_head;
using noun::cell_tail;
using noun::cue_with_limits;

namespace {

using E = CertificateError;

// 4 magic bytes, 2 for the statement length, 4 for the coinbase length and 1 for the branch count
// make 11, the size of a nonce whose statement and coinbase are both empty.
constexpr std::size_t dense_frame_bytes = 11;  // magic, S, C and the branch count

std::unexpected<CertificateError> shape(std::string_view label) {
  return std::unexpected(E{E::Shape{label}});
}
std::unexpected<CertificateError> limit(std::string_view label) {
  return std::unexpected(E{E::LimitExceeded{label}});
}

// A little-endian reader over bytes whose length the caller has checked.
struct Cursor {
  // A view of the caller's bytes, which must outlive the cursor and the spans that take returns.
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;

  std::size_t remaining() const { return bytes.size() - pos; }
  // Reads n bytes and moves past them without a bounds check, so each caller compares remaining()
  // first. n must be at most 8, or the shift would reach the width of the result.
  std::uint64_t le(std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v |= std::uint64_t{bytes[pos + k]} << (8 * k);
    pos += n;
    return v;
  }
  // Returns a view, not a copy, so a field can be measured and checked before anything is
  // allocated for it.
  std::span<const std::uint8_t> take(std::size_t n) {
    const auto out = bytes.subspan(pos, n);
    pos += n;
    return out;
  }
  // Allocates n words up front and consumes 4 * n bytes, so both the count limit and the remaining
  // length must be checked before the call.
  std::vector<std::uint32_t> u32s(std::size_t n) {
    std::vector<std::uint32_t> out(n);
    for (auto& v : out) v = static_cast<std::uint32_t>(le(4));
    return out;
  }
};

// Keeps only the low n bytes of v, so the caller must bound v first. In two bytes 65,535 becomes
// ff ff, while 65,536 would become 00 00.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// The labels of one layout's checks.
struct NonceLabels {
  std::string_view magic_text;
  std::string_view too_long;
  std::string_view too_short;
  std::string_view magic;
  std::string_view statement_length;
  std::string_view coinbase_length;
  std::string_view coinbase_bytes;
  std::string_view branch_length;
  std::string_view merkle_branch;
};
constexpr NonceLabels dense_labels{"AIP1",
                                   "ai-pow nonce bytes",
                                   "ai-pow nonce is too short",
                                   "ai-pow nonce magic",
                                   "ai-pow nonce statement length",
                                   "ai-pow nonce coinbase length",
                                   "ai-pow nonce coinbase bytes",
                                   "ai-pow nonce branch length",
                                   "ai-pow nonce merkle branch"};
constexpr NonceLabels moe_labels{"AIM1",
                                 "ai-pow MoE nonce bytes",
                                 "ai-pow MoE nonce is too short",
                                 "ai-pow MoE nonce magic",
                                 "ai-pow MoE nonce statement length",
                                 "ai-pow MoE nonce coinbase length",
                                 "ai-pow MoE nonce coinbase bytes",
                                 "ai-pow MoE nonce branch length",
                                 "ai-pow MoE nonce merkle branch"};

// The fields both layouts share, up to and including the branch count (after the overall length
// check, which differs). Leaves the cursor after the branch count.
std::expected<DenseNonce, CertificateError> parse_common(Cursor& c, const NonceLabels& l) {
  const std::size_t n = c.bytes.size();
  // From here on the four magic bytes and the two length bytes can be read without another check.
  if (n < dense_frame_bytes) return shape(l.too_short);
  if (std::memcmp(c.bytes.data(), l.magic_text.data(), 4) != 0) return shape(l.magic);
  c.pos = 4;
  const std::size_t s = static_cast<std::size_t>(c.le(2));
  // The 6 bytes are the magic and the statement length itself. With s = 200 the input needs at
  // least 206 bytes for the statement to be taken.
  if (n < s + 6) return shape(l.statement_length);
  auto statement = decode_nonce_statement(c.take(s));
  if (!statement) return std::unexpected(statement.error());
  // Five bytes are the coinbase length and the branch count, the least that can follow the
  // statement.
  if (c.remaining() < 5) return shape(l.coinbase_length);
  const std::size_t coinbase_len = static_cast<std::size_t>(c.le(4));
  // The limit is tested before the actual length, so a huge declared coinbase reports
  // LimitExceeded even when the input is also too short for it.
  if (coinbase_len > max_nonce_coinbase_bytes) return limit(l.coinbase_bytes);
  // The 10 bytes are magic, statement length and coinbase length. With s = 200 and a coinbase of
  // 300 at least 510 bytes are needed, and the branch count would be byte 511, which the check
  // after the take covers.
  if (n < s + 10 + coinbase_len) return shape(l.coinbase_length);
  DenseNonce nonce;
  nonce.statement = std::move(*statement);
  const auto coinbase = c.take(coinbase_len);
  if (c.remaining() == 0) return shape(l.branch_length);
  // A nonzero count is refused at once, so no branch hashes are read and merkle_branch stays
  // empty.
  if (c.le(1) != 0) return limit(l.merkle_branch);
  // The coinbase is copied only now, after the last check of the shared fields. The span still
  // points into the input, so moving the statement has not disturbed it.
  nonce.coinbase.assign(coinbase.begin(), coinbase.end());
  return nonce;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, CertificateError> encode_nonce_statement(
    const aipow::MergePublicStatement& frame, const aipow::QuorvantaAux& aux) {
  auto aux_bytes = aux.encode();
  if (!aux_bytes) return std::unexpected(E{E::GliskMergeStatement{aux_bytes.error()}});
  // The frame is copied because its aux_bytes are replaced by the fresh encoding of aux. Whatever
  // aux_bytes the caller left in the frame have no effect on the result.
  aipow::MergePublicStatement statement = frame;
  statement.aux_bytes = std::move(*aux_bytes);
  auto bytes = statement.encode();
  if (!bytes) return std::unexpected(E{E::GliskMergeStatement{bytes.error()}});
  return std::move(*bytes);
}

std::expected<NonceStatement, CertificateError> decode_nonce_statement(std::span<const std::uint8_t> bytes) {
  auto statement = aipow::MergePublicStatement::decode(bytes);
  if (!statement) return std::unexpected(E{E::GliskMergeStatement{statement.error()}});
  // The aux record is decoded from the bytes inside the statement, so both parts of the result
  // describe the same input. A bad aux record fails the whole statement.
  auto aux = aipow::QuorvantaAux::decode(statement->aux_bytes);
  if (!aux) return std::unexpected(E{E::GliskMergeStatement{aux.error()}});
  return NonceStatement{std::move(*statement), std::move(*aux)};
}

std::expected<std::vector<std::uint8_t>, CertificateError> write_dense_nonce(
    std::span<const std::uint8_t> statement, std::span<const std::uint8_t> coinbase,
    std::span<const aipow::Bytes32> merkle_branch) {
  // These limits also make the length fields below exact: 65,535 is the largest value two bytes
  // hold, and 100,000 fits in four.
  if (statement.size() > max_nonce_statement_bytes) return limit("ai-pow nonce statement bytes");
  if (coinbase.size() > max_nonce_coinbase_bytes) return limit("ai-pow nonce coinbase bytes");
  if (!merkle_branch.empty()) return limit("ai-pow nonce merkle branch");
  std::vector<std::uint8_t> out;
  out.reserve(dense_frame_bytes + statement.size() + coinbase.size());
  out.insert(out.end(), dense_labels.magic_text.begin(), dense_labels.magic_text.end());
  put_le(out, statement.size(), 2);
  out.insert(out.end(), statement.begin(), statement.end());
  put_le(out, coinbase.size(), 4);
  out.insert(out.end(), coinbase.begin(), coinbase.end());
  // The branch count, zero because a non-empty branch was refused above. This last byte means the
  // nonce ends in a zero, which an atom cannot keep, so the noun form needs its explicit length.
  out.push_back(0);
  return out;
}

std::expected<std::vector<std::uint8_t>, CertificateError> decode_nonce_octs(Noun nonce,
                                                                             const NounSpace& space,
                                                                             std::uint64_t max_length,
                                                                             std::uint64_t max_atom_bytes) {
  constexpr std::string_view label = "ai-pow nonce";
  if (!nonce.is_cell()) return shape(label);
  const Noun head = cell_head(nonce, space);
  // A cell as the length gets the same IntegerOutOfRange error as an atom that atom_as_u64
  // refuses, because both leave n without a value.
  const auto n = head.is_cell() ? std::expected<std::uint64_t, NounError>(std::unexpected(NounError::NotAtom))
                                : atom_as_u64(head, space);
  if (!n) return std::unexpected(E{E::IntegerOutOfRange{label}});
  // A zero length is refused here too, so the result is never empty. The mismatch reports
  // max_length as the expected value.
  if (*n == 0 || *n > max_length) return std::unexpected(E{E::PackedLengthMismatch{label, max_length, *n}});
  // The atom limit is compared with the largest acceptable length, not with the declared one. A
  // limit below max_length therefore fails even for a short nonce.
  if (max_atom_bytes < max_length) return limit("atom bytes");
  const Noun atom = cell_tail(nonce, space);
  if (atom.is_cell()) return shape("expected atom bytes");
  const std::uint64_t m = atom_block_count(3, atom, space);
  // The atom may be shorter than the declared length but not longer. Length 11 with a 10-byte atom
  // gives one padding zero, while length 9 with the same atom is a mismatch.
  if (m > *n) return std::unexpected(E{E::PackedLengthMismatch{label, *n, m}});
  if (m > max_atom_bytes) return limit("atom bytes");
  // The buffer starts as zeros, so the trailing zero bytes that the atom dropped are already in
  // place after the copy.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(*n), 0);
  // The temporary AtomBytes lives until the end of this statement, long enough for the copy. For
  // the zero atom m is 0 and the buffer stays all zeros.
  if (m > 0) std::memcpy(out.data(), AtomBytes(atom, space).span().data(), static_cast<std::size_t>(m));
  return out;
}

std::expected<std::vector<std::uint8_t>, CertificateError> decode_nonce_octs_from_jam(
    std::span<const std::uint8_t> jammed, std::uint64_t max_length, const CueLimits& limits) {
  auto slab = cue_with_limits(jammed, limits);
  if (!slab) return std::unexpected(cue_refused(slab.error()));
  // The slab owns the nouns and is freed on return. That is fine because decode_nonce_octs copies
  // the bytes into its own vector.
  return decode_nonce_octs(slab->root(), NounSpace{}, max_length, limits.max_atom_bytes);
}

std::expected<DenseNonce, CertificateError> parse_dense_nonce(std::span<const std::uint8_t> bytes) {
  // The length is tested before any parsing, so an oversized input costs no decoding work.
  if (bytes.size() > max_dense_nonce_bytes) return limit(dense_labels.too_long);
  Cursor c{bytes};
  auto nonce = parse_common(c, dense_labels);
  if (!nonce) return nonce;
  // parse_common stops right after the branch count, so a single further byte makes the nonce
  // invalid.
  if (c.remaining() != 0) return shape("ai-pow nonce trailing bytes");
  return nonce;
}

std::expected<MoeNonce, CertificateError> parse_moe_nonce(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > max_moe_nonce_bytes) return limit(moe_labels.too_long);
  Cursor c{bytes};
  auto dense = parse_common(c, moe_labels);
  // The error is wrapped again because the two parsers return different value types.
  if (!dense) return std::unexpected(dense.error());

  const auto& params = dense->statement.statement.params_bytes;
  const auto config = aipow::MiningConfig::decode(
      std::span<const std::uint8_t>(params).first(aipow::MiningConfig::encoded_len));
  if (!config) return std::unexpected(E{E::GliskMergeStatement{config.error()}});
  // The expert count comes from the mining configuration in the statement, not from the tail. It
  // fixes how many offsets follow, so it must be known before the tail can be measured.
  const std::size_t e = config->num_experts();
  if (e == 0) return shape("ai-pow MoE nonce core is not GROUPED_GEMM (e == 0)");
  if (e > max_moe_experts) return limit("ai-pow MoE experts");
  // The fixed part is 2 bytes of expert index, 32 of routing root and 1 of outer count, plus 4 per
  // expert. For e = 8 that is 67 bytes, so all reads up to the outer count stay in bounds.
  if (c.remaining() < 4 * e + 35) return shape("ai-pow MoE nonce tail");

  MoeNonce nonce;
  nonce.expert_idx = static_cast<std::uint16_t>(c.le(2));
  // The index is zero-based, so with 8 experts 7 is the last one accepted.
  if (nonce.expert_idx >= e) return shape("ai-pow MoE expert_idx out of range");
  nonce.routing_offsets = c.u32s(e);
  const auto root = c.take(32);
  std::memcpy(nonce.routing_root.data(), root.data(), root.size());
  const std::size_t outer = static_cast<std::size_t>(c.le(1));
  if (outer > max_moe_outer_indices) return limit("ai-pow MoE outer indices");
  // The extra 4 bytes are the routing count that follows the outer indices. With 3 outer indices
  // 16 bytes must remain.
  if (c.remaining() < 4 * outer + 4) return shape("ai-pow MoE nonce outer/routing length");
  nonce.outer_indices = c.u32s(outer);
  const std::uint64_t routing = c.le(4);
  if (routing > max_moe_routing_entries) return limit("ai-pow MoE routing_data");
  // Equality rejects both missing and surplus bytes in one test. routing is at most 235,626 here,
  // so the product cannot overflow.
  if (c.remaining() != 4 * routing) return shape("ai-pow MoE nonce trailing bytes");
  nonce.routing_data = c.u32s(static_cast<std::size_t>(routing));
  // The shared fields are moved last, since params refers to memory inside dense.
  nonce.dense = std::move(*dense);
  return nonce;
}

}  // namespace gq::certificate
