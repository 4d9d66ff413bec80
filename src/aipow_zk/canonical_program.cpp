/*
 * Computes the expected program columns of a composite trace row by row. canonical_program checks
 * its inputs, chooses a layout, places both strips, assigns their id bases and expands the noise
 * of the opened chunks into one ProgramPlan. It then classifies each row and lets
 * canonical_program_row dispatch to the writer for that class. The row writers only read the plan,
 * so layout, lanes, id bases, base rows and noise must all be set before the first row is
 * produced.
 */
#include "aipow_zk/canonical_program.h"

#include <algorithm>

#include "aipow/noise.h"
#include "aipow_zk/chips/blake3_tree.h"
#include "aipow_zk/noise_ref.h"
#include "aipow_zk/tile_selector.h"
#include "aipow_zk/trace_blake3.h"
#include "aipow_zk/trace_input.h"
#include "platform/check_format.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;
using platform::ProverProfile;

std::uint64_t record_parameter_word(const aipow::CompressionRecord& rec) {
  return chips::parameter_word(rec.kind == aipow::CompressionRecord::Parent
                                   ? chips::parent_params(rec.root != 0)
                                   : chips::chunk_block_params(rec.chunk, rec.block, rec.root != 0));
}

// The output row (row 7 of the last compression) of a computed child at list position `pos`.
std::uint64_t output_row(const StripPlacement& s, std::uint64_t pos) { return s.base_row + 8 * pos + 7; }

// Splits the offset from the strip's first row into a compression number and a row within it: with
// base_row 40, row 57 is row 1 of compression 2.
void opening_row(std::uint64_t row, const StripPlacement& s, ProverProfile profile, ProgramRow& out) {
  const std::uint64_t idx = (row - s.base_row) / 8, f = (row - s.base_row) % 8;
  GQ_CHECK(idx < s.plan.tree.records.size(), "opening row past the strip's compressions");
  const aipow::CompressionRecord& rec = s.plan.tree.records[idx];
  const bool parent = rec.kind == aipow::CompressionRecord::Parent;
  out[prog::blake3_param] = Goldilocks(record_parameter_word(rec));
  ControlFlags flags;
  std::uint32_t argument = 0;
  if (f == 0) {
    flags.set(Flag::CompressionStart);
    // Parents and the first block of a chunk start from the key; later blocks start from the
    // chaining value of the block before.
    if (parent || rec.block == 0) flags.set(Flag::KeyedByJobKey);
    if (!parent) {
      flags.set(Flag::ByteLanes);
      // Ids count 8-byte lanes, 128 to a chunk and 8 to a block. With first_chunk 3, block 2 of
      // chunk 5 gets 2 * 128 + 16 = 272 plus id_base.
      const std::uint64_t id = (rec.chunk - s.first_chunk) * 128 + rec.block * 8 + s.id_base;
      GQ_CHECK(id < (std::uint64_t{1} << (2 * bits_per_limb)), "co-located MAT_ID must fit 26 bits");
      argument = static_cast<std::uint32_t>(id);
      // Noise is stored densely in the order of the opened chunks, not by chunk number, so the
      // chunk's list position is needed. For opened chunks 3 and 5, block 2 of chunk 5 starts at
      // byte 1024 + 128 = 1152. The search needs a sorted list that contains the chunk.
      const std::uint64_t position =
          std::lower_bound(s.plan.chunks.chunks.begin(), s.plan.chunks.chunks.end(), rec.chunk) -
          s.plan.chunks.chunks.begin();
      const std::span<const std::int8_t> block_noise =
          std::span(s.noise).subspan(position * 1024 + rec.block * 64, 64);
      for (std::size_t g = 0; g < 8; ++g)
        out[prog::noise + g] = Goldilocks::from_i64(pack_noise_129(block_noise.subspan(8 * g, 8)));
    } else if (profile == ProverProfile::Hardened) {
      // A child without a list position leaves its flag and column zero. The row numbers go into
      // id columns that opening rows do not otherwise use; a child at position 3 of a strip based
      // at row 40 is named by row 71.
      const aipow::CompressionChildren& children = s.plan.tree.children[idx];
      if (children.left) {
        flags.set(Flag::LeftChildCv);
        out[prog::a_ids + 1] = Goldilocks(output_row(s, *children.left));
      }
      if (children.right) {
        flags.set(Flag::RightChildCv);
        out[prog::a_ids + 2] = Goldilocks(output_row(s, *children.right));
      }
    }
  } else if (f == 1 && !parent && rec.block != 0) {
    flags.set(Flag::CvRouted);
    // Two rows back from row 1 is row 7 of the preceding compression, which holds the chaining
    // value this block continues from: row 9 names row 7. This replaces the parameter word written
    // above and relies on a chunk's blocks being consecutive records.
    out[prog::blake3_param] = Goldilocks(row - 2);
  } else if (f == 7) {
    flags.set(Flag::CompressionEnd);
    // For a tree that is a single chunk, only its last block, number 15, yields the root, so the
    // block test keeps the tag off earlier ones.
    if (rec.root && (parent || rec.block == 15)) flags.set(s.tag);
  }
  out[prog::control_word] = Goldilocks(pack_control_word(flags, argument, false, 0, 0, 0, false));
}

