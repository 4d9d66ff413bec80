// TileAccumChip and TileReduceChip: a stripe-major sweep written by the useful-work writer (every
// constraint of both chips and of the fold chip zero, the fold state equal to the transcript words
// folded by definition), worked rows on known values, and single-cell tamperings that each break
// a named constraint.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "aipow_zk/chips/fold_chip.h"
#include "aipow_zk/chips/tile_accum_chip.h"
#include "aipow_zk/chips/tile_reduce_chip.h"
#include "aipow_zk/chips_test_support.h"
#include "aipow_zk/chips_work_support.h"
#include "aipow_zk/trace_work.h"

namespace gq::aipow_zk::chips::test {
namespace {

using A = TileAccumChip;
using R = TileReduceChip;

TEST(TileChips, WrittenSweepSatisfiesEveryConstraint) {
  // Two sub-blocks, two 16-value rows per stripe and sub-block, three stripes: 3 x (2 x 2 + 1) rows.
  const Work work(2, 4, 32, 3, 0x711E5);
  MiniTrace t(20);
  const StripeSweep sweep = write_stripe_major_sweep_rows(t.matrix, 1, work.view());
  EXPECT_EQ(sweep.rows, 15u);
  EXPECT_EQ(first_failure<A>(t), "");
  EXPECT_EQ(first_failure<R>(t), "");
  EXPECT_EQ(first_failure<FoldChip>(t), "");
  std::array<std::uint32_t, 16> state{};
  for (std::uint32_t s = 0; s < work.stripes; ++s)
    state[s % 16] = work.transcript_word(s) ^ std::rotl(state[s % 16], 13);
  EXPECT_EQ(sweep.fold_state, state);
  // The running reduce word after the sweep is the last stripe's transcript word.
  EXPECT_EQ(t.at(19, R::prev), Goldilocks(work.transcript_word(2)));
}

// Tile accumulation, constraint indices.
constexpr std::size_t active_bool = 0, first_bool = 1, group_bool = 2, group_one_hot = 66,
                      first_needs_active = 67, first_acc = 68, acc_next = 324;
constexpr std::size_t nx = acc_next;

// Row 1 replaces group 2 with the products (-3, 0, 5, -1); every other accumulator holds its value.
MiniTrace accum_trace() {
  MiniTrace t(4);
  constexpr TileAccumLayout l = A::layout;
  for (std::size_t r = 1; r < 4; ++r) {
    for (std::size_t i = 0; i < 256; ++i)
      t.set_signed(r, l.acc + i, 1000 - static_cast<std::int64_t>(i) * 17);
  }
  t.set(1, l.active, 1);
  t.set(1, l.first, 1);
  t.set(1, l.group_sel + 2, 1);
  const std::int64_t products[4] = {-3, 0, 5, -1};
  for (std::size_t q = 0; q < 4; ++q) {
    t.set_signed(1, l.prod + q, products[q]);
    for (std::size_t r = 2; r < 4; ++r) t.set_signed(r, l.acc + 8 + q, products[q]);
  }
  return t;
}

TEST(TileAccumChip, ReplacingAndAddingUpdates) {
  constexpr TileAccumLayout l = A::layout;
  MiniTrace t = accum_trace();
  EXPECT_EQ(t.at(2, 1996), Goldilocks(Goldilocks::order - 3));
  EXPECT_EQ(t.at(2, 1999), Goldilocks(Goldilocks::order - 1));
  for (std::size_t r = 1; r < 4; ++r) EXPECT_TRUE(nonzero(eval_scalar<A>(t, r)).empty()) << r;
  // The same row adding instead: the group becomes its old values plus the products.
  t.set(1, l.first, 0);
  const std::int64_t products[4] = {-3, 0, 5, -1};
  for (std::size_t q = 0; q < 4; ++q)
    for (std::size_t r = 2; r < 4; ++r) t.set_signed(r, l.acc + 8 + q, 1000 - (8 + q) * 17 + products[q]);
  for (std::size_t r = 1; r < 4; ++r) EXPECT_TRUE(nonzero(eval_scalar<A>(t, r)).empty()) << r;
}

TEST(TileAccumChip, SingleCellTamperingsBreakTheirConstraint) {
  constexpr TileAccumLayout l = A::layout;
  const CellTamper cases[] = {
      {"active bit of 2", 2, l.active, 2, 2, {active_bool, group_one_hot}},
      {"first bit of 2", 1, l.first, 2, 1, {first_bool, nx + 8, nx + 9, nx + 10, nx + 11}},
      {"first bit on an inactive row", 2, l.first, 1, 2, {first_needs_active}},
      {"group selected on an inactive row", 3, l.group_sel + 40, 1, 3, {group_one_hot}},
      {"two groups", 1, l.group_sel + 5, 1, 1, {group_one_hot, nx + 20, nx + 21, nx + 22, nx + 23}},
      {"group selector of 2", 2, l.group_sel + 63, 2, 2, {group_bool + 63, group_one_hot}},
      {"unselected accumulator changes", 2, l.acc + 200, 0, 1, {acc_next + 200}},
      {"selected accumulator not the product", 2, l.acc + 10, 4, 1, {acc_next + 10}},
      {"the last row's update is free", 0, l.acc + 9, 5, 3, {}},
  };
  expect_tamperings<A>(accum_trace(), cases);

  // Every accumulator starts at zero, even on an active first row (its update lands on row 1).
  MiniTrace t(2);
  t.set(0, l.acc + 77, 1);
  EXPECT_EQ(nonzero(eval_scalar<A>(t, 0)), (std::vector<std::size_t>{first_acc + 77, acc_next + 77}));
}

// Tile reduction, constraint indices.
constexpr std::size_t reduce_bool = 0, start_bool = 1, start_from_zero = 2, carry_range = 3, prev_value = 199,
                      out_value = 232, xor_bit = 233, first_prev = 265, prev_after_active = 266,
                      prev_after_inactive = 267;
constexpr std::size_t xr = xor_bit;
constexpr std::size_t word_bit_bool(std::size_t w) { return 35 + 33 * w; }
constexpr std::size_t word_value(std::size_t w) { return word_bit_bool(w) + 32; }

// An active row: the running value prev (with its bits), the four words with their bits, the
// result and the carries of the five-way XOR.
void write_reduce_row(MiniTrace& t, std::size_t row, bool start, std::uint32_t prev,
                      const std::int64_t (&words)[4]) {
  t.set(row, R::active, 1);
  t.set(row, R::start, start ? 1 : 0);
  t.set(row, R::prev, prev);
  t.set_bits(row, R::prev_bits, prev);
  std::uint32_t out = prev;
  for (std::size_t w = 0; w < 4; ++w) {
    t.set_signed(row, R::words + w, words[w]);
    t.set_bits(row, R::word_bits + 32 * w, static_cast<std::uint32_t>(words[w]));
    out ^= static_cast<std::uint32_t>(words[w]);
  }
  t.set(row, R::out, out);
  t.set_bits(row, R::out_bits, out);
  for (std::size_t b = 0; b < 32; ++b) {
    std::uint32_t sum = (prev >> b) & 1;
    for (const std::int64_t v : words) sum += (static_cast<std::uint32_t>(v) >> b) & 1;
    t.set(row, R::carry + b, (sum - ((out >> b) & 1)) / 2);
  }
}

// Row 1 starts a chain: words 1, 2, 4, 8 give 15. Row 2 continues it: words 1, 1, 1, 1 with 15 give
// 15 (carry 2 at bit 0). Row 3 passes 15 on.
MiniTrace reduce_trace() {
  MiniTrace t(5);
  write_reduce_row(t, 1, true, 0, {1, 2, 4, 8});
  write_reduce_row(t, 2, false, 15, {1, 1, 1, 1});
  for (std::size_t r = 3; r < 5; ++r) {
    t.set(r, R::prev, 15);
    t.set_bits(r, R::prev_bits, 15);
  }
  return t;
}

TEST(TileReduceChip, ChainsOnKnownValues) {
  EXPECT_EQ(first_failure<R>(reduce_trace()), "");

  struct Case {
    std::uint32_t prev;
    std::int64_t words[4];
    std::uint32_t out;
    std::uint32_t carry0;
  };
  const Case cases[] = {
      {16, {1, 2, 4, 8}, 31, 0},
      {1, {1, 1, 1, 1}, 1, 2},
      {0, {-1, -2147483648, 0, 0}, 0x7FFFFFFF, 0},
      {0xFFFFFFFF, {-1, -1, -1, -1}, 0xFFFFFFFF, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    MiniTrace t(3);
    write_reduce_row(t, 1, false, c.prev, c.words);
    t.set(2, R::prev, c.out);
    EXPECT_EQ(t.at(1, R::out), Goldilocks(c.out));
    EXPECT_EQ(t.at(1, R::carry), Goldilocks(c.carry0));
    EXPECT_TRUE(nonzero(eval_scalar<R>(t, 1)).empty());
  }
  // +2^31 is no signed 32-bit word: its bit pattern reads back as -2^31.
  MiniTrace t(3);
  write_reduce_row(t, 1, false, 0, {0, 0, 0, 0});
  t.set(1, R::words + 1, std::uint64_t{1} << 31);
  t.set_bits(1, R::word_bits + 32, 0x80000000u);
  const std::vector<std::size_t> failing = nonzero(eval_scalar<R>(t, 1));
  EXPECT_EQ(failing.front(), word_value(1));
}

TEST(TileReduceChip, SingleCellTamperingsBreakTheirConstraint) {
  const CellTamper cases[] = {
      {"active bit of 2", 3, R::active, 2, 3, {reduce_bool, xr, xr + 1, xr + 2, xr + 3, prev_after_active}},
      {"start bit of 2", 3, R::start, 2, 3, {start_bool, start_from_zero}},
      {"start row with a running value", 1, R::prev, 5, 1, {start_from_zero, prev_value}},
      {"carry of 3 on an inactive row", 4, R::carry + 17, 3, 4, {carry_range + 17}},
      {"word not its bits", 2, R::words + 3, 2, 2, {word_value(3)}},
      {"word bit of 2", 1, R::word_bits + 70, 2, 1, {word_bit_bool(2) + 6, word_value(2), xor_bit + 6}},
      {"running value not its bits", 2, R::prev_bits + 3, 0, 2, {prev_value, xor_bit + 3}},
      {"result not its bits", 1, R::out, 14, 1, {out_value, prev_after_active}},
      {"next running value not the result", 2, R::prev, 14, 1, {prev_after_active}},
      {"running value changes out of an inactive row", 4, R::prev, 16, 3, {prev_after_inactive}},
      {"non-zero running value on the first row", 0, R::prev, 1, 0, {first_prev}},
      {"inactive rows leave words and results free", 3, R::out, 99, 3, {}},
  };
  expect_tamperings<R>(reduce_trace(), cases);

  // The transition into a start row is free: the row before may hold any running value.
  MiniTrace t = reduce_trace();
  write_reduce_row(t, 3, true, 0, {5, 6, 7, 8});
  t.set(4, R::prev, 5 ^ 6 ^ 7 ^ 8);
  EXPECT_TRUE(nonzero(eval_scalar<R>(t, 2)).empty());
  EXPECT_TRUE(nonzero(eval_scalar<R>(t, 3)).empty());
}

}  // namespace
}  // namespace gq::aipow_zk::chips::test
