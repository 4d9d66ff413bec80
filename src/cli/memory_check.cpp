/*
 * Weighs a job's memory estimate against the limits on the process and reports the one exceeded by
 * the most bytes. check_job_memory gathers the estimate and the limits, while check_memory_fits
 * works on its arguments alone and can be run with made-up figures.
 */
#include "cli/memory_check.h"

#include <fmt/format.h>

#include <optional>

#include "platform/pool.h"

namespace gq::cli {
namespace {

using u128 = unsigned __int128;
constexpr u128 gib = u128{1} << 30;

// Bytes in hundredths of a GiB, rounded up or down, as "x.yz".
std::string gib_text(std::uint64_t bytes, bool round_up) {
  // Bytes times 100 can pass 64 bits. One byte over 1.5 GiB gives "1.51" rounded up and "1.50"
  // rounded down; rounding need up and limit down keeps a refusal from showing two equal figures.
  const u128 scaled = u128{bytes} * 100;
  const auto hundredths = static_cast<std::uint64_t>(scaled / gib + (round_up && scaled % gib != 0 ? 1 : 0));
  return fmt::format("{}.{:02}", hundredths / 100, hundredths % 100);
}

}  // namespace

std::expected<void, platform::Error> check_memory_fits(const bridge::MemoryEstimate& need,
                                                       const platform::MemoryLimits& limits) {
  using platform::MemoryLimitKind;
  struct Candidate {
    MemoryLimitKind kind;
    std::optional<std::uint64_t> limit;
    std::uint64_t need;
  };
  const Candidate candidates[] = {
      {MemoryLimitKind::Physical, limits.physical, need.resident_bytes},
      {MemoryLimitKind::Cgroup, limits.cgroup, need.resident_bytes},
      {MemoryLimitKind::AddressSpace, limits.address_space, need.address_space_bytes},
      {MemoryLimitKind::Data, limits.data, need.address_space_bytes},
  };
  const Candidate* worst = nullptr;
  for (const Candidate& c : candidates) {
    // An absent limit cannot refuse a job, and a need equal to the limit fits. Past this test the
    // unsigned subtractions below cannot wrap.
    if (!c.limit || c.need <= *c.limit) continue;
    // The strict comparison lets the earlier table entry win a tie.
    if (worst == nullptr || c.need - *c.limit > worst->need - *worst->limit) worst = &c;
  }
  if (worst == nullptr) return {};
  return std::unexpected(platform::Error(
      fmt::format("not enough memory for this job: it needs an estimated {} GiB, the {} allows {} GiB",
                  gib_text(worst->need, true), platform::memory_limit_name(worst->kind),
                  gib_text(*worst->limit, false))));
}

std::expected<void, platform::Error> check_job_memory(const RequestContext& context) {
  const bridge::MemoryEstimate need =
      bridge::estimate_prove_memory(context.matmul_params, context.trace_height, platform::worker_count());
  return check_memory_fits(need, platform::read_memory_limits());
}

}  // namespace gq::cli
