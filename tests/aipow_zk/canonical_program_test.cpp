// The row schedule and the canonical program: known answers, row classes and the refusals.
#include "aipow_zk/canonical_program.h"

#include <gtest/gtest.h>

#include "aipow/strip_schedules.h"
#include "aipow_zk/canonical_layout.h"
#include "aipow_zk/chips/blake3_tree.h"
#include "aipow_zk/control_flags.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;
using platform::ProverProfile;

// The three fills differ, so no key equals another in the programs built here.
ProgramKeys keys() {
  ProgramKeys k;
  k.job_key.fill(1);
  k.commitment_hash.fill(2);
  k.b_noise_key.fill(3);
  return k;
}

// Reads a cell in canonical form, so that shifts and masks act on the packed integer and not on
// whatever representation the field uses inside.
std::uint64_t word(const field::RowMajorMatrix<Goldilocks>& p, std::uint64_t row, std::size_t col) {
  return p.get(row, col).as_canonical_u64();
}
bool flag_set(const field::RowMajorMatrix<Goldilocks>& p, std::uint64_t row, Flag f) {
  // A Flag value is a bit position in the control word, not a mask.
  return (word(p, row, prog::control_word) >> static_cast<unsigned>(f)) & 1;
}

TEST(CanonicalLayout, SixtyFourStripesStaySubBlockMajorSixtyFiveGoStripeMajor) {
  const aipow::StripSchedules s{{0, 1}, {0, 1}};
  // 1024 / 16 = 64 stripes is the largest count that keeps this order; the 1040 / 16 = 65 stripes
  // further down are laid out by schedule_layout_rb.
  const auto sub = schedule_layout(aipow::ZkParams{4, 1024, 4, 16, 2, 0}, s, 8192);
  ASSERT_TRUE(sub) << sub.error();
  EXPECT_FALSE(sub->stripe_major);
  // Rows 0 and 1 of A (2 KiB) are chunks 0 and 1 of a 4-chunk tree: 32 blocks and the parent of
  // [0,2) and the root; likewise for B.
  EXPECT_EQ(sub->a_open_end, 8u * 34);
  // The openings lie back to back: 34 compressions of 8 rows put the end of A at 272 and the end
  // of B at 544.
  EXPECT_EQ(sub->b_open_end, 16u * 34);
  // One idle row and two key-pin rows separate the openings from the work, which therefore starts
  // at 547.
  EXPECT_EQ(sub->work_start, 16u * 34 + 3);
  EXPECT_EQ(sub->segment_count, 1u);
  EXPECT_EQ(sub->matmul_end, sub->work_start + 64);  // one sub-block, one chunk per stripe
  // Four rows separate the last matmul row from the first fold row. With matmul_end at 611,
  // folding runs from 615 to 679, one row per stripe; 679 is the fold_end quoted by the "trace too
  // short" refusal below.
  EXPECT_EQ(sub->fold_start, sub->matmul_end + 4);
  EXPECT_EQ(sub->fold_end, sub->fold_start + 64);
  // The jackpot compression takes the last eight rows of the trace, wherever the folds end.
  EXPECT_EQ(sub->jackpot_start, 8192u - 8);

  const auto rb = schedule_layout_rb(aipow::ZkParams{4, 1040, 4, 16, 2, 0}, s, 8192);
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_TRUE(rb->stripe_major);
  EXPECT_EQ(rb->rb_cells, 1u);
  EXPECT_EQ(rb->rb_chunks, 1u);
  // A period is one stripe: its cells times chunks, here 1 x 1, plus its own fold row. The folds
  // are interleaved with the matmul rows, so fold_end is simply 65 x 2 = 130 rows after
  // work_start.
  EXPECT_EQ(rb->rb_period, 2u);
  EXPECT_EQ(rb->rb_periods, 65u);
  EXPECT_EQ(rb->fold_end, rb->work_start + 130);
  // A wrong stripe count aborts the process here instead of returning an error, so the caller has
  // to choose the layout function by stripe count first.
  EXPECT_DEATH((void)schedule_layout_rb(aipow::ZkParams{4, 1024, 4, 16, 2, 0}, s, 8192),
               "schedule_layout_rb is the num_stripes>64 path; got 64");
}

