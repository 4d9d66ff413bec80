#pragma once
// ProveRequest: the JSON document that asks for one proof, and its reading and writing.
//
// Reading is strict: exactly one JSON value (whitespace around it only), at most 127 levels of
// nesting; every record in object form (keys in any order, unknown keys skipped with their value,
// a field twice is an error, null is an absent optional) or array form (field values in
// declaration order); integers must be whole non-negative numbers in range, never strings; the
// target domain is "consensus" or "jackpot" (or an object with that single key and a null value).
// Errors name the line and column. Values are only read here; their rules are checked by
// validate_prove_request.
//
// Writing lists every field in declaration order; absent optionals are null.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace gq::cli {

struct MatrixSeeds {
  std::string a;
  std::string b;
  std::string hi;
  friend bool operator==(const MatrixSeeds&, const MatrixSeeds&) = default;
};

struct AuxInclusionDoc {
  std::string coinbase_tx;
  std::vector<std::string> merkle_branch;
  friend bool operator==(const AuxInclusionDoc&, const AuxInclusionDoc&) = default;
};

enum class TargetDomain : std::uint8_t { Consensus, Jackpot };

struct MergeJob {
  std::string chain;
  std::string aux_commitment;
  std::string quor_block_commitment;
  std::string aux_target;
  TargetDomain aux_target_domain = TargetDomain::Consensus;
  std::optional<std::string> consensus_target;
  std::uint32_t pow_len = 0;
  std::uint64_t candidate_id = 0;
  std::string aux_bytes;
  AuxInclusionDoc aux_inclusion;
  std::optional<std::uint64_t> ttl_ms;
  std::optional<std::string> verifier_key_digest;
  bool lazy_cert = false;
  friend bool operator==(const MergeJob&, const MergeJob&) = default;
};

struct ProveRequest {
  std::uint32_t schema = 0;
  std::string prover_revision;
  std::string job_id;
  std::string header_hex;
  std::string config_hex;
  std::uint32_t m = 0;
  std::uint32_t n = 0;
  std::uint32_t k = 0;
  std::uint32_t rank = 0;
  std::uint32_t a_offset = 0;
  std::uint32_t b_offset = 0;
  std::string jackpot_hash;
  MatrixSeeds matrix_seeds;
  MergeJob merge;
  friend bool operator==(const ProveRequest&, const ProveRequest&) = default;
};

inline constexpr std::size_t max_json_depth = 127;

// Maps the bytes onto a ProveRequest; the error is the reader's message with its position.
[[nodiscard]] std::expected<ProveRequest, platform::Error> parse_prove_request(std::span<const std::uint8_t> bytes);

// Two-space indented JSON without a final newline, and the compact one-line form.
std::string request_to_json_pretty(const ProveRequest& request);
std::string request_to_json(const ProveRequest& request);

const char* target_domain_name(TargetDomain d);

}  // namespace gq::cli
