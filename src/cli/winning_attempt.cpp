/*
 * Turns a request file into a verified winning ticket, or into the first error met on the way.
 * check_winning_attempt drives the work: it reads and validates the request, lets the caller's
 * hook reject the context, replays the matrices from their seeds, recomputes the attempt from
 * them, and compares the outcome with the jackpot hash and commitment the request claims. Progress
 * goes to standard error; inspection_report returns its JSON as a string.
 */
#include "cli/winning_attempt.h"

#include <cstdio>

#include <fmt/format.h>

#include "aipow/targets.h"
#include "cli/request_validation.h"
#include "platform/hex.h"

namespace gq::cli {

void progress(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// Peels off the lowest digit and puts it in front, so 407 grows as "7", "07", "407". The do-while
// runs once even for 0, which gives "0" rather than an empty string.
std::string decimal(unsigned __int128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

std::expected<aipow::ReplayedMatrices, platform::Error> replay_request_matrices(const ProveRequest& r) {
  auto seeds = parse_matrix_seeds(r.matrix_seeds);
  if (!seeds) return std::unexpected(seeds.error());
  return aipow::replay_matrices(r.m, r.n, r.k, aipow::MatrixSeedValues{seeds->a, seeds->b, seeds->hi});
}

std::expected<CheckedAttempt, platform::Error> check_winning_attempt(const std::string& request_path,
                                                                     platform::Instant start,
                                                                     const ContextCheck& before_replay) {
  auto request = read_request(request_path);
  if (!request) return std::unexpected(request.error());
  auto context = validate_request_context(*request);
  if (!context) return std::unexpected(context.error());
  progress(fmt::format("validated context: {}x{}x{}, trace={} rows", request->m, request->n, request->k,
                       context->trace_height));
  // A default-constructed hook is empty and tests false; calling it would throw
  // std::bad_function_call. It sits ahead of the replay, so a context it rejects costs no matrix
  // work.
  if (before_replay) {
    if (auto ok = before_replay(*context); !ok) return std::unexpected(ok.error());
  }

  auto matrices = replay_request_matrices(*request);
  if (!matrices) return std::unexpected(matrices.error());
  progress(fmt::format("matrix replay complete in {:.3f}s", platform::elapsed_seconds(start)));

  auto ticket = aipow::verify_winning_attempt(context->header, context->config, context->matmul_params,
                                              request->a_offset, request->b_offset, matrices->a(), matrices->b(),
                                              context->quorvanta_target, pattern_limit, context->aux);
  if (!ticket) return std::unexpected(platform::Error::from(ticket.error()));
  auto reported = parse_hex32(request->jackpot_hash);
  if (!reported) return std::unexpected(reported.error());
  // verify_winning_attempt is not given the request's hash, so this comparison is what ties the
  // winning attempt to the reported one: an attempt that wins with another hash is refused.
  if (*reported != ticket->attempt.ticket.jackpot_hash)
    return std::unexpected(platform::Error("GPU jackpot differs from pinned prover transcript"));
  if (auto r = aipow::check_quorvanta_target(ticket->attempt.proof_params, context->quorvanta_target); !r)
    return std::unexpected(platform::Error::from(r.error()));
  auto advertised = parse_hex32(request->merge.aux_commitment);
  if (!advertised) return std::unexpected(advertised.error());
  if (*advertised != ticket->attempt.aux_commitment)
    return std::unexpected(platform::Error("attempt aux commitment drift"));
  progress(fmt::format("winning transcript verified in {:.3f}s", platform::elapsed_seconds(start)));
  // The four locals are moved from here, so nothing may read them after this line.
  return CheckedAttempt{std::move(*request), std::move(*context), std::move(*matrices), std::move(*ticket)};
}

std::string inspection_report(const aipow::WinningTicket& ticket, std::uint64_t trace_height,
                              unsigned __int128 elapsed_ms, std::uint64_t peak_rss_kib) {
  const auto& ctx = ticket.attempt.context;
  // Doubled braces are fmt's escape for literal ones.
  return fmt::format(
      "{{\n  \"elapsed_ms\": {},\n  \"hash_a\": \"{}\",\n  \"hash_b\": \"{}\",\n  \"jackpot_hash\": \"{}\",\n  "
      "\"peak_rss_kib\": {},\n  \"trace_height\": {}\n}}",
      decimal(elapsed_ms), platform::hex_encode(ctx.hash_a), platform::hex_encode(ctx.hash_b),
      platform::hex_encode(ticket.attempt.ticket.jackpot_hash), peak_rss_kib, trace_height);
}

}  // namespace gq::cli
