#include "cli/commands.h"

#include "cli/error_format.h"

namespace gq::cli {
namespace {

std::expected<void, platform::Error> not_yet_available(const char* command) {
  return std::unexpected(error_from_format("the {} command is not yet available in this build", command));
}

}  // namespace

std::expected<void, platform::Error> run_preflight(const std::string&) { return not_yet_available("preflight"); }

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
