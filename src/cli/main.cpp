// Process entry: one command per process. Exit 0 on success; on error, one line on standard
// error ("GSK/QUOR prover: " and the error's chain) and exit 1.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "cli/standard_output.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "platform/profile.h"

namespace {

// The command line first, then the environment: a wrong command line is the usage error whatever
// the environment holds, and the revision is printed whatever it holds.
std::expected<void, gq::platform::Error> start(const std::vector<std::string>& args) {
  auto line = gq::cli::parse_command_line(args);
  if (!line) return std::unexpected(std::move(line.error()));
  if (line->word == gq::cli::CommandWord::Revision) return gq::cli::run_command(*line, gq::platform::ProverProfile{});
  if (auto r = gq::platform::configure_logging_from_env(); !r) return r;
  if (auto n = gq::platform::configured_worker_count(); !n) return std::unexpected(n.error());
  auto profile = gq::platform::prover_profile_from_env();
  if (!profile) return std::unexpected(profile.error());
  return gq::cli::run_command(*line, *profile);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone away is a write error like a full disk: the command reports it on its
  // error line and exits 1, instead of being killed without a word.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  auto result = start(args);
  // Every command flushes what it writes; this catches output left in the buffer by anything else.
  if (result) result = gq::cli::write_stdout({});
  if (!result) {
    const std::string line = gq::cli::error_line(result.error()) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return 1;
  }
  return 0;
}