// Recovers the tile cell q, stripe and 16-wide chunk from the row offset, then derives the ids and
// selectors from them. The row must have class Matmul in the plan's layout.
void matmul_row(std::uint64_t row, const ProgramPlan& p, ProgramRow& out) {
  const CanonicalLayout& l = p.layout;
  const std::uint64_t r = p.params.noise_rank, k = p.params.k, chunks = r / 16;
  const std::uint64_t off = row - l.work_start;
  std::uint64_t q, stripe, chunk;
  bool start;
  if (l.stripe_major) {
    stripe = off / l.rb_period;
    const std::uint64_t t = off % l.rb_period;
    GQ_CHECK(stripe < l.rb_periods && t < l.rb_cells * l.rb_chunks,
             "R-b Sweep class ⇒ rb_sweep_coords is Some");
    // Within a stripe the cell varies slower than the chunk: with 2 chunks, t = 5 is cell 2, chunk
    // 1. The start flag is set just once, on the first row of the whole region.
    q = t / l.rb_chunks;
    chunk = t % l.rb_chunks;
    start = stripe == 0 && q == 0 && chunk == 0;
  } else {
    // Here a cell runs through all its stripes before the next begins, so each cell has its own
    // start row. With k = 128 and r = 32 the period is 8, and offset 13 is cell 1, stripe 2, chunk
    // 1. Dividing the plain offset is right only for a single segment, which the stripe limit in
    // canonical_program ensures.
    const std::uint64_t period = (k / r) * chunks;
    q = off / period;
    const std::uint64_t rem = off % period;
    stripe = rem / chunks;
    chunk = rem % chunks;
    start = rem == 0;
  }
  // Cells are numbered row by row: with w_tile 8, cell 6 is row pair 1 and column pair 2.
  const std::uint64_t w2 = p.w_tile / 2, pair_a = q / w2, pair_b = q % w2;
  const std::uint64_t chunk_start = stripe * r + 16 * chunk,
                      len = std::min<std::uint64_t>(r - 16 * chunk, 16);
  std::array<std::uint64_t, 4> a_ids{}, b_ids{};
  for (unsigned g = 0; g < 4; ++g) {
    a_ids[g] = lane_group_id(g, p.a.lanes, pair_a, chunk_start, len, p.a.id_base, k);
    b_ids[g] = lane_group_id(g, p.b.lanes, pair_b, chunk_start, len, p.b.id_base, k);
    out[prog::a_ids + g] = Goldilocks(a_ids[g]);
    out[prog::b_ids + g] = Goldilocks(b_ids[g]);
  }
  // Only the first id of each side is packed below; these bounds keep A's id from spilling into
  // the bits of B's.
  GQ_CHECK(a_ids[0] < (std::uint64_t{1} << (2 * bits_per_limb)),
           "assertion failed: a_id < (1u64 << (2 * BITS_PER_LIMB))");
  GQ_CHECK(b_ids[0] < (std::uint64_t{1} << (2 * bits_per_limb)),
           "assertion failed: b_id < (1u64 << (2 * BITS_PER_LIMB))");
  out[prog::pack_ab_id] = Goldilocks(a_ids[0] + (b_ids[0] << (2 * bits_per_limb)));
  const ControlFlags flags{start ? Flag::MatmulStart : Flag::MatmulAccumulate};
  out[prog::control_word] = Goldilocks(pack_control_word(flags, 0, false, 0, 0, 0, false));
  const bool last_chunk = chunk == chunks - 1;
  if (l.stripe_major) {
    out[prog::tile_selector] = Goldilocks(pack_tile_selector(q, stripe == 0 && chunk == 0, last_chunk));
  } else if (last_chunk) {
    // The added 1 keeps stripe 0 distinct from the zero left on other rows: stripe 0 stores 1 and
    // stripe 3 stores 7.
    out[prog::stripe_selector] = Goldilocks(2 * stripe + 1);
  }
}

