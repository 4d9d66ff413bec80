#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace gq::platform {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  EXPECT_EQ(read_file_limited(p, 65'536)->size(), 65'537u);
  EXPECT_EQ(read_file_limited(p, 500'000)->size(), 200'000u);
}

TEST_F(FilesTest, EndlessFifoDoesNotHang) {
  const std::string p = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
  // The writer keeps writing after the reader has stopped; that must end its loop, not the test.
  std::signal(SIGPIPE, SIG_IGN);
  std::atomic<bool> stop{false};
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
  const mode_t old = umask(002);
  const bool wrote = static_cast<bool>(write_file(dir_ + "/f", std::string_view("x")));
  const bool made = static_cast<bool>(create_directories(dir_ + "/d"));
  umask(old);
  ASSERT_TRUE(wrote && made);
  struct stat f{}, d{};
  ASSERT_EQ(stat((dir_ + "/f").c_str(), &f), 0);
  ASSERT_EQ(stat((dir_ + "/d").c_str(), &d), 0);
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
  ASSERT_TRUE(write_file(dir_ + "/file", std::string_view("")));
  EXPECT_FALSE(create_directories(dir_ + "/file"));
}

}  // namespace
}  // namespace gq::platform
