/*
 * Builds the whole trace of one statement from top to bottom. build_composite_trace first locates
 * and measures the strips of A and B, checks the id budget and the height, and only then
 * allocates. The openings of A and B come first, then the key pins, the sweep over the noised
 * lines, noised-packed rows where needed, and the jackpot hash at the end. Each section starts
 * where the last one stopped, so row counts returned by one writer place the next.
 * composite_rows_needed adds up the same sections and must change together with them.
 */
#include "aipow_zk/trace_statement.h"

#include "aipow/noise.h"
#include "aipow_zk/chips/blake3_tree.h"
#include "aipow_zk/noise_ref.h"
#include "aipow_zk/schedule_records.h"
#include "aipow_zk/trace_ids.h"
#include "aipow_zk/trace_opening.h"
#include "aipow_zk/trace_work.h"
#include "platform/check_format.h"

namespace gq::aipow_zk {
namespace {

std::span<const std::uint8_t> as_bytes(std::span<const std::int8_t> s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// One strip (the opened rows of A or columns of B) and where its lanes start.
struct Strip {
  std::span<const std::uint32_t> schedule;
  std::span<const std::int8_t> matrix;  // the byte matrix, schedule entries index its k-byte lines
  std::uint32_t dimension = 0;          // m or n
  aipow::IndexedStripOpening chunks;
  std::uint64_t lane_base = 0;
  std::uint64_t span = 0;
  std::vector<std::uint64_t> lanes;  // per tile row: schedule entry - lane base
};

std::expected<Strip, StatementError> locate_strip(const char* name, std::span<const std::uint32_t> schedule,
                                                  std::span<const std::int8_t> matrix,
                                                  std::uint32_t dimension, std::uint64_t k) {
  Strip s;
  s.schedule = schedule;
  s.matrix = matrix;
  s.dimension = dimension;
  s.chunks = aipow::indexed_strip_opening(schedule, k, std::uint64_t{dimension} * k);
  auto base = strip_row_base(name, s.chunks.chunks.front(), k);
  if (!base) return std::unexpected(base.error());
  s.lane_base = *base;
  return s;
}

// Needs the lane_base from locate_strip. With schedule entries 5 and 9 and lane_base 4, the lanes
// are 1 and 5.
std::expected<void, StatementError> measure_strip(const char* name, Strip& s, std::uint64_t k) {
  auto span = strip_lane_span(name, s.schedule, s.chunks.chunks.front(), k);
  if (!span) return std::unexpected(span.error());
  s.span = *span;
  for (const std::uint32_t index : s.schedule) s.lanes.push_back(index - s.lane_base);
  return {};
}

// The strip's noised lines (matrix byte plus noise, wrapping at 8 bits) and their noise.
struct NoisedLines {
  std::vector<std::int8_t> noised;
  std::vector<std::int8_t> noise;
};

NoisedLines noised_lines(const Strip& s, NoiseSource& source, std::uint64_t k) {
  NoisedLines out;
  out.noised.resize(s.schedule.size() * k);
  out.noise.resize(s.schedule.size() * k);
  // The output is packed by schedule position q, while the matrix is read at the scheduled line.
  // With k = 64 and schedule[1] = 5, column 3 reads matrix byte 323 and writes entry 67.
  for (std::size_t q = 0; q < s.schedule.size(); ++q) {
    const std::span<std::int8_t> noise = std::span(out.noise).subspan(q * k, k);
    source.line(s.schedule[q], noise);
    for (std::uint64_t c = 0; c < k; ++c)
      out.noised[q * k + c] = static_cast<std::int8_t>(s.matrix[s.schedule[q] * k + c] + noise[c]);
  }
  return out;
}

OpeningRows write_strip_opening(Trace& trace, std::uint64_t row, const Strip& s, const StatementWitness& w,
                                Flag tag, std::span<const std::int8_t> noise, std::uint64_t id_base) {
  const chips::Blake3Cv key = chips::blake3_cv_from_bytes(w.keys.job_key);
  const chips::SelectiveOpening opening = chips::selective_opening(as_bytes(s.matrix), key, s.chunks.chunks);
  // The opening below holds views of these bytes and of the siblings, so both locals must live
  // until the rows are written.
  const std::vector<std::uint8_t> bytes = chips::gather_chunk_bytes(as_bytes(s.matrix), s.chunks.chunks);
  StripOpening o;
  o.strip_bytes = bytes;
  o.sel = s.chunks.chunks;
  o.total = s.chunks.chunk_count;
  o.siblings = opening.siblings;
  o.key = key;
  o.tag = tag;
  o.noise = noise;
  // Noise is passed exactly when the opening rows are to serve as the source of noised operands,
  // so its presence also switches the ids on.
  o.co_location = !noise.empty();
  o.id_base = id_base;
  o.profile = w.profile;
  return write_selective_opening_rows(trace, row, o);
}

// One noised-packed row per schedule record from `row`; returns the number written. A record's
// id is that of its first present lane, named by the lane (its strip row minus the lane base)
// as the matrix-product rows name their groups.
std::uint64_t write_noised_packed_rows(Trace& trace, std::uint64_t row,
                                       std::span<const ScheduleRecord> records, const Strip& a,
                                       const Strip& b, const NoisedLines& a_lines, const NoisedLines& b_lines,
                                       const IdBases& bases, std::uint64_t k) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ScheduleRecord& rec = records[i];
    const Strip& side = rec.is_a ? a : b;
    const NoisedLines& lines = rec.is_a ? a_lines : b_lines;
    std::array<std::int8_t, 8> x{}, e{};
    std::uint64_t id = 0;
    bool first = true;
    for (std::size_t t = 0; t < 8; ++t) {
      // An absent lane keeps zero for both its byte and its noise.
      if (!rec.lanes[t]) continue;
      const std::uint64_t q = rec.lanes[t]->row, c = rec.lanes[t]->column;
      // The matrix is indexed by the scheduled line and the noise by the strip position q, because
      // the noise buffer holds the scheduled lines alone.
      x[t] = side.matrix[std::uint64_t{side.schedule[q]} * k + c];
      e[t] = lines.noise[q * k + c];
      // With base 8, lane 5, k = 64 and column 16, the id is 8 + (320 + 16) / 8 = 50. Later lanes
      // of the record do not change it.
      if (first) id = (rec.is_a ? bases.a : bases.b) + (side.lanes[q] * k + c) / 8;
      first = false;
    }
    GQ_CHECK(id < (std::uint64_t{1} << (2 * bits_per_limb)), "NOISED_PACKED id overflow");
    write_noised_packed_row(trace, row + i, x, e, static_cast<std::uint32_t>(id), false);
  }
  return records.size();
}

}  // namespace

