#pragma once
// A directory in which the test process cannot create files: mode 0555 and, since the superuser
// passes over modes, the immutable attribute too, which binds the superuser as well. Whether that
// worked is asked by creating a file, not by the call under test: error() is the errno of that
// attempt, 0 when the file system still takes files (no immutable attribute, no right to set it),
// and a test that needs the refusal then skips.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace gq::test {

class UnwritableDirectory {
 public:
  // Creates the directory `path` (its parent must exist) and takes its write permission away.
  explicit UnwritableDirectory(std::string path) : path_(std::move(path)) {
    ::mkdir(path_.c_str(), 0777);
    ::chmod(path_.c_str(), 0555);
    set_immutable(true);
    const std::string probe = path_ + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      error_ = 0;
    } else {
      error_ = errno;
    }
  }
  ~UnwritableDirectory() {
    set_immutable(false);
    ::chmod(path_.c_str(), 0755);
    ::rmdir(path_.c_str());
  }
  UnwritableDirectory(const UnwritableDirectory&) = delete;
  UnwritableDirectory& operator=(const UnwritableDirectory&) = delete;

  const std::string& path() const { return path_; }
  int error() const { return error_; }

 private:
  void set_immutable(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }

  std::string path_;
  int error_ = 0;
};

}  // namespace gq::test
