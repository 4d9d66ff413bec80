/*
 * Runs the commands as short chains of fallible steps: the first step that fails ends the command
 * and its error goes back to the caller. The two commands with an output directory share
 * check_winning_attempt and create that directory only once the check has passed. Both also take
 * the start time before anything is read, so the check counts towards the elapsed time. Short
 * results go to standard output, while reports and proof outputs are tied to the directory.
 */
#include "cli/commands.h"

#include "cli/fixture.h"
#include "cli/memory_check.h"
#include "cli/prove_pipeline.h"
#include "cli/request_context.h"
#include "cli/standard_output.h"
#include "cli/winning_attempt.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace gq::cli {
std::expected<void, platform::Error> run_preflight(const std::string& request_path) {
  auto request = read_request(request_path);
  if (!request) return std::unexpected(request.error());
  auto context = validate_request_context(*request);
  if (!context) return std::unexpected(context.error());
  return write_stdout(preflight_report(*request, *context) + "\n");
}

std::expected<void, platform::Error> run_inspect(const std::string& request_path, const std::string& out_dir) {
  const platform::Instant start = platform::monotonic_now();
  auto checked = check_winning_attempt(request_path, start);
  if (!checked) return std::unexpected(checked.error());
  if (auto made = platform::create_directories(out_dir); !made) return made;
  // Taken after the check and the directory creation but before the report is written, so the
  // figure leaves out the final file write.
  const unsigned __int128 elapsed_ms = platform::elapsed_millis(start);
  const std::string report =
      inspection_report(checked->ticket, checked->context.trace_height, elapsed_ms, platform::peak_rss_kib());
  return platform::write_file(out_dir + "/inspection.json", report);
}

std::expected<void, platform::Error> run_prove(const std::string& request_path, const std::string& out_dir,
                                               platform::ProverProfile profile) {
  const platform::Instant start = platform::monotonic_now();
  // A job that cannot fit the memory the process may use is refused before its matrices exist.
  auto checked = check_winning_attempt(request_path, start, check_job_memory);
  if (!checked) return std::unexpected(checked.error());
  if (auto made = platform::create_directories(out_dir); !made) return made;
  // An OUTDIR that cannot take the outputs is refused now, not after the whole proof.
  if (auto writable = platform::check_directory_writable(out_dir); !writable) return writable;
  // The original start instant is handed on, so time measured from it includes the checks above.
  return prove_checked_attempt(*checked, out_dir, profile, start);
}

std::expected<void, platform::Error> run_fixture(const std::string& path) {
  if (auto wrote = write_fixture(path); !wrote) return wrote;
  return write_stdout(path + "\n");
}

std::expected<void, platform::Error> run_complete_fixture(const std::string& path) {
  auto jackpot = complete_fixture(path);
  if (!jackpot) return std::unexpected(jackpot.error());
  // Prints the string that complete_fixture returned, where run_fixture echoes its path operand.
  return write_stdout(*jackpot + "\n");
}

}  // namespace gq::cli
