#include "cli/commands.h"

#include <cstdio>

#include "cli/error_format.h"
#include "cli/request_context.h"

namespace gq::cli {
namespace {

std::expected<void, platform::Error> not_yet_available(const char* command) {
  return std::unexpected(error_from_format("the {} command is not yet available in this build", command));
}

}  // namespace

std::expected<void, platform::Error> run_preflight(const std::string& request_path) {
  auto request = read_request(request_path);
  if (!request) return std::unexpected(request.error());
  auto context = validate_request_context(*request);
  if (!context) return std::unexpected(context.error());
  const std::string line = preflight_report(*request, *context) + "\n";
  std::fputs(line.c_str(), stdout);
  return {};
}

std::expected<void, platform::Error> run_inspect(const std::string&, const std::string&) {
  return not_yet_available("inspect");
}

std::expected<void, platform::Error> run_prove(const std::string&, const std::string&) {
  return not_yet_available("prove");
}

std::expected<void, platform::Error> run_fixture(const std::string&) { return not_yet_available("fixture"); }

std::expected<void, platform::Error> run_complete_fixture(const std::string&) {
  return not_yet_available("complete-fixture");
}

}  // namespace gq::cli
