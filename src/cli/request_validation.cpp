/*
 * Applies the field rules to a parsed request before costly work starts, and holds the hex and
 * seed parsers those rules use. validate_prove_request runs the checks in a fixed order, from
 * schema and hex fields through the merge job to the matrix size, and returns the first error. The
 * order decides which message a request with several faults gets. The parsers keep no state and
 * can be called on their own to obtain the decoded values.
 */
#include "cli/request_validation.h"

#include <fmt/format.h>

#include "cli/dispatch.h"
#include "cli/merge_targets.h"
#include "platform/hex.h"

namespace gq::cli {
namespace {

// The general hex rule: even length and hex digits only, reported under `context`.
std::expected<void, platform::Error> check_general_hex(std::string_view text, const char* context) {
  if (auto bytes = platform::hex_decode(text); !bytes)
    return std::unexpected(platform::Error::from(bytes.error()).context(context));
  return {};
}

std::unexpected<platform::Error> wrong_hex_length(std::size_t n) {
  return std::unexpected(platform::Error(fmt::format("expected {} bytes of hex", n)));
}

// max_len counts hex characters, not bytes: a limit of 2048 admits 1024 bytes. Empty text gets the
// size message, not the hex one.
std::expected<void, platform::Error> check_sized_hex(std::string_view text, std::size_t max_len,
                                                     const char* size_message, const char* hex_context) {
  if (text.empty() || text.size() > max_len) return std::unexpected(platform::Error(size_message));
  return check_general_hex(text, hex_context);
}

std::expected<std::uint64_t, platform::Error> parse_seed(std::string_view text) {
  if (text.size() != 16) return std::unexpected(platform::Error("matrix seed must be 16 hex digits"));
  std::string_view digits = text;
  // The sign takes one of the 16 places, so 15 digits remain: "+00000000000000f" is 15. A second
  // sign fails as an invalid digit.
  if (digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t v = 0;
  for (const char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0)
      return std::unexpected(platform::Error("invalid digit found in string").context("invalid matrix seed"));
    // Each digit moves the value up by four bits: "1f" at the end gives 1, then 1 * 16 + 15 = 31.
    // At most 16 digits fill the 64 bits exactly, so nothing is shifted out.
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  return v;
}

}  // namespace

// The length is tested first, so text that is both too short and not hex reports the length. For n
// = 32 it must have 64 characters.
std::expected<void, platform::Error> check_fixed_hex(std::string_view text, std::size_t n) {
  if (text.size() != 2 * n) return wrong_hex_length(n);
  return check_general_hex(text, "invalid hex");
}

// Decodes once, straight into the result; the errors are check_fixed_hex's for 32 bytes.
std::expected<aipow::Bytes32, platform::Error> parse_hex32(std::string_view text) {
  aipow::Bytes32 out{};
  if (text.size() != 2 * out.size()) return wrong_hex_length(out.size());
  if (auto r = platform::hex_decode_into(text, out); !r)
    return std::unexpected(platform::Error::from(r.error()).context("invalid hex"));
  return out;
}

std::expected<ParsedSeeds, platform::Error> parse_matrix_seeds(const MatrixSeeds& seeds) {
  ParsedSeeds out;
  // Pairs each text with the field it fills, in the order a, b, hi; the first bad seed ends the
  // loop and its error is returned.
  for (auto [text, target] : {std::pair{&seeds.a, &out.a}, std::pair{&seeds.b, &out.b}, std::pair{&seeds.hi, &out.hi}}) {
    auto v = parse_seed(*text);
    if (!v) return std::unexpected(v.error());
    *target = *v;
  }
  return out;
}

// Zero padding gives the 16 characters parse_seed demands, so the output reads back to the same
// numbers: 255 becomes 00000000000000ff.
MatrixSeeds format_matrix_seeds(std::uint64_t a, std::uint64_t b, std::uint64_t hi) {
  return MatrixSeeds{fmt::format("{:016x}", a), fmt::format("{:016x}", b), fmt::format("{:016x}", hi)};
}

std::expected<void, platform::Error> validate_prove_request(const ProveRequest& r) {
  if (r.schema != 1 || r.prover_revision != prover_revision_text)
    return std::unexpected(platform::Error("prover revision/schema mismatch"));
  // The sizes are in bytes, so the header needs 152 characters and the config 104.
  if (auto v = check_fixed_hex(r.header_hex, 76); !v) return v;
  if (auto v = check_fixed_hex(r.config_hex, 52); !v) return v;
  if (auto v = check_fixed_hex(r.jackpot_hash, 32); !v) return v;
  if (auto v = parse_matrix_seeds(r.matrix_seeds); !v) return std::unexpected(v.error());
  const MergeJob& m = r.merge;
  if (m.chain != "quorvanta") return std::unexpected(platform::Error("unsupported auxiliary chain"));
  if (m.pow_len != 64) return std::unexpected(platform::Error("unsupported QUOR pow_len"));
  if (auto v = check_fixed_hex(m.aux_commitment, 32); !v) return v;
  if (auto v = check_fixed_hex(m.quor_block_commitment, 32); !v) return v;
  if (auto v = check_fixed_hex(m.aux_target, 32); !v) return v;
  // Only success matters here; the target itself is dropped and derived again in
  // validate_request_context.
  if (auto v = check_target_domain(m); !v) return std::unexpected(v.error());
  if (auto v = check_sized_hex(m.aux_bytes, 2048, "invalid aux_bytes size", "invalid aux_bytes hex"); !v) return v;
  if (auto v = check_sized_hex(m.aux_inclusion.coinbase_tx, 8192, "invalid coinbase size", "invalid coinbase hex"); !v)
    return v;
  if (!m.aux_inclusion.merkle_branch.empty())
    return std::unexpected(platform::Error("only coinbase-only merge templates are supported"));
  // An absent ttl passes; only an explicit 0 counts as expired.
  if (m.ttl_ms && *m.ttl_ms == 0) return std::unexpected(platform::Error("expired auxiliary candidate"));
  // The digest may be absent, but when present it must hold between 1 and 1024 characters of valid
  // hex.
  if (m.verifier_key_digest) {
    if (auto v = check_sized_hex(*m.verifier_key_digest, 1024, "invalid verifier digest size",
                                 "invalid verifier digest hex");
        !v)
      return v;
  }
  // Rows of both matrices times k, one byte per element. Three values near 2^32 give almost 2^65,
  // which would wrap in 64 bits and could slip under the limit, hence the 128-bit type.
  const unsigned __int128 bytes = (static_cast<unsigned __int128>(r.m) + r.n) * r.k;
  if (bytes >> 64 != 0) return std::unexpected(platform::Error("matrix size overflow"));
  if (r.m == 0 || r.n == 0 || r.k == 0 || r.rank == 0) return std::unexpected(platform::Error("zero matrix dimension"));
  // The limit itself is allowed: m = n = k = 65,536 gives 131,072 * 65,536 = 2^33 and passes,
  // while k = 65,537 fails.
  if (bytes > max_matrix_bytes) return std::unexpected(platform::Error("matrix snapshot exceeds 8 GiB limit"));
  // Offsets count from zero, so the last valid a_offset is m - 1. Zero dimensions were refused
  // above; otherwise they would end up here with a misleading message.
  if (r.a_offset >= r.m || r.b_offset >= r.n) return std::unexpected(platform::Error("tile outside matrix"));
  return {};
}

}  // namespace gq::cli
