#pragma once
// The command line: which command an argument list names, and the dispatcher that runs it.
//
// The command line is checked before anything else the process reads: a wrong argument list is the
// usage error whatever the environment holds, and `--revision` prints whatever follows it.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/profile.h"

namespace gq::cli {

// PROVER_REVISION: the git commit this binary was built from, 40 lower-case hex digits.
extern const char prover_revision_text[];

inline constexpr const char* usage_message =
    "usage: brovantel-gsk-quor-prover --revision | preflight REQUEST | inspect REQUEST OUTDIR | prove "
    "REQUEST OUTDIR";

inline constexpr const char* error_prefix = "GSK/QUOR prover: ";

enum class CommandWord : std::uint8_t { Revision, Preflight, Inspect, Prove, Fixture, CompleteFixture };

// A command and its operands (paths as given; none for `--revision`).
struct CommandLine {
  CommandWord word = CommandWord::Revision;
  std::vector<std::string> operands;
};

// args[0] is the program's name. Fewer than two arguments, an unknown command word or a known word
// with the wrong argument count: the usage error. An operand that is not UTF-8 text: "command-line
// argument {} is not valid UTF-8" with its index in `args`.
[[nodiscard]] std::expected<CommandLine, platform::Error> parse_command_line(
    const std::vector<std::string>& args);

// Runs a parsed command. `profile` is the proof format `prove` writes, read once from the
// environment by dispatch.
[[nodiscard]] std::expected<void, platform::Error> run_command(const CommandLine& line,
                                                               platform::ProverProfile profile);

// parse_command_line; then, for every command but `--revision`, the environment (PROVER_LOG,
// PROVER_THREADS, PROVER_PROFILE, each refused with its own error); then, for the commands that
// replay matrices (inspect, prove, complete-fixture), the pool is started (platform::start_pool:
// its error when not one worker thread can start); then run_command. An
// allocation that fails while the command runs ends it with "out of memory: an allocation failed".
[[nodiscard]] std::expected<void, platform::Error> dispatch(const std::vector<std::string>& args);

// The line printed for a failed command, without its newline.
std::string error_line(const platform::Error& error);

// The process from its argument list to its exit status: dispatch, the final flush of standard
// output, and on failure the error line on standard error and status 1. From its start, an
// allocation failure that escapes the command (one in a function that may not throw) also ends
// in the out-of-memory error line and status 1, never an abort.
int run_entry(const std::vector<std::string>& args);

}  // namespace gq::cli
