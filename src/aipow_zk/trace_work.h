#pragma once
// The useful work as trace rows: the noised tile product and its per-stripe XOR transcript.
//
// The h opened rows of A and w opened columns of B, noised (A', B'), are multiplied over the
// common dimension k in matrix-product rows: one row per 2 x 2 sub-block and 16-value chunk of k,
// holding the sub-block's two A rows and two B columns over the chunk as signed lanes, their
// packed words and noised_packed ids, and the running 2 x 2 dot sums before the row. A stripe is
// noise_rank consecutive values of k; its transcript word is the XOR of the 32-bit patterns of all
// h w output entries summed up to the end of the stripe. Two layouts:
// - sub-block-major (stripes <= stripe_max): each sub-block runs through all stripes and chunks,
//   its sums restarting on its first row; on the last chunk of stripe s the four sums are XORed
//   into stripe accumulator s (64 columns). The input absorption folds the accumulators later.
// - stripe-major (more stripes): each stripe runs through all sub-blocks; the sums of every output
//   entry live in the tile accumulators, the last chunk of each sub-block XORs its four entries
//   into the running reduce word, and one fold row per stripe absorbs the stripe's word at once.
// Rows after the work carry the final running values down to the last row of the trace.

#include <array>
#include <cstdint>
#include <span>

#include "aipow_zk/trace_alloc.h"

namespace gq::aipow_zk {

using Sums = std::array<std::int32_t, 4>;

// The 16-value chunks of a stripe of `rank` values: ceil(rank / 16), at least one; chunk c holds
// min(16, rank - 16 c) values.
std::uint64_t chunks_per_stripe(std::uint32_t rank);  // the 2 x 2 sums d00, d01, d10, d11

struct MatmulRow {
  std::array<std::int8_t, 32> a{};  // sub-row 0 (16 bytes), then sub-row 1
  std::array<std::int8_t, 32> b{};  // sub-column 0, then sub-column 1
  std::array<std::uint64_t, 4> a_ids{};
  std::array<std::uint64_t, 4> b_ids{};
  bool start = false;       // the sums restart with this row's products
  bool accumulate = false;  // the sums add this row's products
  Sums sums_before{};
};

// The four 16-term dot products of a row, in wrapping 32-bit arithmetic.
Sums matmul_products(const MatmulRow& m);

// Writes one matrix-product row and returns the sums after it. Stops with "row {} out of bounds"
// or "assertion failed: a_id < (1u64 << (2 * BITS_PER_LIMB))" (and the same for b_id).
Sums write_matmul_row(Trace& trace, std::uint64_t row, const MatmulRow& m);

struct UsefulWork {
  std::span<const std::int8_t> a_prime;  // h rows of k noised bytes
  std::span<const std::int8_t> b_prime;  // w columns of k noised bytes
  std::uint32_t h = 0;
  std::uint32_t w = 0;
  std::uint32_t rank = 0;
  std::uint32_t stripes = 0;
  std::span<const std::uint64_t> a_lanes;  // per tile row: its index in the noised A strip
  std::span<const std::uint64_t> b_lanes;
};

struct SubblockSweep {
  std::uint64_t rows = 0;
  std::array<std::uint32_t, 64> stripe_words{};  // the first `stripes` are the transcript words
};

struct StripeSweep {
  std::uint64_t rows = 0;
  std::array<std::uint32_t, 16> fold_state{};  // the jackpot message
};

// The sub-block-major work from `row_start`.
SubblockSweep write_subblock_sweep_rows(Trace& trace, std::uint64_t row_start, const UsefulWork& work);

// The stripe-major ("R-b") work from `row_start`: per stripe, every sub-block's chunks, then the
// stripe's fold row.
StripeSweep write_stripe_major_sweep_rows(Trace& trace, std::uint64_t row_start, const UsefulWork& work);

}  // namespace gq::aipow_zk