// Reads through w.schedules, which must be set, and divides by the noise rank, which must not be
// zero.
std::uint64_t composite_rows_needed(const StatementWitness& w) {
  const std::uint64_t k = w.params.k, r = w.params.noise_rank, stripes = k / r;
  const auto a = aipow::indexed_strip_opening(w.schedules->a_rows, k, std::uint64_t{w.params.m} * k);
  const auto b = aipow::indexed_strip_opening(w.schedules->b_cols, k, std::uint64_t{w.params.n} * k);
  const std::uint64_t h = w.schedules->a_rows.size(), wt = w.schedules->b_cols.size();
  const std::uint64_t cells = (h / 2) * (wt / 2) * chunks_per_stripe(w.params.noise_rank);
  // Noised-packed rows are needed only when the rank is no multiple of 16; otherwise the opening
  // rows carry the noised operands. With 4 cells and 4 stripes they take 8 * 4 * 4 = 128 rows.
  const std::uint64_t packed = r % 16 == 0 ? 0 : 8 * cells * stripes;
  const bool fold_mode = stripes <= stripe_max;
  // Fold mode has one row per cell and stripe, 4 spare rows and one absorption row per stripe: 4
  // cells and 4 stripes make 16 + 4 + 4 = 24. The other mode counts one extra row per stripe
  // instead, (4 + 1) * 4 = 20.
  const std::uint64_t work = fold_mode ? cells * stripes + 4 + stripes : (cells + 1) * stripes;
  // Each compression takes 8 rows. The 3 covers one row left free and the two key pins, and the
  // final 8 is the jackpot-hash block.
  return 8 * (aipow::schedule_tree_compressions(a.chunks, a.chunk_count).size() +
              aipow::schedule_tree_compressions(b.chunks, b.chunk_count).size()) +
         3 + work + packed + 8;
}

