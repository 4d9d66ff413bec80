/*
 * Declares the commands that the dispatcher picks by word. Success is an empty expected; a failure
 * carries the platform::Error that becomes the process's error line and exit status 1, so
 * [[nodiscard]] warns a caller that drops it. The prover profile goes to run_prove alone.
 */
#pragma once
// The commands behind the dispatcher, one function each; operands are paths as given.

#include <expected>
#include <string>

#include "platform/error.h"
#include "platform/profile.h"

namespace gq::cli {

[[nodiscard]] std::expected<void, platform::Error> run_preflight(const std::string& request_path);
[[nodiscard]] std::expected<void, platform::Error> run_inspect(const std::string& request_path,
                                                               const std::string& out_dir);
[[nodiscard]] std::expected<void, platform::Error> run_prove(const std::string& request_path,
                                                             const std::string& out_dir,
                                                             platform::ProverProfile profile);
[[nodiscard]] std::expected<void, platform::Error> run_fixture(const std::string& path);
[[nodiscard]] std::expected<void, platform::Error> run_complete_fixture(const std::string& path);

}  // namespace gq::cli
