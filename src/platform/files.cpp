/*
 * Wraps POSIX file calls so that failures come back as an Error built from errno. Fd closes its
 * descriptor on every early return, and release hands the descriptor on where the close result
 * matters or a lock must outlive the function. The write functions share write_bytes and differ
 * only in the flush; locking instead reports failure as a DirectoryLock that holds nothing.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace gq::platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership: the destructor then sees -1 and closes nothing.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Must run right after the failing call, before anything else can change errno. In a return
// statement the Error is built before the local Fd closes.
Error os_error() { return Error(os_error_text(errno)); }

std::expected<void, Error> write_bytes(const std::string& path, std::span<const std::uint8_t> bytes, bool sync) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(os_error());
  std::size_t done = 0;
  // write may accept only part of the data, so the loop continues from the first byte not yet
  // taken.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal interrupted the call before anything was written; the same range is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(os_error());
    }
    done += static_cast<std::size_t>(n);
  }
  if (sync && ::fsync(fd.get()) != 0) return std::unexpected(os_error());
  // Closed by hand because close can report a late write error, which the destructor would drop.
  // Releasing first prevents a second close of the same number.
  if (::close(fd.release()) != 0) return std::unexpected(os_error());
  return {};
}

}  // namespace

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

std::expected<std::vector<std::uint8_t>, Error> read_file_limited(const std::string& path, std::size_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(os_error());
  std::vector<std::uint8_t> out;
  // The one extra byte lets the caller tell a file of exactly limit bytes from a longer one.
  const std::size_t want = limit + 1;
  out.resize(want < 65536 ? want : 65536);
  std::size_t filled = 0;
  while (filled < want) {
    // Doubles up to the cap: with a limit of 100000 the buffer goes from 65536 to 100001 bytes.
    // Growing only when full means read is never asked for zero bytes, whose result of 0 would
    // look like the end of the file.
    if (filled == out.size()) out.resize(std::min(want, out.size() * 2));
    const ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return out;
}

std::expected<void, Error> write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  return write_bytes(path, bytes, false);
}

std::expected<void, Error> write_file_synced(const std::string& path, std::span<const std::uint8_t> bytes) {
  return write_bytes(path, bytes, true);
}

std::expected<void, Error> write_file(const std::string& path, std::string_view text) {
  return write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, Error> remove_file_if_present(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error());
  return {};
}

std::expected<void, Error> rename_file(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error());
  return {};
}

std::expected<void, Error> create_directories(const std::string& path) {
  if (path.empty()) return std::unexpected(Error(os_error_text(ENOENT)));
  std::string prefix;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" yields "/a", then "/a/b" when no slash
    // is left and substr takes the whole path.
    pos = path.find('/', pos + 1);
    prefix = path.substr(0, pos);
    if (prefix.empty()) continue;
    // EEXIST is accepted for whatever has that name, even a plain file, so the check after the
    // loop decides whether the full path is a directory.
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(os_error());
  }
  // stat follows symbolic links, so a link to a directory counts as one.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(os_error());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(Error(os_error_text(EEXIST)));
  return {};
}

std::expected<void, Error> sync_directory(const std::string& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == EACCES) return {};
    return std::unexpected(os_error());
  }
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return std::unexpected(os_error());
  return {};
}

std::expected<void, Error> check_directory_writable(const std::string& path) {
  if (::access(path.c_str(), W_OK | X_OK) != 0) return std::unexpected(os_error());
  // What writing into it holds at once: the directory (its lock, then its flush) and one file.
  // A path descriptor needs no read permission, which a write-only OUTDIR does without.
  const Fd directory(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return std::unexpected(os_error());
  // The duplicate stands in for the file's descriptor. Both stay open until the return, so a
  // process with only one descriptor left fails here.
  const Fd file(::fcntl(directory.get(), F_DUPFD_CLOEXEC, 0));
  if (file.get() < 0) return std::unexpected(os_error());
  return {};
}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and lose the lock.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Closing the last descriptor of the open directory releases its lock.
DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

DirectoryLock lock_directory(const std::string& path, const std::function<void()>& on_busy) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return DirectoryLock();
  int rc = 0;
  // The first attempt does not block, which is how a busy lock is noticed and on_busy called
  // before the wait.
  while ((rc = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0 && errno == EWOULDBLOCK) {
    on_busy();
    // A signal only restarts the wait; on_busy is not called again.
    while ((rc = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
  }
  if (rc != 0) return DirectoryLock();
  // The descriptor moves into the lock; had Fd kept it, closing it on return would release the
  // lock at once.
  return DirectoryLock(fd.release());
}

}  // namespace gq::platform
