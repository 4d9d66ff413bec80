#pragma once
// The refusal of a job that cannot fit the memory the process may use, before anything of the
// proof is built: the job's estimate (bridge/memory_estimate.h) against every limit in force
// (platform/memory.h). The resident estimate is held against physical memory and the cgroup
// limit, the address-space estimate against the address-space and data-segment limits.

#include <expected>

#include "bridge/memory_estimate.h"
#include "cli/request_context.h"
#include "platform/error.h"
#include "platform/memory.h"

namespace gq::cli {

// Success when the estimate fits every limit; else "not enough memory for this job: it needs an
// estimated {} GiB, the {} allows {} GiB" naming the limit it overshoots most (need rounded up,
// allowance down, to hundredths of a GiB).
[[nodiscard]] std::expected<void, platform::Error> check_memory_fits(const bridge::MemoryEstimate& need,
                                                                     const platform::MemoryLimits& limits);

// check_memory_fits for the job of `context` with the pool's workers and the limits in force.
[[nodiscard]] std::expected<void, platform::Error> check_job_memory(const RequestContext& context);

}  // namespace gq::cli
