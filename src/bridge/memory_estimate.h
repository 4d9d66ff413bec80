#pragma once
// How much memory proving a job takes, from its shape alone, so that a job that cannot fit is
// refused before any of it is built.
//
// The process holds the replayed matrices for its whole run; on top of them it peaks either
// while layer L0 extends its traces or later in the recursion, whose peak hardly depends on the
// job. L0's peak grows with the trace: per row, the main trace once, its low-degree extension
// (blowup times the row) and the permutation trace with its extension. Beside L0 the recursion's
// set-up is built (its L1 circuit and preparation), which grows with the L0 proof it verifies:
// its queries times its Merkle path length, log2(rows * blowup). So
//
//   resident      = base + matrices + max(recursion, rows * (blowup + 1) * row_bytes + set-up)
//   set-up        = queries * log2(rows * blowup) * setup_unit
//   address space = resident + address_base + workers * address_per_worker
//
// with row_bytes = 8 * main width + permutation bytes per row. The constants come from whole
// `prove` runs (peak resident set and peak virtual size, with the progress of each phase) and
// carry a margin, so that the estimate is never below a measured peak; they are kept here, in one
// place, to be measured again when the prover's memory use changes.

#include <cstddef>
#include <cstdint>

#include "aipow/matmul_params.h"

namespace gq::bridge {

struct MemoryEstimateConstants {
  std::uint64_t base_bytes;                // process, request, program, twiddles, after-L0 residue
  std::uint64_t recursion_bytes;           // the recursion layers' own peak
  std::uint64_t permutation_row_bytes;     // permutation and quotient bytes per trace row and copy
  std::uint64_t setup_unit_bytes;          // the recursion's set-up per L0 query and path level
  std::uint64_t address_base_bytes;        // mapped beyond the resident set: code, libraries
  std::uint64_t address_per_worker_bytes;  // per pool worker: stack and allocator arena
};

// Measured on 8 cores (estimates in brackets): the smallest request (8,192 rows) peaks at 3.51 GiB
// resident [4.12] (2.87 GiB of L0 with 0.65 GiB of set-up beside it; 3.35 GiB in the recursion),
// 3.88 GiB mapped [5.12]; the fixture (131,072 rows) at 14.53 GiB resident [15.48] (13.45 GiB of
// L0 and 1.08 GiB of set-up), 14.84 GiB mapped [16.48]. One worker maps 22 MiB beyond its
// resident peak, eight 310 to 450 MiB.
inline constexpr MemoryEstimateConstants memory_estimate_constants{
    .base_bytes = std::uint64_t{256} << 20,
    .recursion_bytes = std::uint64_t{3968} << 20,
    .permutation_row_bytes = 2'400,
    .setup_unit_bytes = std::uint64_t{3} << 20,
    .address_base_bytes = std::uint64_t{256} << 20,
    .address_per_worker_bytes = std::uint64_t{96} << 20,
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
