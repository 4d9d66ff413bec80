#pragma once
// Writing a command's standard output. Each write is flushed at once, so that a full disk, a
// closed pipe or any other failure to deliver the output is found by the command that wrote it
// and ends that command with an error instead of a silent success.

#include <cstdio>
#include <expected>
#include <string_view>

#include "platform/error.h"

namespace gq::cli {

// Writes `text` to `stream` and flushes it. A failure is "cannot write standard output" over the
// operating system's error, for example "No space left on device (os error 28)".
[[nodiscard]] std::expected<void, platform::Error> write_output(std::FILE* stream, std::string_view text);

// write_output to the process's standard output.
[[nodiscard]] std::expected<void, platform::Error> write_stdout(std::string_view text);

}  // namespace gq::cli
