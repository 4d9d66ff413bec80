#pragma once
// The whole composite trace of one ticket, written section by section.
//
// From the job's matrices, parameters, strip schedules and keys: the A and B strip openings from
// row 0 (keyed BLAKE3 trees under the job key; with co-location, a noise rank that is a multiple of
// 16, their block rows also carry the noised bytes), one idle row, the two key-pin rows, the useful
// work (sub-block-major with its fold chain four rows after it, or stripe-major with inline fold
// rows), the noised-packed rows when co-location is off, and the jackpot-hash block in the last 8
// rows. The lookup multiplicities are not filled here (the composite prover does that). The trace
// follows the row schedule of canonical_layout.h, so its program columns equal the canonical
// program's whenever the canonical program exists (co-location on).

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "aipow/matmul_params.h"
#include "aipow_zk/canonical_program.h"
#include "aipow_zk/chips/blake3_compression.h"
#include "aipow_zk/trace_alloc.h"
#include "aipow_zk/trace_fold.h"
#include "platform/profile.h"

namespace gq::aipow_zk {

struct StatementWitness {
  aipow::ZkParams params;  // m, k, n, noise_rank are read
  const aipow::StripSchedules* schedules = nullptr;
  ProgramKeys keys;
  std::span<const std::int8_t> a;  // m x k, row-major
  std::span<const std::int8_t> b;  // n x k, column by column
  platform::ProverProfile profile = platform::ProverProfile::Specified;
};

struct CompositeTrace {
  Trace trace;
  bool fold_mode = false;  // at most stripe_max stripes: the sub-block-major layout
  chips::Blake3Cv hash_a{};
  chips::Blake3Cv hash_b{};
  FoldState jackpot{};
  chips::Blake3Cv hash_jackpot{};
};

// The rows the statement needs, the jackpot-hash block included; a validated witness.
std::uint64_t composite_rows_needed(const StatementWitness& w);

// Checks the strips' row bases, lane spans and id budget (their errors, in that order) and that
// `height` holds the statement (TraceTooShort; the shape estimate always leaves room when
// co-location is on), then allocates the trace and writes it.
[[nodiscard]] std::expected<CompositeTrace, StatementError> build_composite_trace(const StatementWitness& w,
                                                                                  std::uint64_t height);

}  // namespace gq::aipow_zk
