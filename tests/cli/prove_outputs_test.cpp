// The write phase of `prove` under faults and a concurrent run, through the function that writes
// the pair with an injected failure of one file operation; and, through the real executable, an
// OUTDIR that cannot be written, refused before the proof. After each, OUTDIR holds a consistent
// pair, an artifact.jam alone or nothing new, and never a result.json that describes another
// artifact.
#include "cli/prove_outputs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <vector>

#include "platform/files.h"
#include "prover_files.h"
#include "request_builder.h"
#include "support/unwritable_directory.h"

namespace gq::cli {
namespace {

using Contents = std::map<std::string, std::string>;

// Every file in `dir` by name.
Contents contents(const std::string& dir) {
  Contents out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out[e.path().filename().string()] = test::slurp(e.path().string());
  return out;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

ProveResult result_for(const std::string& job_id, const std::string& artifact) {
  ProveResult r;
  r.prover_revision = "r";
  r.job_id = job_id;
  r.raw_jam_bytes = artifact.size();
  r.locally_verified = true;
  return r;
}

// An earlier run's pair, and this run's.
const std::string earlier_artifact = "the earlier artifact";
const std::string earlier_result = result_for("earlier", earlier_artifact).serialize_pretty();
const std::string new_artifact(5000, '\x7e');
const ProveResult new_result = result_for("this run", new_artifact);

enum class Held { Nothing, Earlier, New };

Held held(const Contents& c, const std::string& name, const std::string& earlier, const std::string& now) {
  const auto it = c.find(name);
  if (it == c.end()) return Held::Nothing;
  if (it->second == earlier) return Held::Earlier;
  if (it->second == now) return Held::New;
  ADD_FAILURE() << name << " holds neither run's bytes";
  return Held::Nothing;
}
Held artifact_held(const Contents& c) { return held(c, "artifact.jam", earlier_artifact, new_artifact); }
Held result_held(const Contents& c) {
  return held(c, "result.json", earlier_result, new_result.serialize_pretty());
}

// A result.json in OUTDIR describes the artifact.jam beside it.
void expect_consistent(const std::string& dir, const std::string& when) {
  const Contents c = contents(dir);
  const Held result = result_held(c);
  if (result != Held::Nothing) {
    EXPECT_EQ(artifact_held(c), result) << "a result.json beside another artifact " << when;
  }
}

enum class Op { Write, Remove, Rename, Sync };

struct Fault {
  Op op;
  std::string name;  // the file the operation acts on (a rename's source); "." OUTDIR itself
  int error;
  int nth = 1;  // which of the operation's calls on that name fails
};

// The real operations, but the one the fault names fails: a write as on a full disk, after half
// its bytes; a removal, a rename or a flush of OUTDIR without effect. After every operation OUTDIR
// must be consistent, as if the process had been killed right there; `log` lists the operations
// in the order they ran, "sync ." for a flush of OUTDIR.
class FaultyFiles : public OutputFiles {
 public:
  FaultyFiles(std::string dir, std::optional<Fault> fault) : dir_(std::move(dir)), fault_(std::move(fault)) {}
  std::vector<std::string> log;

  std::expected<void, platform::Error> write_synced(const std::string& path,
                                                    std::span<const std::uint8_t> bytes) override {
    if (hits(Op::Write, "write", path)) {
      EXPECT_TRUE(platform::write_file(path, bytes.first(bytes.size() / 2)));
      return injected();
    }
    return checked(OutputFiles::write_synced(path, bytes), path);
  }
  std::expected<void, platform::Error> rename(const std::string& from, const std::string& to) override {
    if (hits(Op::Rename, "rename", from)) return injected();
    return checked(OutputFiles::rename(from, to), from);
  }
  std::expected<void, platform::Error> remove_if_present(const std::string& path) override {
    if (hits(Op::Remove, "remove", path)) return injected();
    return checked(OutputFiles::remove_if_present(path), path);
  }
  std::expected<void, platform::Error> sync_directory(const std::string& dir) override {
    if (hits(Op::Sync, "sync", dir + "/.")) return injected();
    return checked(OutputFiles::sync_directory(dir), dir);
  }
  void lock_busy() override { ADD_FAILURE() << "nobody else held the lock"; }

 private:
  // Logs the call and tells whether it is the one to fail.
  bool hits(Op op, const char* verb, const std::string& path) {
    const std::string name = path.substr(dir_.size() + 1);
    log.push_back(std::string(verb) + " " + name);
    const int nth = ++calls_[log.back()];
    return fault_ && fault_->op == op && name == fault_->name && nth == fault_->nth;
  }
  std::unexpected<platform::Error> injected() {
    expect_consistent(dir_, "at the fault");
    return std::unexpected(platform::Error(platform::os_error_text(fault_->error)));
  }
  std::expected<void, platform::Error> checked(std::expected<void, platform::Error> r,
                                               const std::string& path) {
    expect_consistent(dir_, "after an operation on " + path);
    return r;
  }

  std::string dir_;
  std::optional<Fault> fault_;
  std::map<std::string, int> calls_;
};

class ProveOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/gq_outputs_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // An OUTDIR: empty, or holding an earlier run's pair and the temporary files a killed run left.
  std::string outdir(const std::string& name, bool earlier) const {
    const std::string out = dir_ + "/" + name;
    std::filesystem::create_directories(out);
    if (earlier) {
      EXPECT_TRUE(platform::write_file(out + "/artifact.jam", earlier_artifact));
      EXPECT_TRUE(platform::write_file(out + "/result.json", earlier_result));
      EXPECT_TRUE(platform::write_file(out + "/artifact.jam.tmp", std::string_view("stale")));
      EXPECT_TRUE(platform::write_file(out + "/result.json.tmp", std::string_view("stale")));
    }
    return out;
  }

  std::expected<void, platform::Error> write(const std::string& out, OutputFiles& files,
                                             std::FILE* line_out) const {
    return write_prove_outputs(out, bytes_of(new_artifact), new_result, files, line_out);
  }

  std::string dir_;
};

TEST_F(ProveOutputs, EveryFaultLeavesAConsistentOutdir) {
  using H = Held;
  struct Case {
    const char* name;
    std::optional<Fault> fault;
    bool earlier;
    Held artifact, result;
  } const cases[] = {
      {"no fault", {}, false, H::New, H::New},
      {"no fault over an earlier pair", {}, true, H::New, H::New},
      {"a full disk writing artifact.jam.tmp", Fault{Op::Write, "artifact.jam.tmp", ENOSPC}, true, H::Earlier,
       H::Earlier},
      {"a full disk writing artifact.jam.tmp, nothing earlier", Fault{Op::Write, "artifact.jam.tmp", ENOSPC},
       false, H::Nothing, H::Nothing},
      {"a full disk writing result.json.tmp", Fault{Op::Write, "result.json.tmp", ENOSPC}, true, H::Earlier,
       H::Earlier},
      {"the earlier result.json cannot be removed", Fault{Op::Remove, "result.json", EACCES}, true,
       H::Earlier, H::Earlier},
      {"renaming artifact.jam.tmp fails", Fault{Op::Rename, "artifact.jam.tmp", EIO}, true, H::Earlier,
       H::Nothing},
      {"renaming artifact.jam.tmp fails, nothing earlier", Fault{Op::Rename, "artifact.jam.tmp", EIO}, false,
       H::Nothing, H::Nothing},
      {"renaming result.json.tmp fails", Fault{Op::Rename, "result.json.tmp", EIO}, true, H::New, H::Nothing},
      {"renaming result.json.tmp fails, nothing earlier", Fault{Op::Rename, "result.json.tmp", EXDEV}, false,
       H::New, H::Nothing},
      {"flushing OUTDIR after the removal fails", Fault{Op::Sync, ".", EIO, 1}, true, H::Earlier, H::Nothing},
      {"flushing OUTDIR after the first rename fails", Fault{Op::Sync, ".", EIO, 2}, true, H::New,
       H::Nothing},
      // The pair is in place but not known to be on the disk: the run is not reported.
      {"flushing OUTDIR after the last rename fails", Fault{Op::Sync, ".", EIO, 3}, true, H::New, H::New},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = outdir("out" + std::to_string(i++), c.earlier);
    FaultyFiles files(out, c.fault);
    std::FILE* line_out = std::tmpfile();
    const auto r = write(out, files, line_out);
    std::fclose(line_out);
    EXPECT_EQ(r ? std::string() : r.error().line(), c.fault ? platform::os_error_text(c.fault->error) : "");
    const Contents after = contents(out);
    EXPECT_EQ(artifact_held(after), c.artifact);
    EXPECT_EQ(result_held(after), c.result);
    // No temporary file is left, neither this run's (a truncated one included) nor a stale one.
    EXPECT_FALSE(after.contains("artifact.jam.tmp"));
    EXPECT_FALSE(after.contains("result.json.tmp"));
    EXPECT_EQ(after.size(), (c.artifact != H::Nothing) + (c.result != H::Nothing));
  }
}

// Each change of OUTDIR's names lasts (a flush of OUTDIR) before the next is made, and the last
// before the run reports: after a power failure too, a result.json describes the artifact beside it.
TEST_F(ProveOutputs, EveryChangeOfOutdirIsFlushedBeforeTheNext) {
  const std::string out = outdir("flushed", true);
  FaultyFiles files(out, std::nullopt);
  std::FILE* line_out = std::tmpfile();
  ASSERT_TRUE(write(out, files, line_out));
  std::fclose(line_out);
  EXPECT_EQ(files.log, (std::vector<std::string>{"write artifact.jam.tmp", "write result.json.tmp",
                                                 "remove result.json", "sync .", "rename artifact.jam.tmp",
                                                 "sync .", "rename result.json.tmp", "sync ."}));
}

// Whether another descriptor of `dir` could take its lock now.
bool lock_is_free(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// Another run holds OUTDIR's lock: this one writes nothing until it is released, then its pair.
class WaitingFiles : public OutputFiles {
 public:
  WaitingFiles(std::string dir, std::optional<platform::DirectoryLock>& other)
      : dir_(std::move(dir)), other_(other) {}
  std::expected<void, platform::Error> write_synced(const std::string& path,
                                                    std::span<const std::uint8_t> bytes) override {
    EXPECT_FALSE(lock_is_free(dir_)) << "written without holding the lock";
    return OutputFiles::write_synced(path, bytes);
  }
  void lock_busy() override {
    ++busy;
    seen_while_waiting = contents(dir_);
    other_.reset();
  }
  int busy = 0;
  Contents seen_while_waiting;

 private:
  std::string dir_;
  std::optional<platform::DirectoryLock>& other_;
};

TEST_F(ProveOutputs, ASecondRunWaitsForTheLock) {
  const std::string out = outdir("shared", true);
  const Contents before = contents(out);
  std::optional<platform::DirectoryLock> other = platform::lock_directory(out, [] {});
  ASSERT_TRUE(other->held());
  WaitingFiles files(out, other);
  std::FILE* line_out = std::tmpfile();
  ASSERT_TRUE(write(out, files, line_out));
  std::fclose(line_out);
  EXPECT_EQ(files.busy, 1);
  EXPECT_EQ(files.seen_while_waiting, before);
  const Contents after = contents(out);
  EXPECT_EQ(after.size(), 2u);
  EXPECT_EQ(artifact_held(after), Held::New);
  EXPECT_EQ(result_held(after), Held::New);
  EXPECT_TRUE(lock_is_free(out));
}

TEST_F(ProveOutputs, RunsIntoAnotherOutdirDoNotWait) {
  const std::string locked = outdir("locked", false);
  const platform::DirectoryLock other = platform::lock_directory(locked, [] {});
  ASSERT_TRUE(other.held());
  const std::string out = outdir("free", false);
  FaultyFiles files(out, std::nullopt);
  std::FILE* line_out = std::tmpfile();
  ASSERT_TRUE(write(out, files, line_out));
  std::fclose(line_out);
  EXPECT_EQ(result_held(contents(out)), Held::New);
  EXPECT_TRUE(contents(locked).empty());
}

TEST_F(ProveOutputs, TheResultLineFollowsThePair) {
  const std::string out = outdir("line", false);
  FaultyFiles files(out, std::nullopt);
  std::FILE* line_out = std::tmpfile();
  ASSERT_TRUE(write(out, files, line_out));
  std::rewind(line_out);
  char buf[1024] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf, line_out);
  std::fclose(line_out);
  EXPECT_EQ(std::string(buf, n), new_result.serialize() + "\n");

  // A standard output that cannot take the line fails the command; the pair stays in place.
  const std::string full_out = outdir("full", true);
  FaultyFiles full_files(full_out, std::nullopt);
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  const auto r = write(full_out, full_files, full);
  std::fclose(full);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().line(), "cannot write standard output: No space left on device (os error 28)");
  EXPECT_EQ(result_held(contents(full_out)), Held::New);
  EXPECT_EQ(artifact_held(contents(full_out)), Held::New);
}

// Through the real executable: an OUTDIR that exists but cannot be written, and a new one under
// such a parent, are refused right after the winning-attempt check, before any proving.
TEST(ProveOutdir, AnUnwritableOutdirIsRefusedBeforeProving) {
  char templ[] = "/tmp/gq_outdir_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  const std::string request = test::write_smallest_request(dir);
  ASSERT_NE(request, "");
  {
    const test::UnwritableDirectory locked(dir + "/locked");
    if (locked.error() == 0) GTEST_SKIP() << "this file system lets the test write any directory";
    const std::string seconds = "[0-9]+\\.[0-9]{3}s\n";
    const std::string checked = "validated context: 16x32x1024, trace=8192 rows\nmatrix replay complete in " +
                                seconds + "winning transcript verified in " + seconds;
    for (const std::string& out : {locked.path(), locked.path() + "/new"}) {
      SCOPED_TRACE(out);
      const auto r = test::run_prover({"prove", request, out});
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.out, "");
      // The third progress line is the last: no proof was started.
      const std::string error = "GSK/QUOR prover: " + platform::os_error_text(locked.error()) + "\n";
      ASSERT_TRUE(r.err.ends_with(error)) << r.err;
      EXPECT_TRUE(std::regex_match(r.err.substr(0, r.err.size() - error.size()), std::regex(checked)))
          << r.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(locked.path()));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace gq::cli
