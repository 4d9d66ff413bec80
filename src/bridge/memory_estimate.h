#pragma once
// How much memory proving a job takes, from its shape alone, so that a job that cannot fit is
// refused before any of it is built.
//
// The process holds the replayed matrices for its whole run; on top of them it peaks either
// while layer L0 proves or later in the recursion, whose peak hardly depends on the job. L0 holds
// no extension of its traces: per row it keeps the main trace (or its coefficients), the
// permutation trace, the Merkle leaves and the quotient's values; on top of those the quotient
// evaluates one coset of the trace's size at a time, and takes a coset in parts once its rows
// outgrow the quotient's window. Beside L0 the recursion's set-up is built (its L1 circuit and
// preparation), which grows with the L0 proof it verifies: its queries times its Merkle path
// length, log2(rows * blowup). So
//
//   resident      = base + matrices + max(recursion, rows * l0_row + coset + set-up)
//   coset         = the quotient's held coset rows (quotient_coset_parts.h) of rows * coset_row
//   set-up        = queries * log2(rows * blowup) * setup_unit
//   address space = resident + address_base + workers * address_per_worker
//
// The constants come from whole `prove` runs and L0 runs at several heights (peak resident set and
// peak virtual size) and carry a margin, so that the estimate is never below a measured peak;
// they are kept here, in one place, to be measured again when the prover's memory use changes.

#include <cstddef>
#include <cstdint>

#include "aipow/matmul_params.h"

namespace gq::bridge {

struct MemoryEstimateConstants {
  std::uint64_t base_bytes;                // process, request, program, twiddles, after-L0 residue
  std::uint64_t recursion_bytes;           // the recursion layers' own peak
  std::uint64_t l0_row_bytes;              // what L0 keeps per trace row for its whole run
  std::uint64_t coset_row_bytes;           // one coset's rows as the quotient reads them, per row
  std::uint64_t setup_unit_bytes;          // the recursion's set-up per L0 query and path level
  std::uint64_t address_base_bytes;        // mapped beyond the resident set: code, libraries
  std::uint64_t address_per_worker_bytes;  // per pool worker: stack and allocator arena
};

// Measured (estimates in brackets). L0 alone peaks at 2.04 GiB for 65,536 rows, 3.98 GiB for
// 131,072, 7.91 GiB for 262,144 and 15.63 GiB for 524,288 (a coset in 8 parts, 3 held, at each of
// these heights): about 24,600 bytes a row beside the quotient's coset of about 21,700 bytes a
// row. Whole runs: the smallest request (8,192 rows) peaks at 3.62 GiB resident in the recursion
// [4.12]; the fixture (131,072 rows) at 5.04 GiB resident [6.14]. One worker maps 22 MiB beyond
// its resident peak, eight 310 to 450 MiB.
inline constexpr MemoryEstimateConstants memory_estimate_constants{
    .base_bytes = std::uint64_t{256} << 20,
    .recursion_bytes = std::uint64_t{3968} << 20,
    .l0_row_bytes = 26'000,
    .coset_row_bytes = 22'528,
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