TEST(CanonicalLayout, RowClassesFollowTheSchedule) {
  const aipow::StripSchedules s{{0, 1}, {0, 1}};
  const auto l = *schedule_layout(aipow::ZkParams{4, 64, 4, 32, 2, 0}, s, 8192);  // 2 stripes, C = 2
  // The rows probe both sides of the range ends. Ends are exclusive: a_open_end - 1 still belongs
  // to A, while a_open_end is already the first row of B.
  struct Case {
    std::uint64_t row;
    RowClass cls;
  } cases[] = {
      {0, RowClass::AOpening},
      {l.a_open_end - 1, RowClass::AOpening},
      {l.a_open_end, RowClass::BOpening},
      {l.b_open_end, RowClass::Idle},
      {l.b_open_end + 1, RowClass::KeyPin},
      {l.b_open_end + 2, RowClass::KeyPin},
      {l.work_start, RowClass::Matmul},
      {l.work_start + 3, RowClass::Matmul},
      {l.work_start + 4, RowClass::Idle},
      {l.fold_start, RowClass::Fold},
      {l.fold_start + 1, RowClass::Fold},
      {l.fold_end, RowClass::Idle},
      {8183, RowClass::Idle},
      {8184, RowClass::Jackpot},
      {8191, RowClass::Jackpot},
  };
  // One sub-block, two stripes and two chunks per stripe give 1 x 2 x 2 = 4 rows.
  EXPECT_EQ(l.matmul_end, l.work_start + 4);
  for (const auto& c : cases) EXPECT_EQ(l.row_class(c.row), c.cls) << c.row;

  const auto rb = *schedule_layout_rb(aipow::ZkParams{4, 2048, 4, 16, 2, 0},
                                      aipow::StripSchedules{{0, 1, 2, 3}, {0, 1}}, 8192);
  // Two sub-blocks per stripe, one chunk each, then the stripe's fold row.
  EXPECT_EQ(rb.row_class(rb.work_start), RowClass::Matmul);
  EXPECT_EQ(rb.row_class(rb.work_start + 1), RowClass::Matmul);
  EXPECT_EQ(rb.row_class(rb.work_start + 2), RowClass::Fold);
  EXPECT_EQ(rb.row_class(rb.work_start + 3), RowClass::Matmul);
  // 128 periods of 3 rows fill offsets 0 to 383, so the last fold sits at 383 and offset 384 is
  // the first idle row.
  EXPECT_EQ(rb.row_class(rb.work_start + 3 * 128 - 1), RowClass::Fold);
  EXPECT_EQ(rb.row_class(rb.work_start + 3 * 128), RowClass::Idle);
}

