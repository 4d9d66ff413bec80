#pragma once
// How much memory proving a job takes, from its shape alone, so that a job that cannot fit is
// refused before any of it is built.
//
// The process holds the replayed matrices for its whole run; on top of them it peaks either
// while layer L0 extends its traces or later in the recursion, whose peak hardly depends on the
// job. L0's peak grows with the trace: per row, the main trace once, its low-degree extension
// (blowup times the row) and the permutation trace with its extension. So
//
//   resident      = base + matrices + max(recursion, rows * (blowup + 1) * row_bytes)
//   address space = resident + address_base + workers * address_per_worker
//
// with row_bytes = 8 * main width + permutation bytes per row. The constants were measured with
// whole `prove` runs (peak resident set and peak virtual size) and carry a margin, so that the
// estimate is never below a measured peak; they are kept here, in one place, to be measured again
// when the prover's memory use changes.

#include <cstddef>
#include <cstdint>

#include "aipow/matmul_params.h"

namespace gq::bridge {

struct MemoryEstimateConstants {
  std::uint64_t base_bytes;                // process, request, program, twiddles, after-L0 residue
  std::uint64_t recursion_bytes;           // the recursion layers' own peak
  std::uint64_t permutation_row_bytes;     // permutation trace bytes per trace row
  std::uint64_t address_base_bytes;        // mapped beyond the resident set: code, libraries
  std::uint64_t address_per_worker_bytes;  // per pool worker: stack and allocator arena
};

inline constexpr MemoryEstimateConstants memory_estimate_constants{
    .base_bytes = std::uint64_t{768} << 20,
    .recursion_bytes = std::uint64_t{4096} << 20,
    .permutation_row_bytes = 1'800,
    .address_base_bytes = std::uint64_t{512} << 20,
    .address_per_worker_bytes = std::uint64_t{160} << 20,
};

struct MemoryEstimate {
  std::uint64_t resident_bytes = 0;
  std::uint64_t address_space_bytes = 0;
  friend bool operator==(const MemoryEstimate&, const MemoryEstimate&) = default;
};

// The estimate for a job of `params` whose composite trace has `trace_height` rows, proved with
// `workers` pool workers. Saturates instead of wrapping.
MemoryEstimate estimate_prove_memory(const aipow::MatmulParams& params, std::uint64_t trace_height,
                                     std::size_t workers);

}  // namespace gq::bridge