void fold_row(std::uint64_t row, const CanonicalLayout& l, ProgramRow& out) {
  unsigned slot, index;
  if (l.stripe_major) {
    const std::uint64_t off = row - l.work_start;
    GQ_CHECK(off / l.rb_period < l.rb_periods && off % l.rb_period == l.rb_cells * l.rb_chunks,
             "R-b Fold class ⇒ rb_fold_stripe is Some");
    // Slots repeat every 16 stripes, so stripe 21 uses slot 5.
    slot = static_cast<unsigned>(off / l.rb_period % 16);
    index = 0;
  } else {
    // Counts from the first segment's fold_start, so it too depends on there being one segment.
    index = static_cast<unsigned>(row - l.fold_start);
    slot = index % 16;
  }
  out[prog::control_word] = Goldilocks(pack_control_word({}, 0, true, slot, index, 0, false));
}

// The parameter word stands on all eight rows, while flags appear only on the first and last.
void jackpot_row(std::uint64_t row, const CanonicalLayout& l, ProgramRow& out) {
  out[prog::blake3_param] = Goldilocks(chips::parameter_word(jackpot_block_params()));
  ControlFlags flags;
  if (row == l.jackpot_start) flags = ControlFlags{Flag::CompressionStart, Flag::MessageFromFold};
  if (row == l.jackpot_start + 7) flags = ControlFlags{Flag::CompressionEnd, Flag::JackpotOut};
  out[prog::control_word] = Goldilocks(pack_control_word(flags, 0, false, 0, 0, 0, false));
}

// Fills the plan, first chunk and lanes; the caller must still set id_base, base_row, tag and
// noise.
std::expected<StripPlacement, StatementError> place_strip(const char* name,
                                                          std::span<const std::uint32_t> schedule,
                                                          std::uint64_t k, std::uint64_t chunk_count) {
  StripPlacement s;
  s.plan = plan_strip_opening(schedule, k, chunk_count);
  s.first_chunk = s.plan.chunks.chunks.front();
  auto base = strip_row_base(name, s.first_chunk, k);
  if (!base) return std::unexpected(base.error());
  s.lane_base = *base;
  // Lanes of indices below the base are refused by the span check before they are used.
  for (const std::uint32_t index : schedule) s.lanes.push_back(index - s.lane_base);
  return s;
}

}  // namespace

std::expected<std::uint64_t, StatementError> strip_row_base(const char* name, std::uint64_t first_chunk,
                                                            std::uint64_t k) {
  // 2^54 chunks of 1024 bytes would be 2^64 bytes, so this bound keeps the product below from
  // wrapping.
  if (first_chunk > (std::uint64_t{1} << 54) - 1)
    return std::unexpected(StatementError::of_strip(StatementErrorKind::ChunkByteOffsetOverflow, name));
  const std::uint64_t byte_base = first_chunk * 1024;
  // The first opened chunk must begin on a row boundary: chunk 3 with k = 512 gives row 6, while k
  // = 2048 is refused because 3072 is no multiple of it. Testing k for zero first avoids a
  // division by zero.
  if (k == 0 || byte_base % k != 0)
    return std::unexpected(StatementError::of_strip(StatementErrorKind::ChunkBaseNotRowAligned, name,
                                                    {first_chunk, byte_base, k}));
  return byte_base / k;
}

std::expected<std::uint64_t, StatementError> strip_lane_span(const char* name,
                                                             std::span<const std::uint32_t> schedule,
                                                             std::uint64_t first_chunk, std::uint64_t k) {
  auto base = strip_row_base(name, first_chunk, k);
  if (!base) return base;
  GQ_CHECK(!schedule.empty(), "validated strip schedule is nonempty");
  // The span is right only if the last entry is the largest; with base 6 and last index 13 it is 8
  // lanes.
  const std::uint64_t last = schedule.back();
  if (last < *base)
    return std::unexpected(
        StatementError::of_strip(StatementErrorKind::RowOriginAboveLastIndex, name, {last, *base}));
  return last - *base + 1;
}

