#pragma once
// File access for the commands: bounded reads, plain writes, rename, directory creation.
// Failures carry the operating system's message, e.g. "No such file or directory (os error 2)".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace gq::platform {

// Reads at most `limit` + 1 bytes from `path`, whatever the file's metadata claims, so a FIFO,
// a device or a growing file can neither hang the caller on endless data nor exhaust memory.
// A result longer than `limit` tells the caller the file is too large.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> read_file_limited(const std::string& path,
                                                                                std::size_t limit);

// Creates or truncates `path` and writes `bytes`.
[[nodiscard]] std::expected<void, Error> write_file(const std::string& path, std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<void, Error> write_file(const std::string& path, std::string_view text);

// Atomically replaces `to` with `from`.
[[nodiscard]] std::expected<void, Error> rename_file(const std::string& from, const std::string& to);

// Creates `path` and its missing parents; succeeds when it already is a directory.
[[nodiscard]] std::expected<void, Error> create_directories(const std::string& path);

// The OS's text for errno value `err`, in the form "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace gq::platform
