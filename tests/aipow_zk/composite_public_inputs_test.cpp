/*
 * Checks how the public statement moves between its struct, the flat vector of field elements and
 * the trace. One sample statement is flattened and compared slot by slot, then written into a
 * small trace and read back, which must give an equal struct. Signed sums pass through the field
 * as p - |x| when negative, so their edges are tested on their own. The last tests cover how a
 * digest is found through its flag column, including absent and repeated flags.
 */
#include "aipow_zk/composite_public_inputs.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "aipow_zk/composite_layout.h"
#include "aipow_zk/control_flags.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;
using Trace = field::RowMajorMatrix<Goldilocks>;

constexpr std::uint64_t p = Goldilocks::order;

TEST(SignedFieldImage, Edges) {
  struct Case {
    std::int64_t x;
    std::uint64_t image;
  };
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {-1, p - 1},
      {-5, p - 5},
      {std::numeric_limits<std::int32_t>::min(), p - (std::uint64_t{1} << 31)},
      {std::numeric_limits<std::int32_t>::max(), (std::uint64_t{1} << 31) - 1},
      {-32640, p - 32640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(field_to_signed(Goldilocks(c.image)), c.x);
  }
  // The signed reading splits the field at (p - 1) / 2.
  EXPECT_EQ(field_to_signed(Goldilocks((p - 1) / 2)), static_cast<std::int64_t>((p - 1) / 2));
  // Since p is odd, (p - 1) / 2 + 1 equals p - (p - 1) / 2, so the very next element reads as the
  // most negative value. Both magnitudes are below 2^63 and fit the signed type.
  EXPECT_EQ(field_to_signed(Goldilocks((p - 1) / 2 + 1)), -static_cast<std::int64_t>((p - 1) / 2));
}

// Each digest gets its own range of words, so swapped fields or slots show up in a comparison. The
// jackpot words and hash_jackpot have the top bit set, which would expose a sign extension.
CompositePublicInputs sample_inputs() {
  CompositePublicInputs in;
  for (std::uint32_t i = 0; i < 16; ++i) in.jackpot[i] = 0xA0000000u + i;
  for (std::uint32_t i = 0; i < 8; ++i) {
    in.hash_a[i] = 0x10 + i;
    in.hash_b[i] = 0x20 + i;
    in.job_key[i] = 0x30 + i;
    in.commitment_hash[i] = 0x40 + i;
    in.hash_jackpot[i] = 0xFFFFFFF0u + i;
  }
  in.cumsum = {-1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 262144};
  return in;
}

TEST(CompositePublicInputs, PublicValueOrder) {
  const CompositePublicInputs in = sample_inputs();
  const std::vector<Goldilocks> pv = in.to_public_values();
  // 4 sums, 16 jackpot words and five digests of 8 words: 4 + 16 + 40 = 60.
  ASSERT_EQ(pv.size(), 60u);
  EXPECT_EQ(pv[pv::cumsum + 0], Goldilocks(p - 1));
  EXPECT_EQ(pv[pv::cumsum + 1], Goldilocks(p - (std::uint64_t{1} << 31)));
  EXPECT_EQ(pv[pv::cumsum + 2], Goldilocks((std::uint64_t{1} << 31) - 1));
  EXPECT_EQ(pv[pv::cumsum + 3], Goldilocks(262144));
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(pv[pv::jackpot + i], Goldilocks(0xA0000000u + i));
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(pv[pv::hash_a + i], Goldilocks(0x10 + i));
    EXPECT_EQ(pv[pv::hash_b + i], Goldilocks(0x20 + i));
    EXPECT_EQ(pv[pv::job_key + i], Goldilocks(0x30 + i));
    EXPECT_EQ(pv[pv::commitment_hash + i], Goldilocks(0x40 + i));
    EXPECT_EQ(pv[pv::hash_jackpot + i], Goldilocks(0xFFFFFFF0u + i));
  }
}

// Fills eight neighbouring cells of one row, starting at the given column; inside this function
// the parameter hides the namespace of the same name.
void put_digest(Trace& t, std::size_t row, std::size_t col, const Digest8& d) {
  for (std::size_t i = 0; i < 8; ++i) t.get(row, col + i) = Goldilocks(d[i]);
}

