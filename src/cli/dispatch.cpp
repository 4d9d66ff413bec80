#include "cli/dispatch.h"

#include <array>
#include <string_view>
#include <utility>

#include "cli/commands.h"
#include "cli/standard_output.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "platform/printable.h"

namespace gq::cli {
namespace {

std::unexpected<platform::Error> usage() { return std::unexpected(platform::Error(usage_message)); }

struct CommandShape {
  std::string_view word;
  CommandWord command;
  std::size_t argument_count;  // counting the program's name; 0: any from 2 on
};

constexpr std::array<CommandShape, 6> shapes{{
    {"--revision", CommandWord::Revision, 0},
    {"preflight", CommandWord::Preflight, 3},
    {"inspect", CommandWord::Inspect, 4},
    {"prove", CommandWord::Prove, 4},
    {"fixture", CommandWord::Fixture, 3},
    {"complete-fixture", CommandWord::CompleteFixture, 3},
}};

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = platform::decode_utf8_char(s.substr(i)).length;
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::expected<CommandLine, platform::Error> parse_command_line(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  for (const CommandShape& shape : shapes) {
    if (args[1] != shape.word) continue;
    if (shape.command == CommandWord::Revision) return CommandLine{};
    if (args.size() != shape.argument_count) return usage();
    // Operands are used as paths and may be echoed in messages; they must be UTF-8 text.
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (!valid_utf8(args[i])) {
        return std::unexpected(
            platform::Error("command-line argument " + std::to_string(i) + " is not valid UTF-8"));
      }
    }
    return CommandLine{shape.command, std::vector<std::string>(args.begin() + 2, args.end())};
  }
  return usage();
}

std::expected<void, platform::Error> run_command(const CommandLine& line, platform::ProverProfile profile) {
  const std::vector<std::string>& o = line.operands;
  switch (line.word) {
    case CommandWord::Revision:
      return write_stdout(std::string(prover_revision_text) + "\n");
    case CommandWord::Preflight:
      return run_preflight(o[0]);
    case CommandWord::Inspect:
      return run_inspect(o[0], o[1]);
    case CommandWord::Prove:
      return run_prove(o[0], o[1], profile);
    case CommandWord::Fixture:
      return run_fixture(o[0]);
    case CommandWord::CompleteFixture:
      return run_complete_fixture(o[0]);
  }
  return usage();
}

std::expected<void, platform::Error> dispatch(const std::vector<std::string>& args) {
  auto line = parse_command_line(args);
  if (!line) return std::unexpected(std::move(line.error()));
  if (line->word == CommandWord::Revision) return run_command(*line, platform::ProverProfile{});
  if (auto r = platform::configure_logging_from_env(); !r) return r;
  if (auto n = platform::configured_worker_count(); !n) return std::unexpected(n.error());
  auto profile = platform::prover_profile_from_env();
  if (!profile) return std::unexpected(profile.error());
  return run_command(*line, *profile);
}

// Every echoed value is already escaped where it is quoted; this pass keeps the line one printable
// line even if a message slips through unescaped.
std::string error_line(const platform::Error& error) {
  return error_prefix + platform::printable_line(error.line());
}

}  // namespace gq::cli
