/*
 * Pins the bit positions of the packed control word, the trace cells that hold its parts, and the
 * table from program columns to trace columns. pack_control_word puts flags, argument, fold
 * fields, group index and stripe bit into one number, while write_control_columns writes the word,
 * the single flags and the argument's two limbs into a row. One test ties the two together by
 * comparing the written word with the packed one when the fold, group and stripe fields are zero.
 */
#include "aipow_zk/control_flags.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "aipow_zk/composite_layout.h"
#include "field/goldilocks.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;

TEST(PackControlWord, KnownWords) {
  struct Case {
    const char* name;
    ControlFlags flags;
    std::uint32_t argument;
    bool fold_active;
    unsigned fold_slot, fold_index, group_index;
    bool stripe_clear;
    std::uint64_t expected;
  };
  // Flags take bits 0 to 20, the argument 21 to 46, fold active 47, the slot 48 to 51, the index
  // 52 to 57, the group 58 to 60 and stripe clear 61. The first word is therefore 2^47 + 5 * 2^48
  // + 37 * 2^52. Values too large for the small fields lose their high bits and do not spill into
  // the next field.
  const Case cases[] = {
      {"fold slot 5, index 37", {}, 0, true, 5, 37, 0, false, 168181298584616960ULL},
      {"fold row of input word 21", {}, 0, true, 5, 21, 0, false, 96123704546689024ULL},
      {"block row flags and id", {Flag::CompressionStart, Flag::ByteLanes}, 8193, false, 0, 0, 0, false,
       17181967616ULL},
      {"every field at its maximum",
       ControlFlags::from_bits(~0u),
       (1u << 26) - 1, true, 15, 63, 7, true, (std::uint64_t{1} << 62) - 1},
      {"small fields wrap", {}, 0, false, 16 + 3, 64 + 2, 8 + 1, false,
       (std::uint64_t{3} << 48) + (std::uint64_t{2} << 52) + (std::uint64_t{1} << 58)},
      {"stripe clear alone", {}, 0, false, 0, 0, 0, true, std::uint64_t{1} << 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pack_control_word(c.flags, c.argument, c.fold_active, c.fold_slot, c.fold_index, c.group_index,
                                c.stripe_clear),
              c.expected);
  }
}

TEST(WriteControlColumns, WritesOnlyTheControlColumns) {
  // A marker other than 0 and 1 shows a stray write of either value in the columns that must stay
  // untouched.
  const Goldilocks marker(777);
  std::vector<Goldilocks> row(composite_width, marker);
  write_control_columns({Flag::CompressionStart, Flag::ByteLanes}, 8193, row);
  EXPECT_EQ(row[col::control_word], Goldilocks(17181967616ULL));
  for (unsigned i = 0; i < flag_count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(row[col::flag(i)], Goldilocks(i == 8 || i == 10 ? 1 : 0));
  }
  EXPECT_EQ(row[col::control_arg], Goldilocks(8193));
  EXPECT_EQ(row[col::arg_lo], Goldilocks(1));
  EXPECT_EQ(row[col::arg_hi], Goldilocks(1));
  for (std::size_t c = 0; c < composite_width; ++c) {
    const bool control = c == col::control_word || (c >= col::flags && c < col::flags + flag_count) ||
                         (c >= col::control_arg && c <= col::arg_hi);
    if (!control) {
      ASSERT_EQ(row[c], marker) << "column " << c;
    }
  }
}

TEST(WriteControlColumns, WordMatchesPackedWordWithoutExtras) {
  const ControlFlags flags{Flag::MatmulAccumulate, Flag::KeyedByJobKey, Flag::RightChildCv};
  std::vector<Goldilocks> row(composite_width);
  // The largest argument, 2^26 - 1, fills both 13-bit limbs with 8191.
  write_control_columns(flags, (1u << 26) - 1, row);
  EXPECT_EQ(row[col::control_word], Goldilocks(pack_control_word(flags, (1u << 26) - 1, false, 0, 0, 0, false)));
  EXPECT_EQ(row[col::arg_lo], Goldilocks(8191));
  EXPECT_EQ(row[col::arg_hi], Goldilocks(8191));
}

TEST(WriteControlColumnsDeathTest, ShortRowStops) {
  // One value short of the 260 the control columns need.
  std::vector<Goldilocks> row(259);
  EXPECT_DEATH(write_control_columns({}, 0, row), "control columns need a row of at least 260 values");
}

TEST(CompositeLayout, ProgramColumnTable) {
  EXPECT_EQ(program_columns[prog::control_word], col::control_word);
  for (std::size_t g = 0; g < 8; ++g) EXPECT_EQ(program_columns[prog::noise + g], col::program_noise + g);
  EXPECT_EQ(program_columns[prog::blake3_param], col::blake3_param);
  EXPECT_EQ(program_columns[prog::pack_ab_id], col::pack_ab_id);
  for (std::size_t g = 0; g < 4; ++g) {
    EXPECT_EQ(program_columns[prog::a_ids + g], col::a_ids + g);
    EXPECT_EQ(program_columns[prog::b_ids + g], col::b_ids + g);
  }
  EXPECT_EQ(program_columns[prog::row_index], col::row_index);
  EXPECT_EQ(program_columns[prog::stripe_selector], col::stripe_selector);
  EXPECT_EQ(program_columns[prog::tile_selector], col::tile_selector);
  // The tile selector is the last column of a row, so a column added behind it changes the width
  // and fails here.
  EXPECT_EQ(col::tile_selector + 1, composite_width);
}

}  // namespace
}  // namespace gq::aipow_zk
