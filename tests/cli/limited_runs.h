#pragma once
// Runs of the real executable under a process limit its shell sets, and the memory estimate a
// prove is held to: shared by the memory tests and the whole proofs of the shipped sizes, each
// of which is also the run that holds the estimate against its size.

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/memory_estimate.h"
#include "cli/request_context.h"
#include "platform/pool.h"
#include "prover_files.h"

namespace gq::test {

// The prover run by a shell that first sets one of its limits: `ulimit -v` (address space) or
// `ulimit -d` (data), in KiB; `env` as for run_prover.
inline ProcessResult run_limited(const std::string& flag, std::uint64_t kib, std::initializer_list<std::string> args,
                                 std::vector<std::string> env = {}) {
  std::vector<std::string> argv{"/bin/sh", "-c",
                                "ulimit " + flag + " " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                                test::prover_binary()};
  argv.insert(argv.end(), args);
  return run_process(argv, env);
}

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