// The class must be the one the plan's layout gives for this row, since the writers derive their
// coordinates from it.
ProgramRow canonical_program_row(std::uint64_t row, RowClass cls, const ProgramPlan& plan) {
  ProgramRow out{};
  switch (cls) {
    case RowClass::AOpening:
      opening_row(row, plan.a, plan.profile, out);
      break;
    case RowClass::BOpening:
      opening_row(row, plan.b, plan.profile, out);
      break;
    case RowClass::KeyPin:
      out[prog::control_word] = Goldilocks(pack_control_word(
          ControlFlags{row == plan.layout.b_open_end + 1 ? Flag::JobKeyPin : Flag::CommitmentPin}, 0, false,
          0, 0, 0, false));
      break;
    case RowClass::Matmul:
      matmul_row(row, plan, out);
      break;
    case RowClass::Fold:
      fold_row(row, plan.layout, out);
      break;
    case RowClass::Jackpot:
      jackpot_row(row, plan.layout, out);
      break;
    case RowClass::Idle:
      break;
  }
  // Set after the switch so that idle rows carry it too.
  out[prog::row_index] = Goldilocks(row);
  return out;
}

std::expected<field::RowMajorMatrix<Goldilocks>, StatementError> canonical_program(
    const aipow::ZkParams& params, const aipow::StripSchedules& schedules, const ProgramKeys& keys,
    std::uint64_t trace_len, ProverProfile profile) {
  if (auto ok = aipow::validate_zk_params(params); !ok)
    return std::unexpected(StatementError::from_params(std::move(ok.error())));
  if (params.noise_rank % 16 != 0)
    return std::unexpected(
        StatementError::of(StatementErrorKind::NoiseRankNotMultipleOf16, {params.noise_rank}));
  if (trace_len < 16 || (trace_len & (trace_len - 1)) != 0)
    return std::unexpected(StatementError::of(StatementErrorKind::TraceLenNotPowerOfTwo, {trace_len}));
  // Bad schedules become returned errors here; the layout builders would treat them as internal
  // failures.
  auto ranges = aipow::validate_strip_schedules(schedules, params);
  if (!ranges) return std::unexpected(StatementError::from_params(std::move(ranges.error())));

  ProgramPlan plan;
  plan.params = params;
  plan.profile = profile;
  plan.w_tile = schedules.b_cols.size();
  const bool sub_block_major = params.k / params.noise_rank <= stripe_max;
  auto layout = sub_block_major ? schedule_layout(params, schedules, trace_len)
                                : schedule_layout_rb(params, schedules, trace_len);
  if (!layout) return std::unexpected(layout.error());
  plan.layout = *layout;
  auto a = place_strip("A", schedules.a_rows, params.k, ranges->first.chunk_count);
  if (!a) return std::unexpected(a.error());
  auto b = place_strip("B", schedules.b_cols, params.k, ranges->second.chunk_count);
  if (!b) return std::unexpected(b.error());
  auto a_span = strip_lane_span("A", schedules.a_rows, a->first_chunk, params.k);
  if (!a_span) return std::unexpected(a_span.error());
  auto b_span = strip_lane_span("B", schedules.b_cols, b->first_chunk, params.k);
  if (!b_span) return std::unexpected(b_span.error());
  // Takes the highest lane of each strip, hence the span minus 1, and yields the id bases for both
  // sides.
  auto bases = check_pack_ab_id_budget(*a_span - 1, *b_span - 1, params.k);
  if (!bases) return std::unexpected(bases.error());

  plan.a = std::move(*a);
  plan.a.id_base = bases->a;
  plan.a.base_row = 0;
  plan.a.tag = Flag::HashAOut;
  NoiseSource a_noise(aipow::a_tensor_label(), keys.commitment_hash, params.m, params.k, params.noise_rank);
  plan.a.noise = opened_chunk_noise(a_noise, plan.a.plan.chunks.chunks);
  plan.b = std::move(*b);
  plan.b.id_base = bases->b;
  // B's opening follows A's directly, matching the boundary row_class uses to tell them apart.
  plan.b.base_row = plan.layout.a_open_end;
  plan.b.tag = Flag::HashBOut;
  NoiseSource b_noise(aipow::b_tensor_label(), keys.b_noise_key, params.n, params.k, params.noise_rank);
  plan.b.noise = opened_chunk_noise(b_noise, plan.b.plan.chunks.chunks);

  auto program = field::RowMajorMatrix<Goldilocks>::zeros(trace_len, program_width);
  for (std::uint64_t row = 0; row < trace_len; ++row) {
    const ProgramRow values = canonical_program_row(row, plan.layout.row_class(row), plan);
    std::copy(values.begin(), values.end(), program.row_mut(row).begin());
  }
  return program;
}

}  // namespace gq::aipow_zk
