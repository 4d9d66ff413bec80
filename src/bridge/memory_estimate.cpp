/*
 * Turns a job's matrix dimensions, trace height and worker count into two byte figures, using sums
 * and products that stick at the 64-bit maximum, so an oversized job yields a huge estimate and
 * not a small wrapped one.
 */
#include "bridge/memory_estimate.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "aipow_zk/composite_proof.h"
#include "stark/quotient_coset_parts.h"

namespace gq::bridge {
namespace {

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > saturated - b ? saturated : a + b; }
std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  // The division detects overflow before multiplying; b is tested first because it is the divisor.
  return b != 0 && a > saturated / b ? saturated : a * b;
}

}  // namespace

MemoryEstimate estimate_prove_memory(const aipow::MatmulParams& params, std::uint64_t trace_height,
                                     std::size_t workers) {
  const MemoryEstimateConstants& c = memory_estimate_constants;
  const aipow_zk::FriChoice fri = aipow_zk::composite_fri_choice(trace_height);
  // The logarithm is rounded up: 131,072 rows give 17, 131,073 give 18. Zero is handled apart
  // because 0 - 1 would wrap.
  const std::uint64_t log_lde =
      static_cast<std::uint64_t>(std::bit_width(trace_height == 0 ? 0 : trace_height - 1)) + fri.log_blowup;
  const std::uint64_t setup = mul(mul(fri.num_queries, log_lde), c.setup_unit_bytes);
  const std::uint64_t coset = stark::quotient_held_bytes(mul(trace_height, c.coset_row_bytes), trace_height);
  const std::uint64_t l0 = add(add(mul(trace_height, c.l0_row_bytes), coset), setup);
  const std::uint64_t matrices = mul(std::uint64_t{params.m} + params.n, params.k);

  MemoryEstimate e;
  e.resident_bytes = add(add(c.base_bytes, matrices), std::max(c.recursion_bytes, l0));
  e.address_space_bytes =
      add(add(e.resident_bytes, c.address_base_bytes), mul(c.address_per_worker_bytes, workers));
  return e;
}

}  // namespace gq::bridge
