#pragma once
// File access for the commands: bounded reads, plain and synced writes, rename, removal,
// directory creation, the writability check of a directory and an advisory lock on it.
// Failures carry the operating system's message, e.g. "No such file or directory (os error 2)".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <utility>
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

// write_file, then the file's data flushed to the disk (fsync) before it is closed: once this
// succeeds, a full disk can no longer fail the bytes.
[[nodiscard]] std::expected<void, Error> write_file_synced(const std::string& path,
                                                           std::span<const std::uint8_t> bytes);

// Removes the file at `path`; a path that names nothing is already removed.
[[nodiscard]] std::expected<void, Error> remove_file_if_present(const std::string& path);

// Atomically replaces `to` with `from`.
[[nodiscard]] std::expected<void, Error> rename_file(const std::string& from, const std::string& to);

// Flushes the directory `path` itself to the disk (fsync of a descriptor of it), so that the
// names created, renamed or removed in it so far survive a power failure. A file system that has
// no such flush (fsync refused with EINVAL) has nothing to flush, and a directory this process
// may write but not read (opening it refused with EACCES) cannot be flushed: both succeed.
[[nodiscard]] std::expected<void, Error> sync_directory(const std::string& path);

// Creates `path` and its missing parents; succeeds when it already is a directory.
[[nodiscard]] std::expected<void, Error> create_directories(const std::string& path);

// Whether files can be written into the directory `path` (write and search permission, a
// writable file system, and under the open-files limit a descriptor for the directory and one more
// for a file), asked without creating a file; the file-system error when they cannot.
[[nodiscard]] std::expected<void, Error> check_directory_writable(const std::string& path);

// An advisory exclusive lock on a directory (flock on a descriptor of it), held until the value is
// destroyed. It excludes every other holder of a lock on the same directory, in this process
// (through another descriptor) or another.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  explicit DirectoryLock(int fd) : fd_(fd) {}
  DirectoryLock(DirectoryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  // False when the directory could not be opened or its file system keeps no locks.
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Locks the directory `path`. When another holder has it, calls `on_busy` once and waits until it
// is released. A directory that cannot be opened for reading, or a file system without such locks
// (some network file systems), gives a value that holds nothing: the caller goes on unexcluded
// rather than fail where no lock can be had.
DirectoryLock lock_directory(const std::string& path, const std::function<void()>& on_busy);

// The OS's text for errno value `err`, in the form "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace gq::platform
