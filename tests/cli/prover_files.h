#pragma once
// What the tests that run the real executable share: the run itself, and reading and writing the
// request and output files it works on.

#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "cli/prove_request.h"
#include "platform/files.h"
#include "support/process.h"

namespace gq::test {

// The prover built beside the tests, with `args` after its name and `env` added to its environment.
inline ProcessResult run_prover(std::initializer_list<std::string> args, std::vector<std::string> env = {}) {
  std::vector<std::string> argv{GQ_PROVER_BINARY};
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

}  // namespace gq::test