std::expected<CompositeTrace, StatementError> build_composite_trace(const StatementWitness& w,
                                                                    std::uint64_t height) {
  const aipow::StripSchedules& sched = *w.schedules;
  const std::uint64_t k = w.params.k;
  const std::uint32_t r = w.params.noise_rank, stripes = w.params.k / w.params.noise_rank;
  if (w.a.size() != std::uint64_t{w.params.m} * k) platform::invariant_failed("A length mismatch");
  if (w.b.size() != std::uint64_t{w.params.n} * k) platform::invariant_failed("B length mismatch");
  auto a = locate_strip("A", sched.a_rows, w.a, w.params.m, k);
  if (!a) return std::unexpected(a.error());
  auto b = locate_strip("B", sched.b_cols, w.b, w.params.n, k);
  if (!b) return std::unexpected(b.error());
  if (auto ok = measure_strip("A", *a, k); !ok) return std::unexpected(ok.error());
  if (auto ok = measure_strip("B", *b, k); !ok) return std::unexpected(ok.error());
  // The span counts lanes from zero, so span - 1 is the largest lane, which is what the check
  // takes.
  auto bases = check_pack_ab_id_budget(a->span - 1, b->span - 1, k);
  if (!bases) return std::unexpected(bases.error());

  // The shape estimate leaves room whenever co-location is on; without it (a noise rank below 16,
  // outside the production envelope) the noised-packed rows can outgrow it, which is refused here
  // rather than stopping a writer half way.
  const std::uint64_t needed = composite_rows_needed(w);
  if (needed > height)
    return std::unexpected(StatementError::of(StatementErrorKind::TraceTooShort, {needed, height}));
  // Errors in the statement have all been returned by now; from here on a mismatch stops the
  // program instead.
  CompositeTrace out{alloc_composite_trace(height)};
  Trace& trace = out.trace;
  out.fold_mode = stripes <= stripe_max;
  const bool co_location = r % 16 == 0;

  // The two sides draw noise under different labels and keys: A from the commitment hash, B from
  // its own noise key.
  NoiseSource a_noise(aipow::a_tensor_label(), w.keys.commitment_hash, w.params.m, w.params.k, r);
  NoiseSource b_noise(aipow::b_tensor_label(), w.keys.b_noise_key, w.params.n, w.params.k, r);
  std::vector<std::int8_t> a_chunk_noise, b_chunk_noise;
  // Without co-location both vectors stay empty, so the openings write no byte lanes and the
  // records built below supply the noised operands.
  if (co_location) {
    a_chunk_noise = opened_chunk_noise(a_noise, a->chunks.chunks);
    b_chunk_noise = opened_chunk_noise(b_noise, b->chunks.chunks);
  }
  const OpeningRows a_rows = write_strip_opening(trace, 0, *a, w, Flag::HashAOut, a_chunk_noise, bases->a);
  const OpeningRows b_rows =
      write_strip_opening(trace, a_rows.next_row, *b, w, Flag::HashBOut, b_chunk_noise, bases->b);
  out.hash_a = a_rows.root;
  out.hash_b = b_rows.root;

  const std::uint64_t mh_end = b_rows.next_row;
  if (mh_end + 3 >= height)
    platform::invariant_failed("trace too short for key-pin rows: mh_end={} height={}", mh_end, height);
  // Row mh_end itself stays free. If the openings end at 288, the pins stand on rows 289 and 290
  // and the sweep starts at 291.
  write_key_pin_row(trace, mh_end + 1, KeyPin::JobKey, chips::blake3_cv_from_bytes(w.keys.job_key));
  const chips::Blake3Cv commitment = chips::blake3_cv_from_bytes(w.keys.commitment_hash);
  write_key_pin_row(trace, mh_end + 2, KeyPin::CommitmentHash, commitment);
  const std::uint64_t s = mh_end + 3;

  const NoisedLines a_lines = noised_lines(*a, a_noise, k), b_lines = noised_lines(*b, b_noise, k);
  const auto h = static_cast<std::uint32_t>(sched.a_rows.size()),
             wt = static_cast<std::uint32_t>(sched.b_cols.size());
  std::vector<ScheduleRecord> records;
  // With co-location the list stays empty, and the noised-packed writer then adds no rows and
  // returns 0.
  if (!co_location) records = build_schedule_records(a_lines.noised, b_lines.noised, h, wt, r, stripes);
  const UsefulWork work{a_lines.noised, b_lines.noised, h, wt, r, stripes, a->lanes, b->lanes};
  if (out.fold_mode) {
    const SubblockSweep sweep = write_subblock_sweep_rows(trace, s, work);
    const std::uint64_t packed =
        write_noised_packed_rows(trace, s + sweep.rows, records, *a, *b, a_lines, b_lines, *bases, k);
    // Absorption starts 4 rows after the packed rows, the same 4 that the row estimate counts.
    // With s = 291, 16 sweep rows and none packed, it starts at 311. The span is cut to the
    // stripes in use, one word per stripe.
    out.jackpot = write_input_absorption_rows(trace, s + sweep.rows + packed + 4,
                                              std::span(sweep.stripe_words).first(stripes));
  } else {
    const StripeSweep sweep = write_stripe_major_sweep_rows(trace, s, work);
    write_noised_packed_rows(trace, s + sweep.rows, records, *a, *b, a_lines, b_lines, *bases, k);
    // This sweep folds the stripe words as it goes, so its final state is already the jackpot
    // message and no absorption rows follow.
    out.jackpot = sweep.fold_state;
  }
  GQ_CHECK(s < height - 8, "key-pin rows must clear the final jackpot-hash block");
  // Comes after both branches because its message is the finished fold state, and it is keyed by
  // the commitment hash pinned above.
  out.hash_jackpot = write_jackpot_hash_block(trace, height - 8, out.jackpot, commitment);
  return out;
}

}  // namespace gq::aipow_zk
