#include "cli/dispatch.h"

#include <cstdio>
#include <string_view>

#include "cli/commands.h"
#include "platform/printable.h"

namespace gq::cli {
namespace {

std::unexpected<platform::Error> usage() { return std::unexpected(platform::Error(usage_message)); }

}  // namespace

std::expected<void, platform::Error> dispatch(const std::vector<std::string>& args,
                                              platform::ProverProfile profile) {
  if (args.size() < 2) return usage();
  const std::string_view command = args[1];
  if (command == "--revision") {
    std::fputs(prover_revision_text, stdout);
    std::fputc('\n', stdout);
    return {};
  }
  if (command == "preflight") return args.size() == 3 ? run_preflight(args[2]) : usage();
  if (command == "inspect") return args.size() == 4 ? run_inspect(args[2], args[3]) : usage();
  if (command == "prove") return args.size() == 4 ? run_prove(args[2], args[3], profile) : usage();
  if (command == "fixture") return args.size() == 3 ? run_fixture(args[2]) : usage();
  if (command == "complete-fixture") return args.size() == 3 ? run_complete_fixture(args[2]) : usage();
  return usage();
}

// Every echoed value is already escaped where it is quoted; this pass keeps the line one printable
// line even if a message slips through unescaped.
std::string error_line(const platform::Error& error) {
  return error_prefix + platform::printable_line(error.line());
}

}  // namespace gq::cli
