#pragma once
// What the tests that run the real executable share: the run itself, and reading and writing the
// request and output files it works on.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "cli/prove_request.h"
#include "platform/files.h"
#include "prover_binary.h"
#include "request_builder.h"
#include "support/process.h"

namespace gq::test {

// The prover built beside the tests, with `args` after its name and `env` added to its environment.
inline ProcessResult run_prover(std::initializer_list<std::string> args, std::vector<std::string> env = {}) {
  std::vector<std::string> argv{test::prover_binary()};
  argv.insert(argv.end(), args);
  return run_process(argv, env);
}

// The whole file; empty if it cannot be read.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in folder `dir`, sorted; none when it does not exist.
inline std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The request a file holds (the file is one the tests wrote: it parses).
inline cli::ProveRequest read_request(const std::string& path) {
  const std::string text = slurp(path);
  return *cli::parse_prove_request(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Writes `r` as DIR/NAME and returns the path.
inline std::string write_request(const std::string& dir, const cli::ProveRequest& r, const std::string& name) {
  const std::string path = dir + "/" + name;
  EXPECT_TRUE(platform::write_file(path, cli::request_to_json_pretty(r)));
  return path;
}

// The smallest request (m 16, n 32, k 1024, a 4 x 8 tile: 8,192 trace rows), completed (seeds
// and winning tile) by the offline command, written as DIR/request.json; returns the path, or
// "" when the offline command failed.
inline std::string write_smallest_request(const std::string& dir) {
  RequestSpec spec;
  spec.m = 16, spec.n = 32, spec.k = 1024, spec.rank = 32, spec.rows = 4, spec.cols = 8;
  spec.target.fill(0xff);
  spec.target[30] = 0x01;
  spec.target[31] = 0;
  const std::string path = dir + "/request.json";
  if (!platform::write_file(path, cli::request_to_json_pretty(build_request(spec)))) return "";
  return run_prover({"complete-fixture", path}).exit_status == 0 ? path : "";
}

// A suite whose tests share a folder and the smallest request in it, made once for the suite.
class SmallestRequestSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char templ[] = "/tmp/gq_cli_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    request_ = write_smallest_request(dir_);
    ASSERT_NE(request_, "");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  static inline std::string dir_, request_;
};

}  // namespace gq::test
