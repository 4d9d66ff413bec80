#pragma once
// The row schedule of a composite trace: which row does what.
//
// From the top: the BLAKE3 rows of the A opening [0, a_open_end) and of the B opening
// [a_open_end, b_open_end) (8 rows per compression, in the post-order of the strip's tree), one
// idle row, the two key-pin rows (job key, commitment hash), then the useful work from work_start,
// idle rows, and the jackpot-hash block in the last 8 rows.
//
// The useful work has one of two layouts (see trace_work.h):
// - sub-block-major (at most stripe_max stripes per segment): per segment, the matrix-product rows
//   [start, matmul_end), four idle rows, then one fold row per stripe [fold_start, fold_end).
//   Segments follow each other; the canonical program only ever has one (num_stripes <= 64).
// - stripe-major ("R-b"): rb_periods stripes of rb_period rows each: rb_cells * rb_chunks
//   matrix-product rows, then the stripe's fold row.
// Both the canonical program and the trace writers follow this schedule, so the program columns a
// prover writes are the ones a verifier recomputes.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "aipow/matmul_params.h"
#include "aipow/strip_schedules.h"
#include "aipow_zk/statement_error.h"

namespace gq::aipow_zk {

enum class RowClass : std::uint8_t {
  AOpening = 0,
  BOpening = 1,
  KeyPin = 2,
  Matmul = 3,
  Fold = 4,
  Jackpot = 5,
  Idle = 6,
};

inline constexpr std::size_t max_segments = 8;

struct LayoutSegment {
  std::uint64_t start = 0;
  std::uint64_t matmul_end = 0;
  std::uint64_t fold_start = 0;
  std::uint64_t fold_end = 0;
  friend bool operator==(const LayoutSegment&, const LayoutSegment&) = default;
};

struct CanonicalLayout {
  std::uint64_t a_open_end = 0;
  std::uint64_t b_open_end = 0;
  std::uint64_t work_start = 0;  // b_open_end + 3
  // The first segment's boundaries (sub-block-major); all three the region end when stripe-major.
  std::uint64_t matmul_end = 0;
  std::uint64_t fold_start = 0;
  std::uint64_t fold_end = 0;
  std::uint64_t jackpot_start = 0;  // trace length - 8
  std::uint64_t segment_count = 0;
  std::array<LayoutSegment, max_segments> segments{};  // all zero when stripe-major
  // Stripe-major only (zero otherwise).
  std::uint64_t rb_period = 0;   // rows per stripe: rb_cells * rb_chunks + 1
  std::uint64_t rb_periods = 0;  // stripes
  std::uint64_t rb_cells = 0;    // (h_tile / 2) * (w_tile / 2)
  std::uint64_t rb_chunks = 0;   // noise_rank / 16
  bool stripe_major = false;

  RowClass row_class(std::uint64_t row) const;
  friend bool operator==(const CanonicalLayout&, const CanonicalLayout&) = default;
};

// One strip's opening as the schedule places it: the chunks its rows touch and the compressions
// (with each parent's children) that recompute its tree root, in row order.
struct StripOpeningPlan {
  aipow::IndexedStripOpening chunks;
  aipow::ScheduledTree tree;
};

// The plan of a strip of a matrix with `chunk_count` chunks (the schedule is valid).
StripOpeningPlan plan_strip_opening(std::span<const std::uint32_t> schedule, std::uint64_t k,
                                    std::uint64_t chunk_count);

// Sub-block-major layout (num_stripes <= max_segments * stripe_max). A noise rank that is no
// multiple of 16 or invalid schedules are internal errors (the callers check both first); an odd
// strip, too many segments or a work region that reaches the jackpot block are returned as
// errors, since the verifier builds the layout from schedules it was handed.
[[nodiscard]] std::expected<CanonicalLayout, StatementError> schedule_layout(
    const aipow::ZkParams& params, const aipow::StripSchedules& schedules, std::uint64_t trace_len);

// Stripe-major layout (num_stripes > stripe_max); the same errors.
[[nodiscard]] std::expected<CanonicalLayout, StatementError> schedule_layout_rb(
    const aipow::ZkParams& params, const aipow::StripSchedules& schedules, std::uint64_t trace_len);

}  // namespace gq::aipow_zk
