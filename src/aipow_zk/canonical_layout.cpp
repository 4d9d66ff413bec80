/*
 * Turns job parameters, strip schedules and a trace length into row boundaries, then answers which
 * class a given row belongs to. Both builders size the two openings first, place the work region
 * after them, and refuse a work region that runs into the jackpot block. They differ in how they
 * order the work rows, and row_class reads the fields that match the layout's stripe_major flag.
 * The caller picks the builder by stripe count, so a layout must be fully built before its rows
 * are classified.
 */
#include "aipow_zk/canonical_layout.h"

#include "aipow_zk/composite_layout.h"
#include "platform/check_format.h"

namespace gq::aipow_zk {
namespace {

// Both ends are exclusive, and B is counted on from A, so b_open_end is also the total number of
// opening rows.
struct Openings {
  std::uint64_t a_open_end = 0;
  std::uint64_t b_open_end = 0;
};

// The opening rows of both strips; `what` names the layout in the internal error.
Openings opening_rows(const aipow::ZkParams& p, const aipow::StripSchedules& s, const char* what) {
  const auto ranges = aipow::validate_strip_schedules(s, p);
  if (!ranges) platform::invariant_failed("{} requires valid strip chunk ranges", what);
  const auto a = plan_strip_opening(s.a_rows, p.k, ranges->first.chunk_count);
  const auto b = plan_strip_opening(s.b_cols, p.k, ranges->second.chunk_count);
  Openings o;
  // A compression record takes 8 rows: 5 records for A and 3 for B give ends 40 and 64.
  o.a_open_end = 8 * a.tree.records.size();
  o.b_open_end = o.a_open_end + 8 * b.tree.records.size();
  return o;
}

void start_layout(CanonicalLayout& l, const Openings& o, std::uint64_t trace_len) {
  l.a_open_end = o.a_open_end;
  l.b_open_end = o.b_open_end;
  // The three skipped rows are the idle row at b_open_end and the two key pins after it.
  l.work_start = o.b_open_end + 3;
  // The subtraction is unsigned and would wrap for a trace under 8 rows; the builders return an
  // error for such lengths.
  l.jackpot_start = trace_len < 8 ? 0 : trace_len - 8;
}

}  // namespace

StripOpeningPlan plan_strip_opening(std::span<const std::uint32_t> schedule, std::uint64_t k,
                                    std::uint64_t chunk_count) {
  StripOpeningPlan plan;
  plan.chunks = aipow::indexed_strip_opening(schedule, k, chunk_count * aipow::chunk_len);
  plan.tree = aipow::schedule_tree(plan.chunks.chunks, plan.chunks.chunk_count);
  return plan;
}

std::expected<CanonicalLayout, StatementError> schedule_layout(const aipow::ZkParams& p,
                                                               const aipow::StripSchedules& s,
                                                               std::uint64_t trace_len) {
  GQ_CHECK(p.noise_rank % 16 == 0,
           "schedule_layout is params-pure only on the 16|r co-location path (Glisk §4.8 is always 16|r); "
           "non-16|r is the separate-store test path");
  // The cell count below halves both strip lengths, so an uneven length would silently lose a row
  // or column.
  if (s.a_rows.size() % tile_h != 0)
    return std::unexpected(StatementError::of(StatementErrorKind::OddTileHeight));
  if (s.b_cols.size() % tile_h != 0)
    return std::unexpected(StatementError::of(StatementErrorKind::OddTileWidth));
  CanonicalLayout l;
  start_layout(l, opening_rows(p, s, "schedule_layout"), trace_len);
  const std::uint64_t stripes = p.k / p.noise_rank;
  // Rounds up: with stripe_max at 64, 100 stripes need 2 segments, of 64 and 36 stripes.
  const std::uint64_t segments = (stripes + stripe_max - 1) / stripe_max;
  // Must precede the loop, which writes into an array of max_segments entries.
  if (segments > max_segments)
    return std::unexpected(
        StatementError::of(StatementErrorKind::TooManySegments, {stripes, segments, max_segments}));
  // With noise rank 32 and strips of 8 rows and 8 columns this is 2 * 4 * 4 = 32 rows.
  const std::uint64_t per_stripe = (p.noise_rank / 16) * (s.a_rows.size() / 2) * (s.b_cols.size() / 2);
  std::uint64_t start = l.work_start;
  for (std::uint64_t i = 0; i < segments; ++i) {
    const std::uint64_t count = std::min<std::uint64_t>(stripe_max, stripes - stripe_max * i);
    LayoutSegment& seg = l.segments[i];
    seg.start = start;
    seg.matmul_end = start + per_stripe * count;
    seg.fold_start = seg.matmul_end + 4;
    seg.fold_end = seg.fold_start + count;
    start = seg.fold_end;
  }
  l.segment_count = segments;
  l.matmul_end = l.segments[0].matmul_end;
  l.fold_start = l.segments[0].fold_start;
  l.fold_end = l.segments[0].fold_end;
  // With no segments the work region is empty and ends where it starts.
  const std::uint64_t end = segments > 0 ? l.segments[segments - 1].fold_end : l.work_start;
  if (trace_len < 8 || end > l.jackpot_start)
    return std::unexpected(StatementError::of(StatementErrorKind::ScheduleOverflows, {trace_len, end}));
  return l;
}

std::expected<CanonicalLayout, StatementError> schedule_layout_rb(const aipow::ZkParams& p,
                                                                  const aipow::StripSchedules& s,
                                                                  std::uint64_t trace_len) {
  GQ_CHECK(p.noise_rank % 16 == 0, "schedule_layout_rb is params-pure only on the 16|r co-location path");
  if (s.a_rows.size() % tile_h != 0 || s.b_cols.size() % tile_h != 0)
    return std::unexpected(StatementError::of(StatementErrorKind::OddTileRb));
  const std::uint64_t stripes = p.k / p.noise_rank;
  if (stripes <= stripe_max)
    platform::invariant_failed("schedule_layout_rb is the num_stripes>{} path; got {}", stripe_max, stripes);
  CanonicalLayout l;
  start_layout(l, opening_rows(p, s, "schedule_layout_rb"), trace_len);
  l.stripe_major = true;
  l.rb_cells = (s.a_rows.size() / 2) * (s.b_cols.size() / 2);
  l.rb_chunks = p.noise_rank / 16;
  // Rank 32 with 8 by 8 strips gives 16 cells of 2 chunks, so 33 rows with the fold row.
  l.rb_period = l.rb_cells * l.rb_chunks + 1;
  l.rb_periods = stripes;
  const std::uint64_t region_end = l.work_start + l.rb_period * stripes;
  l.matmul_end = l.fold_start = l.fold_end = region_end;
  l.segment_count = 1;
  if (trace_len < 8 || region_end > l.jackpot_start)
    return std::unexpected(
        StatementError::of(StatementErrorKind::RbScheduleOverflows, {trace_len, region_end}));
  return l;
}

// Tests run from the top of the trace down, and rows that match nothing before jackpot_start are
// idle, including b_open_end and the gaps before folds. There is no upper bound check: a row past
// the trace end would be reported as Jackpot.
RowClass CanonicalLayout::row_class(std::uint64_t row) const {
  if (row < a_open_end) return RowClass::AOpening;
  if (row < b_open_end) return RowClass::BOpening;
  if (row == b_open_end + 1 || row == b_open_end + 2) return RowClass::KeyPin;
  if (stripe_major) {
    if (row >= work_start && row < work_start + rb_period * rb_periods)
      return (row - work_start) % rb_period < rb_cells * rb_chunks ? RowClass::Matmul : RowClass::Fold;
  } else {
    for (std::uint64_t i = 0; i < segment_count; ++i) {
      const LayoutSegment& seg = segments[i];
      if (row >= seg.start && row < seg.matmul_end) return RowClass::Matmul;
      if (row >= seg.fold_start && row < seg.fold_end) return RowClass::Fold;
    }
  }
  return row < jackpot_start ? RowClass::Idle : RowClass::Jackpot;
}

}  // namespace gq::aipow_zk
