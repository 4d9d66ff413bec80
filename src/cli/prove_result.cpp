/*
 * Writes a ProveResult as JSON and tests it against the request it answers. Both serializers feed
 * the same member list to render and differ only in the punctuation they pass, so their keys,
 * order and values cannot drift apart. check_prove_result is independent of the text form and
 * compares the fields directly.
 */
#include "cli/prove_result.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "cli/dispatch.h"
#include "cli/winning_attempt.h"

namespace gq::cli {
namespace {

// Returns the text quoted and escaped; invalid UTF-8 is replaced, since the strict handler would
// throw.
std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The members as (key, value text) in their order.
std::array<std::pair<const char*, std::string>, 9> members(const ProveResult& r) {
  // Numbers are turned into text here because elapsed_ms has 128 bits, more than a JSON library
  // integer holds; std::to_string has no overload for it either, hence decimal.
  return {{{"schema", std::to_string(r.schema)},
           {"prover_revision", json_string(r.prover_revision)},
           {"job_id", json_string(r.job_id)},
           {"jackpot_hash", json_string(r.jackpot_hash)},
           {"verifier_key_digest", json_string(r.verifier_key_digest)},
           {"raw_jam_bytes", std::to_string(r.raw_jam_bytes)},
           {"elapsed_ms", decimal(r.elapsed_ms)},
           {"peak_rss_kib", std::to_string(r.peak_rss_kib)},
           {"locally_verified", r.locally_verified ? "true" : "false"}}};
}

std::string render(const ProveResult& r, const char* open, const char* separator, const char* colon,
                   const char* close) {
  std::string out = open;
  bool first = true;
  for (const auto& [key, value] : members(r)) {
    if (!first) out += separator;
    first = false;
    // The value is already JSON text and must not be quoted again. With the compact punctuation
    // the first member gives {"schema":1 and each later one starts with a comma.
    out += json_string(key) + colon + value;
  }
  return out + close;
}

// Folds only A to Z, independent of the locale: "AB" equals "ab", and two empty texts are equal.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::string ProveResult::serialize() const { return render(*this, "{", ",", ":", "}"); }

std::string ProveResult::serialize_pretty() const { return render(*this, "{\n  ", ",\n  ", ": ", "\n}"); }

std::expected<void, platform::Error> check_prove_result(const ProveRequest& request, const ProveResult& result,
                                                        std::span<const std::uint8_t> artifact) {
  const auto fail = [](const char* message) { return std::unexpected(platform::Error(message)); };
  if (result.schema != 1 || result.prover_revision != prover_revision_text)
    return fail("prover result revision mismatch");
  if (result.job_id != request.job_id || result.jackpot_hash != request.jackpot_hash)
    return fail("prover returned a different winning attempt");
  if (!result.locally_verified) return fail("prover did not verify artifact");
  if (artifact.empty() || artifact.size() > max_artifact_bytes || artifact.size() != result.raw_jam_bytes)
    return fail("invalid artifact length");
  const auto& pinned = request.merge.verifier_key_digest;
  // Without a pinned digest there is nothing to compare with, so any digest that is not empty
  // passes.
  if (!pinned) {
    if (result.verifier_key_digest.empty()) return fail("missing verifier digest");
  } else if (pinned->empty() && result.verifier_key_digest.empty()) {
    // Two empty digests would compare equal in the next branch, so this pair is caught first. An
    // empty pin against a real digest falls through and is a mismatch.
    return fail("missing verifier digest");
  } else if (!equal_ignoring_ascii_case(*pinned, result.verifier_key_digest)) {
    return fail("verifier setup digest mismatch");
  }
  return {};
}

}  // namespace gq::cli