void put_flag(Trace& t, std::size_t row, Flag f) { t.get(row, flag_column(f)) = Goldilocks::one(); }

// A trace laid out as the writers lay it out: digests on their flagged rows, sums and jackpot words
// on the last row.
Trace trace_of(const CompositePublicInputs& in) {
  Trace t = Trace::zeros(64, composite_width);
  put_flag(t, 7, Flag::HashAOut);
  put_digest(t, 7, col::cv_out, in.hash_a);
  put_flag(t, 15, Flag::HashBOut);
  put_digest(t, 15, col::cv_out, in.hash_b);
  put_flag(t, 17, Flag::JobKeyPin);
  put_digest(t, 17, col::cv_in, in.job_key);
  put_flag(t, 18, Flag::CommitmentPin);
  put_digest(t, 18, col::cv_in, in.commitment_hash);
  put_flag(t, 63, Flag::JackpotOut);
  // The same commitment hash is also placed here, because the reader falls back to this row when
  // the pin row gives nothing.
  put_digest(t, 63, col::cv_in, in.commitment_hash);
  put_digest(t, 63, col::cv_out, in.hash_jackpot);
  for (std::size_t k = 0; k < 4; ++k) t.get(63, col::cumsum + k) = Goldilocks::from_i64(in.cumsum[k]);
  for (std::size_t k = 0; k < 16; ++k) t.get(63, col::jackpot_words + k) = Goldilocks(in.jackpot[k]);
  return t;
}

TEST(CompositePublicInputs, ReadBackFromATrace) {
  const CompositePublicInputs in = sample_inputs();
  EXPECT_EQ(read_public_inputs_from_trace(trace_of(in)), in);
}

TEST(CompositePublicInputs, CommitmentHashFallsBackToTheJackpotRow) {
  const CompositePublicInputs in = sample_inputs();
  Trace t = trace_of(in);
  t.get(18, flag_column(Flag::CommitmentPin)) = Goldilocks::zero();
  EXPECT_EQ(read_public_inputs_from_trace(t).commitment_hash, in.commitment_hash);
  // A pin row that holds zeros also falls back.
  t.get(18, flag_column(Flag::CommitmentPin)) = Goldilocks::one();
  // An all-zero digest counts as absent even though its flag is set.
  put_digest(t, 18, col::cv_in, Digest8{});
  EXPECT_EQ(read_public_inputs_from_trace(t).commitment_hash, in.commitment_hash);
}

TEST(FindFlaggedRowDigest, FirstFlaggedRowOnly) {
  Trace t = Trace::zeros(16, composite_width);
  // With no flagged row the result is the zero digest, not an error.
  EXPECT_EQ(find_flagged_row_digest(t, flag_column(Flag::JackpotOut), col::cv_out), Digest8{});
  put_digest(t, 3, col::cv_out, {1, 2, 3, 4, 5, 6, 7, 8});
  put_digest(t, 9, col::cv_out, {9, 9, 9, 9, 9, 9, 9, 9});
  put_flag(t, 9, Flag::JackpotOut);
  EXPECT_EQ(find_flagged_row_digest(t, flag_column(Flag::JackpotOut), col::cv_out), (Digest8{9, 9, 9, 9, 9, 9, 9, 9}));
  // Both rows are flagged now and the lower one wins, whatever order the flags were set in.
  put_flag(t, 3, Flag::JackpotOut);
  EXPECT_EQ(find_flagged_row_digest(t, flag_column(Flag::JackpotOut), col::cv_out), (Digest8{1, 2, 3, 4, 5, 6, 7, 8}));
  // A flag cell holding 2 is not set; words keep their low 32 bits.
  t.get(3, flag_column(Flag::JackpotOut)) = Goldilocks(2);
  // Row 3 no longer counts, so the search moves on to row 9, where 7 * 2^32 + 5 is cut to 5.
  t.get(9, col::cv_out) = Goldilocks((std::uint64_t{7} << 32) + 5);
  EXPECT_EQ(find_flagged_row_digest(t, flag_column(Flag::JackpotOut), col::cv_out)[0], 5u);
}

}  // namespace
}  // namespace gq::aipow_zk
