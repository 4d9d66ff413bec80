#pragma once
// The offline test request and its completion, for exercising the prover without a miner.
//
// The fixture is a fixed header whose merkle root is the id of a one-input coinbase carrying the
// aux commitment, a small dense config (8 x 16 tile, k 8192, rank 128), an easy target and
// placeholder seeds, offsets and jackpot hash. Completion fixes the seeds, replays the matrices
// and takes the first tile position whose attempt meets the Quorvanta target.

#include <cstdint>
#include <expected>
#include <string>

#include "aipow/matrix_replay.h"
#include "cli/prove_request.h"
#include "cli/request_context.h"
#include "platform/error.h"

namespace gq::cli {

inline constexpr const char* fixture_job_id = "offline-aux-fixture";

// The offline request, validated with the real context validation.
[[nodiscard]] std::expected<ProveRequest, platform::Error> build_fixture_request();

// Writes the fixture to `path`; returns nothing on success.
[[nodiscard]] std::expected<void, platform::Error> write_fixture(const std::string& path);

struct FixtureWinner {
  std::uint32_t a_offset = 0;
  std::uint32_t b_offset = 0;
  aipow::Bytes32 jackpot_hash{};
};

// The first tile position, rows outer and columns inner, whose attempt meets the context's
// Quorvanta target. Only a missed target skips a position; any other failure is returned.
[[nodiscard]] std::expected<FixtureWinner, platform::Error> search_fixture_winner(const ProveRequest& request,
                                                                                  const RequestContext& context,
                                                                                  const aipow::ReplayedMatrices& matrices);

// Completes the fixture at `path` in place; returns the winning jackpot hash as hex.
[[nodiscard]] std::expected<std::string, platform::Error> complete_fixture(const std::string& path);

}  // namespace gq::cli
