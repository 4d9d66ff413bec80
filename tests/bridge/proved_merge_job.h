#pragma once
// The small merge job (support/merge_job.h) proved once for the whole test process in the
// specified profile: its L0 proof, and that proof recursed to its certificate without a set-up.
// The suites that check the proof, the certificate and the artifact around them all read these
// two: each takes a whole recursion to make, the same bytes whichever suite makes it.
#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <optional>

#include "bridge/recursive_run.h"
#include "bridge/ticket_checks.h"
#include "support/merge_job.h"

namespace gq::bridge {

struct ProvedMergeJob {
  std::unique_ptr<gq::test::MergeJob> job = gq::test::make_merge_job();
  std::expected<L0Run, bridge_error::ZkProveError> l0 = check_ticket_and_prove_l0(
      job->ticket, job->params, job->matrices.a(), job->matrices.b(), platform::ProverProfile::Specified);
  std::optional<std::expected<RecursiveRun, bridge_error::ZkProveError>> recursion;  // made on first use
};

inline ProvedMergeJob& proved_merge_job() {
  static ProvedMergeJob proved;
  return proved;
}

// The job's L0 proof; a failed proof fails the caller (a suite's set-up).
inline const L0Run* merge_job_l0() {
  const ProvedMergeJob& p = proved_merge_job();
  EXPECT_TRUE(p.l0.has_value()) << error_message(p.l0.error());
  return p.l0 ? &*p.l0 : nullptr;
}

// The job's L0 proof recursed, as `prove_recursive_run` makes it without a set-up.
inline const RecursiveRun* merge_job_recursion() {
  ProvedMergeJob& p = proved_merge_job();
  const L0Run* l0 = merge_job_l0();
  if (l0 == nullptr) return nullptr;
  if (!p.recursion) p.recursion.emplace(prove_recursive_run(*l0, platform::ProverProfile::Specified));
  EXPECT_TRUE(p.recursion->has_value()) << error_message(p.recursion->error());
  return *p.recursion ? &**p.recursion : nullptr;
}

}  // namespace gq::bridge
