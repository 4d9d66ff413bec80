/*
 * Exercises the file helpers against the real file system: reading, writing, renaming, removing,
 * creating directories, syncing and locking. Most tests work in a temporary directory of their own
 * and compare failures with the operating system's message text. Some change state that belongs to
 * the whole process, such as the umask or the descriptor limit, and put it back before asserting
 * on the results. The write-only directory case runs in a forked child, because giving up the
 * superuser's rights could not be undone for the tests after it.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/unwritable_directory.h"

namespace gq::platform {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/gq_files_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(FilesTest, WriteReadRenameRoundTrip) {
  const std::string a = dir_ + "/a.tmp", b = dir_ + "/b";
  ASSERT_TRUE(write_file(a, std::string_view("hello")));
  ASSERT_TRUE(rename_file(a, b));
  auto bytes = read_file_limited(b, 100);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "hello");
  EXPECT_FALSE(std::filesystem::exists(a));
}

TEST_F(FilesTest, ReadStopsOneBytePastTheLimit) {
  const std::string p = dir_ + "/big";
  ASSERT_TRUE(write_file(p, std::string(200'000, 'x')));
  // The extra byte tells a file over the limit from one exactly at it: 200'000 bytes read with
  // limit 65'536 give 65'537, while limit 500'000 gives the whole file.
  EXPECT_EQ(read_file_limited(p, 65'536)->size(), 65'537u);
  EXPECT_EQ(read_file_limited(p, 500'000)->size(), 200'000u);
}

TEST_F(FilesTest, EndlessFifoDoesNotHang) {
  const std::string p = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
  // The writer keeps writing after the reader has stopped; that must end its loop, not the test.
  std::signal(SIGPIPE, SIG_IGN);
  // Atomic because the test thread sets it while the writer thread reads it.
  std::atomic<bool> stop{false};
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread.
  // Its loop ends on the flag or on a short write, which follows once the reader has closed its
  // end.
  std::thread writer([&] {
    FILE* f = std::fopen(p.c_str(), "w");
    std::string block(4096, 'y');
    while (!stop && f && std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    if (f) std::fclose(f);
  });
  auto r = read_file_limited(p, 65'536);
  stop = true;
  writer.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 65'537u);
}

TEST_F(FilesTest, NewFilesAndDirectoriesTakeTheirModeFromTheUmask) {
  // The umask belongs to the process, so the outcomes are kept in variables and the old mask is
  // restored before an ASSERT can leave the test.
  const mode_t old = umask(002);
  const bool wrote = static_cast<bool>(write_file(dir_ + "/f", std::string_view("x")));
  const bool made = static_cast<bool>(create_directories(dir_ + "/d"));
  umask(old);
  ASSERT_TRUE(wrote && made);
  // The struct keyword is needed because the function stat hides the type of the same name.
  struct stat f{}, d{};
  ASSERT_EQ(stat((dir_ + "/f").c_str(), &f), 0);
  ASSERT_EQ(stat((dir_ + "/d").c_str(), &d), 0);
  // Mask 002 takes away just the write bit for others: 0666 becomes 0664 for the file and 0777
  // becomes 0775 for the directory.
  EXPECT_EQ(f.st_mode & 0777, 0664u);
  EXPECT_EQ(d.st_mode & 0777, 0775u);
}

TEST_F(FilesTest, ErrorsCarryTheOsMessage) {
  auto r = read_file_limited(dir_ + "/missing", 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
}

TEST_F(FilesTest, CreateDirectoriesMakesParentsAndAcceptsExisting) {
  const std::string nested = dir_ + "/x/y/z";
  ASSERT_TRUE(create_directories(nested));
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_TRUE(create_directories(nested));
  // An existing directory is accepted, but an existing regular file of that name must make the
  // call fail.
  ASSERT_TRUE(write_file(dir_ + "/file", std::string_view("")));
  EXPECT_FALSE(create_directories(dir_ + "/file"));
}

TEST_F(FilesTest, SyncedWritesReplaceTheWholeContent) {
  const std::string p = dir_ + "/synced";
  // Much longer than the second write, so that content left over from the first would show.
  const std::string long_text(100'000, 'a');
  ASSERT_TRUE(write_file_synced(p, std::span(reinterpret_cast<const std::uint8_t*>(long_text.data()), long_text.size())));
  EXPECT_EQ(read_file_limited(p, 200'000)->size(), 100'000u);
  const std::uint8_t shorter[] = {'b', 'c'};
  ASSERT_TRUE(write_file_synced(p, shorter));
  // Limit 10 lets up to 11 bytes through, so a remaining tail of 'a' bytes would break the
  // comparison.
  EXPECT_EQ(*read_file_limited(p, 10), (std::vector<std::uint8_t>{'b', 'c'}));
  auto r = write_file_synced(dir_ + "/missing/file", shorter);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
}

// A path given to one of the calls, and the message it must fail with (empty: it succeeds).
struct PathCase {
  const char* name;
  std::string path;
  std::string error;
};

// Runs one call over all its cases in the order listed. A mismatch is recorded under the case's
// name and the remaining cases still run.
template <class Call>
void expect_outcomes(Call call, std::initializer_list<PathCase> cases) {
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = call(c.path);
    EXPECT_EQ(r ? std::string() : r.error().message(), c.error);
  }
}

TEST_F(FilesTest, RemoveIfPresent) {
  ASSERT_TRUE(write_file(dir_ + "/file", std::string_view("x")));
  ASSERT_TRUE(create_directories(dir_ + "/dir"));
  // A missing file counts as success even when its parent is missing too, but a directory is
  // refused and must survive.
  expect_outcomes(remove_file_if_present, {
                                              {"a file", dir_ + "/file", ""},
                                              {"nothing", dir_ + "/nothing", ""},
                                              {"nothing under a missing folder", dir_ + "/missing/file", ""},
                                              {"a directory", dir_ + "/dir", "Is a directory (os error 21)"},
                                          });
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/file"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/dir"));
}

TEST_F(FilesTest, WritableDirectoriesAreToldWithoutCreatingAFile) {
  const test::UnwritableDirectory locked(dir_ + "/locked");
  // An error of 0 means that the directory could be written after all, so there is no refusal to
  // compare with.
  if (locked.error() == 0) GTEST_SKIP() << "this file system lets the test write any directory";
  ASSERT_TRUE(write_file(dir_ + "/file", std::string_view("x")));
  expect_outcomes(check_directory_writable,
                  {
                      {"a writable directory", dir_, ""},
                      {"an unwritable directory", locked.path(), os_error_text(locked.error())},
                      {"a missing directory", dir_ + "/missing", "No such file or directory (os error 2)"},
                  });
  // The two entries are the locked directory and the file; a probe file left behind by the check
  // would make three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

// The open-files limit is on descriptor numbers: with the second-lowest free number as the limit,
// one more descriptor can be opened, not two. A directory that can be opened but leaves no
// descriptor for a file beside it is refused as the later write would fail.
TEST_F(FilesTest, AWritableDirectoryLeavesADescriptorForAFile) {
  std::vector<int> free_numbers;
  // F_GETFD fails on a number that is not open, which finds the free ones even when there are gaps
  // between open descriptors.
  for (int fd = 0; free_numbers.size() < 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0) free_numbers.push_back(fd);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit one_more = before;
  // The limit is one above the highest number allowed. With 5 and 6 free, limit 6 admits only 5,
  // and limit 7 below admits both.
  one_more.rlim_cur = static_cast<rlim_t>(free_numbers[1]);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &one_more), 0);
  const auto short_of_one = check_directory_writable(dir_);
  one_more.rlim_cur = static_cast<rlim_t>(free_numbers[1] + 1);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &one_more), 0);
  const auto enough = check_directory_writable(dir_);
  // Restored before the results are asserted, since a failing ASSERT returns at once and would
  // leave the later tests with the low limit.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_FALSE(short_of_one.has_value());
  EXPECT_EQ(short_of_one.error().message(), "Too many open files (os error 24)");
  EXPECT_TRUE(enough.has_value()) << enough.error().message();
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(FilesTest, SyncDirectoryFlushesADirectory) {
  ASSERT_TRUE(write_file(dir_ + "/file", std::string_view("x")));
  expect_outcomes(sync_directory,
                  {
                      {"a directory", dir_, ""},
                      {"a missing directory", dir_ + "/missing", "No such file or directory (os error 2)"},
                      {"a file", dir_ + "/file", "Not a directory (os error 20)"},
                  });
}

// A directory its owner may write and search but not read (mode 0300) takes files, though it can
// be neither locked nor flushed: the checks before proving and the flush let it be, as the lock
// does. Asked in a child that gives up the superuser's rights, which pass over modes.
TEST(FilesWriteOnly, AWriteOnlyDirectoryIsWritableAndHasNothingToFlush) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to become another user to be held to a directory's mode";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, because a failed assertion here would be recorded
  // only in its own copy of the test state. _exit also keeps it from running the parent's exit
  // handlers or flushing copied output buffers.
  if (child == 0) {
    // The group must change first: after setuid the process no longer has the right to call
    // setgid.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const std::string dir = "/tmp/gq-write-only-" + std::to_string(getpid());
    if (mkdir(dir.c_str(), 0300) != 0) _exit(4);
    const bool writable = check_directory_writable(dir).has_value();
    const bool flushed = sync_directory(dir).has_value();
    const bool locked = lock_directory(dir, [] {}).held();
    rmdir(dir.c_str());
    // Status 0 means all three answers were as expected and 1 that some answer was not; 3 and 4
    // mean the setup failed, which the parent turns into a skip.
    _exit(writable && flushed && !locked ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status to read, so it fails here.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4) GTEST_SKIP() << "cannot become the user nobody here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Whether another descriptor of `dir` could take the lock now.
bool lock_is_free(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // flock ties the lock to the open file description, so this separate open competes with a lock
  // held by the same process. If the probe gets the lock, the close below gives it up again.
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

TEST_F(FilesTest, ASecondLockWaitsForTheFirst) {
  // The callback is for a busy lock, so a call here is a failure. The optional lets the test
  // release the lock at a chosen moment.
  std::optional<DirectoryLock> first = lock_directory(dir_, [] { ADD_FAILURE() << "nobody held the lock"; });
  ASSERT_TRUE(first->held());
  EXPECT_FALSE(lock_is_free(dir_));
  int busy = 0;
  // The second waits; the first is released while it does, as another process would finish.
  const DirectoryLock second = lock_directory(dir_, [&] {
    // This runs on the thread that is asking for the lock, so it must be called before the
    // blocking wait; otherwise the release below would never happen and the test would hang.
    ++busy;
    first.reset();
  });
  EXPECT_EQ(busy, 1);
  EXPECT_TRUE(second.held());
  EXPECT_FALSE(lock_is_free(dir_));
}

TEST_F(FilesTest, LocksOfOtherDirectoriesDoNotWait) {
  ASSERT_TRUE(create_directories(dir_ + "/a") && create_directories(dir_ + "/b"));
  std::optional<DirectoryLock> a = lock_directory(dir_ + "/a", [] { ADD_FAILURE(); });
  {
    // Taken while the first directory's lock is still held, and released at the end of this block,
    // before the other one.
    const DirectoryLock b = lock_directory(dir_ + "/b", [] { ADD_FAILURE() << "another directory's lock waited"; });
    EXPECT_TRUE(b.held());
  }
  EXPECT_TRUE(lock_is_free(dir_ + "/b"));
  a.reset();
  EXPECT_TRUE(lock_is_free(dir_ + "/a"));
  // A directory that cannot be opened holds nothing and does not wait.
  EXPECT_FALSE(lock_directory(dir_ + "/missing", [] { ADD_FAILURE(); }).held());
}

}  // namespace
}  // namespace gq::platform
