#pragma once
// The common first half of `inspect` and `prove`: read and validate the request, replay the
// matrices, re-derive the attempt and check it wins and matches what the request claims. Writes
// the three progress lines on standard error.

#include <expected>
#include <functional>
#include <string>

#include "aipow/attempt.h"
#include "aipow/matrix_replay.h"
#include "cli/prove_request.h"
#include "cli/request_context.h"
#include "platform/clock.h"
#include "platform/error.h"

namespace gq::cli {

struct CheckedAttempt {
  ProveRequest request;
  RequestContext context;
  aipow::ReplayedMatrices matrices;
  aipow::WinningTicket ticket;
};

// Writes one progress line on standard error, at once.
void progress(const std::string& line);

// Replays the request's matrices from its seeds.
[[nodiscard]] std::expected<aipow::ReplayedMatrices, platform::Error> replay_request_matrices(
    const ProveRequest& request);

// A check of the validated context, run before the matrices are replayed.
using ContextCheck = std::function<std::expected<void, platform::Error>(const RequestContext&)>;

// Steps up to "winning transcript verified"; times count from `start`. `before_replay`, when
// given, runs right after the "validated context" line and its failure ends the steps there.
[[nodiscard]] std::expected<CheckedAttempt, platform::Error> check_winning_attempt(
    const std::string& request_path, platform::Instant start, const ContextCheck& before_replay = {});

// inspection.json: members sorted by name, two-space indentation, no final newline.
std::string inspection_report(const aipow::WinningTicket& ticket, std::uint64_t trace_height, unsigned __int128 elapsed_ms,
                              std::uint64_t peak_rss_kib);

// Whole milliseconds as a decimal number of any length.
std::string decimal(unsigned __int128 value);

}  // namespace gq::cli
