#pragma once
// The command dispatcher: chooses one command by its word and argument count and runs it.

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

// Runs the command named by args[1]; args[0] is the program's name. `profile` is the proof format
// `prove` writes, read once from the environment by the process entry.
[[nodiscard]] std::expected<void, platform::Error> dispatch(const std::vector<std::string>& args,
                                                            platform::ProverProfile profile);

// The line printed for a failed command, without its newline.
std::string error_line(const platform::Error& error);

}  // namespace gq::cli
