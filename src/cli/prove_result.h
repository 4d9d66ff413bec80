#pragma once
// ProveResult: the document a successful `prove` reports itself in, written to OUTDIR/result.json
// (pretty: two-space indentation, no final newline) and as one compact line on standard output.
//
// Members in this order: schema, prover_revision, job_id, jackpot_hash, verifier_key_digest,
// raw_jam_bytes, elapsed_ms, peak_rss_kib, locally_verified. Integers are plain decimals of any
// length (elapsed_ms is 128-bit), strings escaped by the JSON writer. check_prove_result tests a
// result against its request and the artifact bytes before anything is written.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "cli/prove_request.h"
#include "platform/error.h"

namespace gq::cli {

struct ProveResult {
  std::uint32_t schema = 1;
  std::string prover_revision;
  std::string job_id;
  std::string jackpot_hash;
  std::string verifier_key_digest;  // 80 lower-case hex digits
  std::uint64_t raw_jam_bytes = 0;
  unsigned __int128 elapsed_ms = 0;
  std::uint64_t peak_rss_kib = 0;
  bool locally_verified = false;

  // {"schema":1,...,"locally_verified":true} on one line.
  std::string serialize() const;
  // The same members, one per line, indented by two spaces; no final newline.
  std::string serialize_pretty() const;
};

inline constexpr std::size_t max_artifact_bytes = 4'194'304;

// In order, the first failure ends it: "prover result revision mismatch", "prover returned a
// different winning attempt", "prover did not verify artifact", "invalid artifact length",
// "missing verifier digest" / "verifier setup digest mismatch". Only the artifact's length counts.
[[nodiscard]] std::expected<void, platform::Error> check_prove_result(const ProveRequest& request,
                                                                      const ProveResult& result,
                                                                      std::span<const std::uint8_t> artifact);

}  // namespace gq::cli
