#pragma once
// The gate between a parsed request and everything that costs time or memory: build and schema,
// hex sizes and alphabets, seeds, the merge part (chain, targets, sizes, the coinbase-only
// template, expiry, verifier digest) and the matrix limits. Pure; stops at the first failing
// rule with its message (and the decoder's cause beneath it where there is one).

#include <cstdint>
#include <expected>
#include <string_view>

#include "aipow/glisk_header.h"
#include "cli/prove_request.h"
#include "platform/error.h"

namespace gq::cli {

inline constexpr std::uint64_t max_matrix_bytes = std::uint64_t{1} << 33;

struct ParsedSeeds {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t hi = 0;
};

// Exactly 2N characters ("expected {N} bytes of hex"), all hex digits ("invalid hex" over the
// decoder's cause).
[[nodiscard]] std::expected<void, platform::Error> check_fixed_hex(std::string_view text, std::size_t n);
[[nodiscard]] std::expected<aipow::Bytes32, platform::Error> parse_hex32(std::string_view text);

// Each seed: 16 characters, read base 16 with an optional leading '+'.
[[nodiscard]] std::expected<ParsedSeeds, platform::Error> parse_matrix_seeds(const MatrixSeeds& seeds);

// Three seeds as 16 lower-case hex digits each.
MatrixSeeds format_matrix_seeds(std::uint64_t a, std::uint64_t b, std::uint64_t hi);

[[nodiscard]] std::expected<void, platform::Error> validate_prove_request(const ProveRequest& request);

}  // namespace gq::cli
