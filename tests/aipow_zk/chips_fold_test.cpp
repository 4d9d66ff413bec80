// FoldChip on fold chains written by the input-absorption writer: every constraint zero, the
// state the chain leaves behind, and single-cell tamperings that each break a named constraint.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "aipow_zk/chips/fold_chip.h"
#include "aipow_zk/chips_test_support.h"
#include "aipow_zk/trace_fold.h"

namespace gq::aipow_zk::chips::test {
namespace {

using F = FoldChip;

// Constraint indices.
constexpr std::size_t flag_bool = 0, slot_bool = 1, slot_one_hot = 17, word_bool = 18, word_bits = 50,
                      old_bool = 51, old_is_slot = 83, new_value = 84, first_state = 85, selected_next = 101,
                      others_next = 102, lane_bool = 118, lane_one_hot = 182;

// Rows 2..18 fold 17 words (word 0 = 1, word 16 = 0, so slot 0 ends as rotl32(1, 13) = 8192);
// rows 19..23 carry the final state.
std::vector<std::uint32_t> chain_words() {
  std::vector<std::uint32_t> w(17);
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<std::uint32_t>(0x9E3779B9u * (i + 3));
  w[0] = 1;
  w[16] = 0;
  return w;
}

MiniTrace honest_fold_trace(FoldState* final_state = nullptr) {
  MiniTrace t(24);
  const std::vector<std::uint32_t> words = chain_words();
  const FoldState s = write_input_absorption_rows(t.matrix, 2, words);
  if (final_state != nullptr) *final_state = s;
  return t;
}

TEST(FoldChip, WrittenChainsSatisfyEveryConstraint) {
  FoldState state{};
  const MiniTrace t = honest_fold_trace(&state);
  EXPECT_EQ(first_failure<F>(t), "");
  EXPECT_EQ(state[0], 8192u);
  // The state the last row holds is the chain's result, computed here from its definition.
  FoldState expected{};
  const std::vector<std::uint32_t> words = chain_words();
  for (std::size_t i = 0; i < words.size(); ++i)
    expected[i % 16] = words[i] ^ std::rotl(expected[i % 16], 13);
  EXPECT_EQ(state, expected);
  for (std::size_t j = 0; j < 16; ++j) EXPECT_EQ(t.at(23, F::state + j), Goldilocks(expected[j])) << j;
}

TEST(FoldChip, WorkedStepOnKnownValues) {
  // Slot 3 holds 2^31 and absorbs 2^32 - 1: rotl32(2^31, 13) = 2^12, so the slot becomes
  // 2^32 - 1 - 2^12, and the only old bit set is bit 31, which r(12) = 31 pairs with w_12.
  MiniTrace t(4);
  FoldState state{};
  write_fold_cells(t.matrix.row_mut(0), state, 3, 0, 0x80000000u);
  write_fold_cells(t.matrix.row_mut(1), state, 3, 1, 0xFFFFFFFFu);
  for (std::size_t r = 2; r < 4; ++r) {
    for (std::size_t j = 0; j < 16; ++j) t.set(r, F::state + j, state[j]);
  }
  EXPECT_EQ(state[3], 0xFFFFFFFFu - (1u << 12));
  EXPECT_EQ(t.at(1, F::new_value), Goldilocks(0xFFFFFFFFu - (1u << 12)));
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(t.at(1, F::old_bits + i), Goldilocks(i == 31 ? 1 : 0)) << i;
  EXPECT_EQ(first_failure<F>(t), "");
}

TEST(FoldChip, SingleCellTamperingsBreakTheirConstraint) {
  const std::uint64_t two32 = std::uint64_t{1} << 32;
  const CellTamper cases[] = {
      {"fold flag not boolean", 20, F::row_flag, 2, 20, {flag_bool, slot_one_hot, lane_one_hot}},
      {"two slot selectors", 3, F::slot_sel + 7, 1, 3, {slot_one_hot}},
      {"no lane selector", 5, F::lane_sel + 3, 0, 5, {lane_one_hot}},
      {"lane selector holding 2", 21, F::lane_sel + 63, 2, 21, {lane_bool + 63, lane_one_hot}},
      {"non-fold row whose new value is not its word", 20, F::new_value, 5, 20, {new_value}},
      {"non-fold word of 2^32", 21, F::word, two32, 21, {word_bits}},
      {"word bit holding 2", 4, F::word_bits + 7, 2, 4, {word_bool + 7, word_bits, new_value}},
      {"old bits not the selected slot", 6, F::old_bits + 2, 1, 6, {old_is_slot, new_value}},
      {"state changes out of a non-fold row", 21, F::state + 9, 3, 20, {others_next + 9}},
      {"state changes out of a fold row, unselected slot", 6, F::state + 1, 3, 5, {others_next + 1}},
      {"selected slot after the step", 9, F::state + 6, 0, 8, {selected_next}},
      {"non-zero state on row 0", 0, F::state + 11, 1, 0, {first_state + 11, others_next + 11}},
      {"slot selector of 2", 22, F::slot_sel, 2, 22, {slot_bool, slot_one_hot, old_is_slot, selected_next}},
      {"old bit of 2, no fold", 22, F::old_bits + 4, 2, 22, {old_bool + 4, old_is_slot, new_value}},
      {"the last row's step is free", 0, F::state + 4, 9, 23, {}},
  };
  expect_tamperings<F>(honest_fold_trace(), cases);
}

}  // namespace
}  // namespace gq::aipow_zk::chips::test
