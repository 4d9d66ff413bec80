#include "cli/dispatch.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <new>
#include <string_view>
#include <utility>

#include "cli/commands.h"
#include "cli/standard_output.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/pool.h"
#include "platform/printable.h"

namespace gq::cli {
namespace {

std::unexpected<platform::Error> usage() { return std::unexpected(platform::Error(usage_message)); }

struct CommandShape {
  std::string_view word;
  CommandWord command;
  std::size_t argument_count;  // counting the program's name; 0: any from 2 on
  bool replays;                // replays the matrices, on the pool: the pool is started first
};

constexpr std::array<CommandShape, 6> shapes{{
    {"--revision", CommandWord::Revision, 0, false},
    {"preflight", CommandWord::Preflight, 3, false},
    {"inspect", CommandWord::Inspect, 4, true},
    {"prove", CommandWord::Prove, 4, true},
    {"fixture", CommandWord::Fixture, 3, false},
    {"complete-fixture", CommandWord::CompleteFixture, 3, true},
}};

bool uses_pool(CommandWord word) {
  for (const CommandShape& shape : shapes)
    if (shape.command == word) return shape.replays;
  return false;
}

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
  // Before the command reads anything: the memory estimate counts the workers that really run,
  // and a pool that cannot start is one error line instead of a proof that aborts.
  if (uses_pool(line->word)) {
    if (auto started = platform::start_pool(); !started) return std::unexpected(started.error());
  }
  // The one place where a failed allocation, in this thread or in a pool worker (the pool hands
  // it on to the loop's caller), becomes the command's error. What the failed step had built is
  // released on the way here, so the error line has the memory it needs.
  try {
    return run_command(*line, *profile);
  } catch (const std::bad_alloc&) {
    return std::unexpected(platform::Error(platform::out_of_memory_message));
  }
}

// Every echoed value is already escaped where it is quoted; this pass keeps the line one printable
// line even if a message slips through unescaped.
std::string error_line(const platform::Error& error) {
  return error_prefix + platform::printable_line(error.line());
}

int run_entry(const std::vector<std::string>& args) {
  static const std::string out_of_memory_line =
      std::string(error_prefix) + platform::out_of_memory_message + "\n";
  platform::install_out_of_memory_handler(out_of_memory_line.c_str());
  // A reader that has gone away is a write error like a full disk: the command reports it on its
  // error line and exits 1, instead of being killed without a word.
  std::signal(SIGPIPE, SIG_IGN);
  auto result = dispatch(args);
  // Every command flushes what it writes; this catches output left in the buffer by anything else.
  if (result) result = write_stdout({});
  if (!result) {
    const std::string line = error_line(result.error()) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return 1;
  }
  return 0;
}

}  // namespace gq::cli
