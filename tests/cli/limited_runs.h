#pragma once
// Runs of the real executable under a process limit its shell sets (address space, data, open
// files) or in a pids cgroup of its own (a process-count limit, which binds the superuser too),
// and the memory estimate a prove is held to: shared by the memory and limit tests and the whole
// proofs of the shipped sizes, each of which is also the run that holds the estimate against its
// size.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/memory_estimate.h"
#include "cli/request_context.h"
#include "platform/pool.h"
#include "prover_files.h"

namespace gq::test {

// The prover run by a shell that first runs `setup` (shell commands, each followed by "&&");
// `env` as for run_prover.
inline ProcessResult run_after(const std::string& setup, std::initializer_list<std::string> args,
                               std::vector<std::string> env = {}) {
  std::vector<std::string> argv{"/bin/sh", "-c", setup + " exec \"$0\" \"$@\"", test::prover_binary()};
  argv.insert(argv.end(), args);
  return run_process(argv, env);
}

// The shell command that sets one limit: `ulimit -v` (address space) or `ulimit -d` (data), in
// KiB, or `ulimit -n` (open files).
inline std::string ulimit_step(const std::string& flag, std::uint64_t value) {
  return "ulimit " + flag + " " + std::to_string(value) + " &&";
}

// Marks every descriptor of this process but the standard three close-on-exec, so that a child
// started from now on has those alone: under `ulimit -n` a test counts them. A test runner may
// hand its tests descriptors of its own.
inline void keep_descriptors_from_children() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    if (fd > 2) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
}

// The prover run by a shell that first sets one of its limits (ulimit_step).
inline ProcessResult run_limited(const std::string& flag, std::uint64_t value,
                                 std::initializer_list<std::string> args, std::vector<std::string> env = {}) {
  return run_after(ulimit_step(flag, value), args, std::move(env));
}

// A pids cgroup of its own under this process's cgroup (the v1 pids hierarchy, or v2 where the
// pids controller is enabled below it), removed when the value goes; `enter_step` puts the shell
// that runs the prover into it. Where no such cgroup can be made (no pids controller, no right
// to make one), `error` says why and a test skips.
class PidsCgroup {
 public:
  explicit PidsCgroup(std::uint64_t max_tasks) {
    const std::optional<std::string> parent = parent_directory();
    if (!parent) {
      error_ = "no pids cgroup controller is mounted where this process's cgroup is";
      return;
    }
    const std::string path =
        *parent + "/gq_test_" + std::to_string(::getpid()) + "_" + std::to_string(next_id()++);
    std::error_code ec;
    if (!std::filesystem::create_directory(path, ec)) {
      error_ = "cannot make a pids cgroup in " + *parent + ": " + ec.message();
      return;
    }
    path_ = path;
    std::ofstream(path + "/pids.max") << max_tasks << "\n" << std::flush;
    std::ifstream max(path + "/pids.max");
    std::uint64_t read = 0;
    if (!(max >> read) || read != max_tasks) error_ = "cannot set pids.max of " + path;
  }
  ~PidsCgroup() {
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  PidsCgroup(const PidsCgroup&) = delete;
  PidsCgroup& operator=(const PidsCgroup&) = delete;

  const std::string& error() const { return error_; }
  std::string enter_step() const { return "echo $$ > " + path_ + "/cgroup.procs &&"; }

 private:
  static int& next_id() {
    static int id = 0;
    return id;
  }
  // The directory of this process's cgroup in a hierarchy that has the pids controller.
  static std::optional<std::string> parent_directory() {
    std::ifstream in("/proc/self/cgroup");
    std::optional<std::string> v2;
    for (std::string line; std::getline(in, line);) {
      const std::size_t first = line.find(':'), second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
      const std::string path = line.substr(second + 1);
      if (controllers.find(",pids,") != std::string::npos &&
          std::filesystem::exists("/sys/fs/cgroup/pids" + path + "/cgroup.procs"))
        return "/sys/fs/cgroup/pids" + path;
      if (controllers == ",," && line.starts_with("0:")) v2 = "/sys/fs/cgroup" + path;
    }
    if (!v2) return std::nullopt;
    std::ifstream subtree(*v2 + "/cgroup.subtree_control");
    for (std::string controller; subtree >> controller;)
      if (controller == "pids") return v2;
    return std::nullopt;
  }

  std::string path_, error_;
};

// While it lives, the calling thread (and every process it starts) may run on its first `count`
// processors only.
class NarrowedAffinity {
 public:
  explicit NarrowedAffinity(std::size_t count) {
    CPU_ZERO(&before_);
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (int cpu = 0; cpu < CPU_SETSIZE && std::size_t(CPU_COUNT(&narrow)) < count; ++cpu)
      if (CPU_ISSET(cpu, &before_)) CPU_SET(cpu, &narrow);
    processors_ = static_cast<std::size_t>(CPU_COUNT(&narrow));
    sched_setaffinity(0, sizeof narrow, &narrow);
  }
  ~NarrowedAffinity() { sched_setaffinity(0, sizeof before_, &before_); }
  NarrowedAffinity(const NarrowedAffinity&) = delete;
  NarrowedAffinity& operator=(const NarrowedAffinity&) = delete;

  std::size_t processors() const { return processors_; }

 private:
  cpu_set_t before_;
  std::size_t processors_ = 0;
};

// The estimate the prover computes for a request, with the workers a child of this test has.
inline bridge::MemoryEstimate estimate_for(const std::string& request_path) {
  const cli::ProveRequest request = read_request(request_path);
  const auto context = cli::validate_request_context(request);
  EXPECT_TRUE(context.has_value());
  return bridge::estimate_prove_memory(context->matmul_params, context->trace_height,
                                       platform::configured_worker_count().value());
}

// `prove REQUEST OUT` under an address-space limit of exactly the request's estimate, so that a
// run that outgrows the estimate fails; when it succeeds, its peak resident size (result.json)
// must be within the resident estimate. `env` must leave the worker count alone: the estimate is
// made for this process's workers.
inline ProcessResult prove_within_estimate(const std::string& request_path, const std::string& out,
                                           std::vector<std::string> env = {}) {
  const bridge::MemoryEstimate need = estimate_for(request_path);
  ProcessResult r =
      run_limited("-v", (need.address_space_bytes + 1023) / 1024, {"prove", request_path, out}, std::move(env));
  if (r.exit_status != 0) return r;
  const auto result = nlohmann::json::parse(slurp(out + "/result.json"));
  const std::uint64_t peak = result["peak_rss_kib"].get<std::uint64_t>() * 1024;
  EXPECT_LE(peak, need.resident_bytes) << "peak " << peak << " bytes";
  std::cout << "peak resident " << peak << " bytes, estimate " << need.resident_bytes << " (address space "
            << need.address_space_bytes << ")\n";
  return r;
}

}  // namespace gq::test
