// JackpotChip on the jackpot-hash block the trace writer ends the trace with, on hand-built rows
// (the read-out on the last row, one absorption step on an inner row, which no writer produces),
// and single-cell tamperings that each break a named constraint.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "aipow_zk/chips/blake3_chip.h"
#include "aipow_zk/chips/jackpot_chip.h"
#include "aipow_zk/chips_test_support.h"
#include "aipow_zk/trace_fold.h"

namespace gq::aipow_zk::chips::test {
namespace {

using J = JackpotChip;

// Constraint indices.
constexpr std::size_t j_flag_bool = 0;
constexpr std::size_t j_sel_bool = 1;        // + j
constexpr std::size_t j_word_bit_bool = 17;  // + i
constexpr std::size_t j_in_bit_bool = 49;    // + i
constexpr std::size_t j_one_hot = 81;
constexpr std::size_t j_selected_word = 82;
constexpr std::size_t j_next_word = 83;  // + j

constexpr std::uint32_t words[16] = {0x9E3779B9, 1,          0xFFFFFFFF, 0,          0x80000000, 12345,
                                     0xDEADBEEF, 7,          0x01020304, 0xCAFEBABE, 42,         0x7FFFFFFF,
                                     0x10000,    0xFFFF0000, 3,          0x55555555};

// Four rows. Row 1 is an inner jackpot row selecting word 2 (= 1) with v = 0, so row 2 holds word
// 2 as v XOR rotl32(1, 13) = 8192 and the other words unchanged. Row 3, the last row,
// is the read-out row as the jackpot-hash block writes it: word 0 selected, its bits, v = 0.
MiniTrace honest_jackpot_trace() {
  MiniTrace t(4);
  for (std::size_t r = 1; r < 4; ++r) {
    for (std::size_t j = 0; j < 16; ++j) t.set(r, J::words + j, words[j]);
  }
  t.set(1, J::words + 2, 1);
  t.set(1, J::row_flag, 1);
  t.set(1, J::sel + 2, 1);
  t.set_bits(1, J::word_bits, 1);
  t.set(2, J::words + 2, 8192);
  t.set(3, J::row_flag, 1);
  t.set(3, J::sel, 1);
  t.set_bits(3, J::word_bits, words[0]);
  return t;
}

TEST(JackpotChip, HonestRowsSatisfyEveryConstraint) {
  EXPECT_EQ(first_failure<J>(honest_jackpot_trace()), "");

  // v enters only through the next row's selected word: v = 0b101 XORs into it.
  MiniTrace t = honest_jackpot_trace();
  t.set_bits(1, J::in_bits, 5);
  t.set(2, J::words + 2, 8192 ^ 5);
  EXPECT_EQ(first_failure<J>(t), "");
}

TEST(JackpotChip, WrittenJackpotBlockSatisfiesEveryConstraint) {
  // The jackpot-hash block as the trace ends with it: the read-out row is the last row, where the
  // BLAKE3 chip binds the hash and this chip the selected word.
  MiniTrace t(8);
  FoldState message{};
  for (std::size_t j = 0; j < 16; ++j) message[j] = words[j];
  const Blake3Cv key = {1, 2, 3, 4, 5, 6, 7, 8};
  write_jackpot_hash_block(t.matrix, 0, message, key);
  EXPECT_EQ(first_failure<J>(t), "");
  EXPECT_EQ(first_failure<Blake3Chip>(t), "");
  EXPECT_EQ(t.at(7, J::row_flag), Goldilocks::one());
}

TEST(JackpotChip, SingleCellTamperingsBreakTheirConstraint) {
  // Each case changes one cell and evaluates one row (the tampered row or the row whose step
  // leads into it).
  const std::uint64_t two32 = std::uint64_t{1} << 32;
  const CellTamper cases[] = {
      {"flag not boolean", 3, J::row_flag, 2, 3, {j_flag_bool, j_one_hot}},
      {"no selector on the read-out row", 3, J::sel, 0, 3, {j_one_hot, j_selected_word}},
      {"a second selector", 3, J::sel + 5, 1, 3, {j_one_hot, j_selected_word}},
      {"selector without the flag", 0, J::sel + 4, 1, 0, {j_one_hot}},
      {"selector holding 2", 2, J::sel + 15, 2, 2, {j_sel_bool + 15, j_one_hot}},
      {"selected word differs from its bits", 3, J::words, words[0] ^ 0x100, 3, {j_selected_word}},
      {"selected word of 2^32 or more", 3, J::words, words[0] + two32, 3, {j_selected_word}},
      {"word bit holding 2", 2, J::word_bits + 9, 2, 2, {j_word_bit_bool + 9}},
      {"input bit holding 2", 0, J::in_bits + 31, 2, 0, {j_in_bit_bool + 31}},
      {"bits of the stepped word", 1, J::word_bits, 0, 1, {j_selected_word, j_next_word + 2}},
      {"selected word after the step", 2, J::words + 2, 8191, 1, {j_next_word + 2}},
      {"unselected word changes in the step", 2, J::words + 9, 0, 1, {j_next_word + 9}},
      {"the last row's successor is free", 0, J::words + 6, 77, 3, {}},
  };
  expect_tamperings<J>(honest_jackpot_trace(), cases);
}

}  // namespace
}  // namespace gq::aipow_zk::chips::test
