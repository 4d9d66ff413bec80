// StripeXorChip: a sub-block-major sweep written by the useful-work writer (every constraint zero,
// the accumulators equal to the transcript words computed from their definition), a worked XOR on
// known values, and single-cell tamperings that each break a named constraint.
#include <gtest/gtest.h>

#include <vector>

#include "aipow_zk/chips/stripe_xor_chip.h"
#include "aipow_zk/chips_test_support.h"
#include "aipow_zk/chips_work_support.h"
#include "aipow_zk/trace_work.h"

namespace gq::aipow_zk::chips::test {
namespace {

using S = StripeXorChip;

// Constraint indices.
constexpr std::size_t s_clear_bool = 0, s_clear_zero = 1, s_active_bool = 65, s_sel_bool = 66,
                      s_one_hot = 130, s_carry = 131, s_old_value = 327, s_new_bool = 328, s_new_value = 360,
                      s_xor_bit = 361, s_first_acc = 393, s_selected_next = 457, s_others_next = 458,
                      s_words_are_sums = 522;
// Word w's 32 bit checks and its value check.
constexpr std::size_t s_word_bit_bool(std::size_t w) { return 163 + 33 * w; }
constexpr std::size_t s_word_value(std::size_t w) { return s_word_bit_bool(w) + 32; }

TEST(StripeXorChip, WrittenSweepSatisfiesEveryConstraint) {
  const Work work(4, 2, 32, 3, 0x57121BE);
  MiniTrace t(16);
  const SubblockSweep sweep = write_subblock_sweep_rows(t.matrix, 1, work.view());
  EXPECT_EQ(sweep.rows, 12u);
  EXPECT_EQ(first_failure<S>(t), "");
  for (std::uint32_t s = 0; s < 64; ++s) {
    const std::uint32_t expected = s < work.stripes ? work.transcript_word(s) : 0;
    EXPECT_EQ(sweep.stripe_words[s], expected) << s;
    EXPECT_EQ(t.at(15, S::acc + s), Goldilocks(expected)) << s;
  }

  // An accumulator that drifts after the sweep, or differs on the last row, is caught.
  MiniTrace drift = t;
  drift.set(15, S::acc + 1, drift.at(15, S::acc + 1).as_canonical_u64() ^ 4);
  EXPECT_EQ(first_failure<S>(drift), fmt::format("row 14: constraints {}", s_others_next + 1));
}

// Row 1 folds the entries 7, -1, 0, 3 into accumulator 4, which holds 5: the new value is
// 5 ^ 7 ^ 0xFFFFFFFF ^ 0 ^ 3 = 2^32 - 2, with carry 2 at bit 0 (the five bits sum to 4), carry 1 at
// bits 1 and 2 (sums 3) and carry 0 above (sums 1). Row 2 holds the new value and, as the next
// row's cumulative sums, the four entries. Only rows 1 and 2 are evaluated.
MiniTrace worked_trace() {
  MiniTrace t(4);
  const std::int64_t words[4] = {7, -1, 0, 3};
  const std::uint32_t old = 5, updated = 0xFFFFFFFEu;
  for (std::size_t r = 1; r < 4; ++r) {
    for (std::size_t j = 0; j < 64; ++j) t.set(r, S::acc + j, 100 + j);
    t.set(r, S::acc + 4, r == 1 ? old : updated);
  }
  t.set(1, S::active, 1);
  t.set(1, S::sel + 4, 1);
  for (std::size_t w = 0; w < 4; ++w) {
    t.set_signed(1, S::words + w, words[w]);
    t.set_bits(1, S::word_bits + 32 * w, static_cast<std::uint32_t>(words[w]));
    t.set_signed(2, S::cumsum + w, words[w]);
  }
  t.set_bits(1, S::old_bits, old);
  t.set(1, S::new_value, updated);
  t.set_bits(1, S::new_bits, updated);
  t.set(1, S::carry + 0, 2);
  t.set(1, S::carry + 1, 1);
  t.set(1, S::carry + 2, 1);
  return t;
}

TEST(StripeXorChip, WorkedXorOnKnownValues) {
  const MiniTrace t = worked_trace();
  EXPECT_TRUE(nonzero(eval_scalar<S>(t, 1)).empty());
  EXPECT_TRUE(nonzero(eval_scalar<S>(t, 2)).empty());
}

TEST(StripeXorChip, SingleCellTamperingsBreakTheirConstraint) {
  const CellTamper cases[] = {
      {"carry of 3 on an inactive row", 2, S::carry + 9, 3, 2, {s_carry + 9}},
      {"non-zero new value on an inactive row", 2, S::new_value, 1, 2, {s_selected_next}},
      {"word differs from its bits", 1, S::words + 2, 1, 1, {s_word_value(2), s_words_are_sums + 2}},
      {"word differs from the next row's sum", 2, S::cumsum + 1, 9, 1, {s_words_are_sums + 1}},
      {"word bit of 2", 1, S::word_bits + 97, 2, 1, {s_word_bit_bool(3) + 1, s_word_value(3), s_xor_bit + 1}},
      {"new bit holding 2", 1, S::new_bits + 30, 2, 1, {s_new_bool + 30, s_new_value, s_xor_bit + 30}},
      {"old bits not the selected accumulator", 1, S::acc + 4, 6, 1, {s_old_value}},
      {"new bits not the new value", 1, S::new_value, 0xFFFFFFFC, 1, {s_new_value, s_selected_next}},
      {"a second stripe selected", 1, S::sel + 9, 1, 1, {s_one_hot, s_old_value, s_selected_next}},
      {"selector without the active bit", 2, S::sel + 3, 1, 2, {s_one_hot, s_selected_next}},
      {"an unselected accumulator changes", 2, S::acc + 60, 7, 1, {s_others_next + 60}},
      {"snapshot cells of an inactive row are free", 2, S::word_bits + 5, 5, 2, {}},
  };
  expect_tamperings<S>(worked_trace(), cases);

  // A clear row holding live accumulators fails K * S_j for each of them.
  MiniTrace live = worked_trace();
  live.set(2, S::clear, 1);
  std::vector<std::size_t> all_live;
  for (std::size_t j = 0; j < 64; ++j) all_live.push_back(s_clear_zero + j);
  EXPECT_EQ(nonzero(eval_scalar<S>(live, 2)), all_live);

  // A clear row directly after an active row forces the active row's new value to zero (the
  // accumulators stay zero after it).
  const auto cleared = [](std::uint64_t clear) {
    MiniTrace t = worked_trace();
    t.set(2, S::clear, clear);
    for (std::size_t r = 2; r < 4; ++r) {
      for (std::size_t j = 0; j < 64; ++j) t.set(r, S::acc + j, 0);
    }
    return t;
  };
  MiniTrace t = cleared(1);
  EXPECT_TRUE(nonzero(eval_scalar<S>(t, 2)).empty());
  EXPECT_EQ(nonzero(eval_scalar<S>(t, 1)), std::vector<std::size_t>{s_selected_next});

  // Booleans: the clear and active bits and the selectors.
  t = cleared(2);
  EXPECT_EQ(nonzero(eval_scalar<S>(t, 2)), std::vector<std::size_t>{s_clear_bool});
  t = worked_trace();
  t.set(1, S::active, 2);
  EXPECT_EQ(nonzero(eval_scalar<S>(t, 1))[0], s_active_bool);
  t = worked_trace();
  t.set(3, S::sel + 63, 2);
  EXPECT_EQ(nonzero(eval_scalar<S>(t, 3))[0], s_sel_bool + 63);
  // The first row must hold zero accumulators.
  t = worked_trace();
  t.set(0, S::acc + 8, 1);
  EXPECT_EQ(nonzero(eval_scalar<S>(t, 0))[0], s_first_acc + 8);
}

}  // namespace
}  // namespace gq::aipow_zk::chips::test