// Bad input comes back from canonical_program as an error value, and the whole text is compared,
// including the numbers embedded in it.
TEST(CanonicalProgram, RefusalsAreErrorTexts) {
  const aipow::ZkParams ok{4, 1024, 4, 16, 2, 0};
  const aipow::StripSchedules s{{0, 1}, {0, 1}};
  // Some cases need their arithmetic. In "unaligned strip", row 2 starts at byte 1536, inside
  // chunk 1, whose base 1024 is no multiple of 768. In "id budget", each matrix spans 4096 lanes
  // of 65536 / 8 ids, which is 2^25, so both together with the starting id 8 pass 2^26; the 2^17
  // rows leave the schedule enough room for that check to be the one that fails.
  struct Case {
    const char* name;
    aipow::ZkParams p;
    aipow::StripSchedules s;
    std::uint64_t len;
    std::string error;
  } cases[] = {
      {"zero m", {0, 1024, 4, 16, 2, 0}, s, 8192, "m and n must be > 0"},
      {"rank not a power of two", {4, 1024, 4, 24, 2, 0}, s, 8192, "noise_rank must be a power of two >= 2"},
      {"rank without co-location",
       {4, 1024, 4, 8, 2, 0},
       s,
       8192,
       "canonical_program requires 16 | noise_rank (Glisk §4.8 always-16|r co-location path); got "
       "noise_rank=8"},
      {"trace of 8 rows", ok, s, 8, "canonical_program: trace_len 8 must be a power of two ≥ 16"},
      {"trace not a power of two", ok, s, 12288,
       "canonical_program: trace_len 12288 must be a power of two ≥ 16"},
      {"duplicate A rows",
       ok,
       {{3, 3}, {0, 1}},
       8192,
       "A strip schedule must be strictly increasing with no duplicates"},
      {"B past n", ok, {{0, 1}, {2, 4}}, 8192, "B strip schedule index 4 out of committed dimension 4"},
      {"odd A strip", ok, {{0, 1, 2}, {0, 1}}, 8192, "schedule_layout requires h_tile divisible by TILE_H"},
      {"odd B strip, stripe-major",
       {4, 2048, 4, 16, 2, 0},
       {{0, 1}, {0}},
       8192,
       "schedule_layout_rb requires h_tile,w_tile divisible by TILE_H"},
      {"trace too short", ok, s, 16, "schedule overflows trace_len=16 (fold_end=679)"},
      {"unaligned strip",
       {4, 768, 4, 16, 2, 0},
       {{2, 3}, {0, 1}},
       8192,
       "A strip chunk base is not matrix-row aligned (chunk_base=1, byte_base=1024, k=768)"},
      {"id budget",
       {4096, 65536, 4096, 1024, 2, 0},
       {{0, 4095}, {0, 4095}},
       1 << 17,
       "noised_packed id span exceeds the 26-bit pack_ab_id budget (max_a_lane=4095, max_b_lane=4095, "
       "k=65536)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = canonical_program(c.p, c.s, keys(), c.len, ProverProfile::Specified);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(error_message(p.error()), c.error);
  }
}

TEST(CanonicalProgram, OneChunkOpeningCarriesRootOnlyOnBlockFifteen) {
  // A is 2 x 512 bytes: one chunk, a tree with no parent.
  const aipow::ZkParams p{2, 512, 4, 16, 2, 0};
  const auto prog = canonical_program(p, {{0, 1}, {0, 1}}, keys(), 8192, ProverProfile::Specified);
  ASSERT_TRUE(prog) << prog.error();
  // 1024 bytes make 16 blocks of 64 bytes, and r0 is the first of the 8 rows of block b.
  for (std::uint64_t b = 0; b < 16; ++b) {
    const std::uint64_t r0 = 8 * b;
    SCOPED_TRACE(b);
    EXPECT_EQ(word(*prog, r0, prog::blake3_param),
              chips::parameter_word(chips::chunk_block_params(0, b, true)));
    // The flags byte occupies bits 48 to 55 of the parameter word. The shift binds tighter than
    // the mask, so no inner parentheses are needed.
    EXPECT_EQ((word(*prog, r0, prog::blake3_param) >> 48 & 0xFF) & chips::blake3_root,
              b == 15 ? chips::blake3_root : 0u);
    EXPECT_TRUE(flag_set(*prog, r0, Flag::CompressionStart));
    EXPECT_TRUE(flag_set(*prog, r0, Flag::ByteLanes));
    // Block 0 starts the chain from the job key; the later blocks continue from the block before
    // them.
    EXPECT_EQ(flag_set(*prog, r0, Flag::KeyedByJobKey), b == 0);
    // The block's noised_packed id: the A base 8 plus 8 per block.
    EXPECT_EQ(word(*prog, r0, prog::control_word) >> 21 & ((1u << 26) - 1), 8 + 8 * b);
    // Row 1 of blocks 1..15 takes its chaining value from the previous block's last row.
    EXPECT_EQ(flag_set(*prog, r0 + 1, Flag::CvRouted), b != 0);
    // On a routed row the parameter column holds the source row instead of parameters: block 1 has
    // r0 = 8, so row 9 holds 7. Block 0 is left out because it has no predecessor and r0 - 1 would
    // wrap.
    if (b != 0) {
      EXPECT_EQ(word(*prog, r0 + 1, prog::blake3_param), r0 - 1);
    }
    EXPECT_TRUE(flag_set(*prog, r0 + 7, Flag::CompressionEnd));
    // With no parent above it, the chunk's own last row, 127, carries the A hash output.
    EXPECT_EQ(flag_set(*prog, r0 + 7, Flag::HashAOut), b == 15);
  }
}

TEST(CanonicalProgram, SubBlockMajorRowsOfRankThirtyTwo) {
  // 4 stripes of rank 32 (two chunks each), tile 2 x 4: two cells of 8 rows each.
  const aipow::ZkParams p{4, 128, 8, 32, 2, 0};
  const aipow::StripSchedules s{{0, 1}, {4, 5, 6, 7}};
  const auto prog = canonical_program(p, s, keys(), 8192, ProverProfile::Specified);
  ASSERT_TRUE(prog) << prog.error();
  const auto l = *schedule_layout(p, s, 8192);
  EXPECT_EQ(l.matmul_end - l.work_start, 16u);
  // B: columns 4..7 of 128 bytes start chunk 0 at byte 512, so the B lanes start at column 0 and
  // the B strip's lanes are 4..7; the A span is 2 lanes of 16 groups.
  const std::uint64_t a_base = 8, b_base = 8 + 2 * 128 / 8;
  for (std::uint64_t off = 0; off < 16; ++off) {
    // The cell is the outer loop, then the stripe, then the chunk. Offset 13 is cell 1, stripe 2,
    // chunk 1.
    const std::uint64_t row = l.work_start + off, q = off / 8, stripe = off % 8 / 2, chunk = off % 2;
    SCOPED_TRACE(off);
    // The accumulator restarts at the first row of a cell, and the other seven rows add to it.
    EXPECT_EQ(flag_set(*prog, row, Flag::MatmulStart), off % 8 == 0);
    EXPECT_EQ(flag_set(*prog, row, Flag::MatmulAccumulate), off % 8 != 0);
    // The selector is set on the last chunk of a stripe, once its sum is complete. The added 1
    // keeps stripe 0 distinct from an unselected row; offset 13 gives 2 x 2 + 1 = 5.
    EXPECT_EQ(word(*prog, row, prog::stripe_selector), chunk == 1 ? 2 * stripe + 1 : 0);
    EXPECT_EQ(word(*prog, row, prog::tile_selector), 0u);
    // Byte offset of this chunk within a matrix row or column: 2 x 32 + 16 = 80 at offset 13.
    const std::uint64_t x = stripe * 32 + 16 * chunk;
    for (std::uint64_t g = 0; g < 4; ++g) {
      // An id names 8 bytes. g / 2 picks the lane of the tile and g % 2 the half of the 16-byte
      // chunk. At offset 13 with g = 3, A gives 8 + (128 + 80 + 8) / 8 = 35 and B, in lane 7,
      // gives 40 + (896 + 88) / 8 = 163. The cell number q moves B alone, since the A strip is one
      // tile high.
      EXPECT_EQ(word(*prog, row, prog::a_ids + g), a_base + ((g / 2) * 128 + x + 8 * (g % 2)) / 8);
      EXPECT_EQ(word(*prog, row, prog::b_ids + g),
                b_base + ((4 + 2 * q + g / 2) * 128 + x + 8 * (g % 2)) / 8);
    }
    // The first A id fills the low 26 bits and the first B id sits above it, so an A id of 2^26 or
    // more would spill into the B part. The id budget refusal guards this.
    EXPECT_EQ(word(*prog, row, prog::pack_ab_id),
              word(*prog, row, prog::a_ids) + (word(*prog, row, prog::b_ids) << 26));
  }
  // Fold rows: slot and index field the stripe number; the rows around them carry only the index.
  for (std::uint64_t i = 0; i < 4; ++i)
    EXPECT_EQ(word(*prog, l.fold_start + i, prog::control_word),
              pack_control_word({}, 0, true, static_cast<unsigned>(i), static_cast<unsigned>(i), 0, false));
  // These rows lie between the phases: the gap before the key pins, the rows just past matmul and
  // fold, and the last row before the jackpot.
  for (std::uint64_t row : {l.b_open_end, l.matmul_end, l.fold_end, l.jackpot_start - 1}) {
    for (std::size_t c = 0; c < program_width; ++c)
      EXPECT_EQ(word(*prog, row, c), c == prog::row_index ? row : 0) << row << " col " << c;
  }
  // The job key is pinned first and the commitment second, on the two rows directly before
  // work_start.
  EXPECT_TRUE(flag_set(*prog, l.b_open_end + 1, Flag::JobKeyPin));
  EXPECT_TRUE(flag_set(*prog, l.b_open_end + 2, Flag::CommitmentPin));
  // The jackpot block: the one-block keyed hash's parameter word on all 8 rows.
  for (std::uint64_t row = 8184; row < 8192; ++row)
    EXPECT_EQ(word(*prog, row, prog::blake3_param), 0x4000000000000000u + (27ull << 48)) << row;
  // The parameter word checked above is block length 64 in the bits from 56 up and flags 27 = 1 +
  // 2 + 8 + 16, the BLAKE3 chunk start, chunk end, root and keyed-hash bits. Start and end flags
  // mark the first and last of the eight rows.
  EXPECT_TRUE(flag_set(*prog, 8184, Flag::CompressionStart) && flag_set(*prog, 8184, Flag::MessageFromFold));
  EXPECT_TRUE(flag_set(*prog, 8191, Flag::CompressionEnd) && flag_set(*prog, 8191, Flag::JackpotOut));
}

TEST(CanonicalProgram, StripeMajorTileSelectors) {
  // 128 stripes of rank 16, tile 4 x 2: two cells per stripe, one chunk each.
  const aipow::ZkParams p{4, 2048, 2, 16, 4, 0};
  const aipow::StripSchedules s{{0, 1, 2, 3}, {0, 1}};
  const auto prog = canonical_program(p, s, keys(), 8192, ProverProfile::Specified);
  ASSERT_TRUE(prog) << prog.error();
  const auto l = *schedule_layout_rb(p, s, 8192);
  const std::uint64_t w = l.work_start;
  // (offset, tile selector): stripe 0 cell 0 (first, reduce start), cell 1, fold; stripe 1 cell 0.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 1 + 2 + 256 + 512}, {1, 1 + 2 + 4 + 256}, {2, 0}, {3, 1 + 256 + 512}, {4, 1 + 4 + 256}};
  // The 2 appears in stripe 0 alone, the 4 on the rows of cell 1 and the 512 on those of cell 0; a
  // fold row selects nothing.
  for (const auto& [off, sel] : cases) {
    EXPECT_EQ(word(*prog, w + off, prog::tile_selector), sel) << off;
    EXPECT_EQ(word(*prog, w + off, prog::stripe_selector), 0u) << off;
  }
  // Sums stay open across stripes in this order, so cell 1 at offset 1 is already an accumulate
  // row, unlike the sub-block order, where each cell has its own start row.
  EXPECT_TRUE(flag_set(*prog, w, Flag::MatmulStart));
  EXPECT_TRUE(flag_set(*prog, w + 1, Flag::MatmulAccumulate));
  EXPECT_TRUE(flag_set(*prog, w + 3, Flag::MatmulAccumulate));
  // The fold row of stripe 16 folds into slot 0 again, index field 0.
  EXPECT_EQ(word(*prog, w + 3 * 16 + 2, prog::control_word), pack_control_word({}, 0, true, 0, 0, 0, false));
  // The slot is the stripe number modulo 16, so stripe 17, whose fold is at offset 53, goes to
  // slot 1. The index field stays 0 here, whereas the sub-block order puts the stripe number
  // there.
  EXPECT_EQ(word(*prog, w + 3 * 17 + 2, prog::control_word), pack_control_word({}, 0, true, 1, 0, 0, false));
}

TEST(CanonicalProgram, HardenedParentsNameTheirComputedChildren) {
  // A: rows 2 and 3 of 512 bytes are chunk 1 of a 4-chunk tree; B: columns 0..3, the whole
  // 2-chunk tree.
  const aipow::ZkParams p{8, 512, 4, 16, 2, 0};
  const aipow::StripSchedules s{{2, 3}, {0, 1, 2, 3}};
  const auto spec = canonical_program(p, s, keys(), 8192, ProverProfile::Specified);
  const auto hard = canonical_program(p, s, keys(), 8192, ProverProfile::Hardened);
  ASSERT_TRUE(spec && hard);
  // A's tree: chunk 1 (rows 0..127), the parent of [0,2) (sibling 0, chunk 1) and the root over
  // [0,2) and the sibling [2,4).
  std::vector<std::uint64_t> differing;
  // Row and column are packed as row * 100 + column, which is unambiguous while program_width is
  // at most 100. The scan yields ascending values, so the expected list must be ascending too.
  for (std::uint64_t row = 0; row < 8192; ++row)
    for (std::size_t c = 0; c < program_width; ++c)
      if (spec->get(row, c) != hard->get(row, c)) differing.push_back(row * 100 + c);
  // Chunk 1 and two parents make 18 compressions, so A ends at row 144 and the root of B starts at
  // 144 + 256 = 400.
  const std::uint64_t a_end = 8 * (16 + 2);
  // B: chunks 0 and 1 (rows a_end .. a_end + 255), then the root over both at a_end + 256.
  const std::vector<std::uint64_t> expected = {
      128 * 100 + prog::control_word,           128 * 100 + prog::a_ids + 2,  // right child only
      136 * 100 + prog::control_word,           136 * 100 + prog::a_ids + 1,  // left child only
      (a_end + 256) * 100 + prog::control_word, (a_end + 256) * 100 + prog::a_ids + 1,
      (a_end + 256) * 100 + prog::a_ids + 2};  // both children
  // Exact equality also proves that the two profiles agree in all other cells.
  EXPECT_EQ(differing, expected);
  // A hardened parent names the last row of a computed child, where that child's output stands.
  // Chunk 1 ends at row 127 and is the right child; the left one is a supplied sibling, so its
  // flag stays clear.
  EXPECT_EQ(word(*hard, 128, prog::a_ids + 2), 127u);
  EXPECT_TRUE(flag_set(*hard, 128, Flag::RightChildCv));
  EXPECT_FALSE(flag_set(*hard, 128, Flag::LeftChildCv));
  // The first parent takes rows 128 to 135 and is the left child of the root at 136.
  EXPECT_EQ(word(*hard, 136, prog::a_ids + 1), 135u);
  EXPECT_EQ(word(*hard, a_end + 256, prog::a_ids + 1), a_end + 127);
  EXPECT_EQ(word(*hard, a_end + 256, prog::a_ids + 2), a_end + 255);
}

TEST(StripPlacement, RowBaseAndLaneSpan) {
  // Chunk 3 starts at byte 3072, which is row 6 of 512 bytes.
  EXPECT_EQ(*strip_row_base("A", 3, 512), 6u);
  using K = StatementErrorKind;
  // A row length of zero is reported as misaligned rather than used as a divisor.
  EXPECT_EQ(error_message(strip_row_base("B", 1, 0).error()),
            "B strip chunk base is not matrix-row aligned (chunk_base=1, byte_base=1024, k=0)");
  EXPECT_EQ(strip_row_base("B", 1, 0).error(),
            StatementError::of_strip(K::ChunkBaseNotRowAligned, "B", {1, 1024, 0}));
  // 2^54 chunks of 1024 bytes is 2^64, one more than 64 bits can hold.
  EXPECT_EQ(error_message(strip_row_base("A", std::uint64_t{1} << 54, 1024).error()),
            "A strip chunk byte offset overflow");
  EXPECT_EQ(strip_row_base("A", std::uint64_t{1} << 54, 1024).error(),
            StatementError::of_strip(K::ChunkByteOffsetOverflow, "A"));
  const std::vector<std::uint32_t> sched = {6, 9};
  // The span runs from the chunk's first row to the last scheduled one, gaps included: rows 6 to 9
  // are 4 lanes, though 7 and 8 are not scheduled.
  EXPECT_EQ(*strip_lane_span("A", sched, 3, 512), 4u);
  // Chunk 5 starts at row 10, past the last index 9, so the unsigned difference 9 - 10 must be
  // refused before it can wrap.
  EXPECT_EQ(error_message(strip_lane_span("A", sched, 5, 512).error()),
            "A strip row origin exceeds its last index (last=9, lane_base=10)");
  EXPECT_EQ(strip_lane_span("A", sched, 5, 512).error(),
            StatementError::of_strip(K::RowOriginAboveLastIndex, "A", {9, 10}));
}

}  // namespace
}  // namespace gq::aipow_zk
