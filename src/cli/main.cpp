// Process entry: one command per process. Exit 0 on success; on error, one line on standard
// error ("GSK/QUOR prover: " and the error's chain) and exit 1.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/dispatch.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "platform/printable.h"
#include "platform/profile.h"

namespace {

// Arguments must be UTF-8 text; anything else is refused before dispatch.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = gq::platform::decode_utf8_char(s.substr(i)).length;
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::expected<void, gq::platform::Error> start(const std::vector<std::string>& args) {
  // The revision is printed whatever follows it and whatever the environment holds.
  if (args.size() >= 2 && args[1] == "--revision") return gq::cli::dispatch(args, gq::platform::ProverProfile{});
  if (auto r = gq::platform::configure_logging_from_env(); !r) return r;
  if (auto n = gq::platform::configured_worker_count(); !n) return std::unexpected(n.error());
  auto profile = gq::platform::prover_profile_from_env();
  if (!profile) return std::unexpected(profile.error());
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!valid_utf8(args[i])) {
      return std::unexpected(gq::platform::Error("command-line argument " + std::to_string(i) + " is not valid UTF-8"));
    }
  }
  return gq::cli::dispatch(args, *profile);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto result = start(args);
  std::fflush(stdout);
  if (!result) {
    const std::string line = gq::cli::error_line(result.error()) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return 1;
  }
  return 0;
}
