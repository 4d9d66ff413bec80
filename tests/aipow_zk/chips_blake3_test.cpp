// The BLAKE3 chip: its word operations on known answers, whole compressions written by the trace
// writer (every constraint zero, the output equal to the portable compression), and single-cell
// tamperings that the chip must catch (or, where its design leaves a cell to other constraints,
// must not).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>
#include <vector>

#include "aipow_zk/chips/blake3_chip.h"
#include "aipow_zk/chips/blake3_round_ops.h"
#include "aipow_zk/chips/blake3_state.h"
#include "aipow_zk/chips/blake3_tree.h"
#include "aipow_zk/chips_test_support.h"
#include "aipow_zk/trace_blake3.h"
#include "aipow_zk/trace_fold.h"

namespace gq::aipow_zk::chips::test {
namespace {

// A builder that only collects values, for the word operations.
struct Collect {
  using Expr = Goldilocks;
  std::vector<Goldilocks> values;
  void assert_zero(Goldilocks v) { values.push_back(v); }
  void assert_bool(Goldilocks x) { values.push_back(x * (x - Goldilocks::one())); }
};

std::vector<Goldilocks> bits_of(std::uint32_t w) {
  std::vector<Goldilocks> b(32);
  for (std::size_t i = 0; i < 32; ++i) b[i] = Goldilocks((w >> i) & 1u);
  return b;
}

Goldilocks g(std::uint64_t v) { return Goldilocks(v); }

TEST(Blake3RoundOps, WordOperationsOnKnownAnswers) {
  using B = std::span<const Goldilocks>;
  const auto ones = bits_of(0xFFFFFFFF), zeros = bits_of(0);
  EXPECT_EQ(xor_32<Goldilocks>(B(ones), B(ones)), g(0));
  EXPECT_EQ(xor_32<Goldilocks>(B(ones), B(zeros)), g(0xFFFFFFFF));
  EXPECT_EQ(recompose_word<Goldilocks>(B(bits_of(0xA5A5F00D))), g(0xA5A5F00D));

  struct Add {
    std::uint64_t r, x, y, z;
    bool three;
    std::uint64_t sel;
    bool holds;
  };
  const std::uint64_t m = 0xFFFFFFFF;
  const Add adds[] = {
      {7, 3, 4, 0, false, 1, true},    {2, m, 3, 0, false, 1, true},
      {3, m, 3, 0, false, 1, false},   {99, 1, 2, 0, false, 0, true},
      {m - 2, m, m, m, true, 1, true}, {m - 1, m, m, m, true, 1, false},
      {6, 1, 2, 3, true, 1, true},     {(m + 1 + 6) & m, m, 1, 6, true, 1, true},
  };
  for (const Add& a : adds) {
    SCOPED_TRACE(testing::Message() << a.r << " " << a.x << " " << a.y << " " << a.z);
    Collect c;
    if (a.three) {
      add3_32(c, g(a.r), g(a.x), g(a.y), g(a.z), g(a.sel));
    } else {
      add_32(c, g(a.r), g(a.x), g(a.y), g(a.sel));
    }
    ASSERT_EQ(c.values.size(), 1u);
    EXPECT_EQ(c.values[0].is_zero(), a.holds);
  }

  // r = x XOR rotl(y, s): with y the bits of rotr(x XOR r, s) every value is zero.
  for (const std::size_t s : {0u, 7u, 8u, 12u, 16u, 31u}) {
    SCOPED_TRACE(s);
    const std::uint32_t x = 0x12345678, r = 0x9ABCDEF0;
    const auto xb = bits_of(x), yb = bits_of(std::rotr(x ^ r, static_cast<int>(s)));
    Collect c;
    xor_32_shift_if(c, g(r), B(xb), B(yb), g(1), s);
    ASSERT_EQ(c.values.size(), 33u);
    EXPECT_TRUE(nonzero(c.values).empty());
    Collect wrong;
    xor_32_shift_if(wrong, g(r ^ 1), B(xb), B(yb), g(1), s);
    EXPECT_EQ(nonzero(wrong.values), std::vector<std::size_t>{32});
  }
  // A y bit of 2 fails its bit check whatever the selector; an x bit of 2 is not checked here.
  auto yb = bits_of(0);
  yb[5] = g(2);
  Collect c;
  xor_32_shift_if(c, g(0), B(zeros), B(yb), g(0), 3);
  EXPECT_EQ(nonzero(c.values), std::vector<std::size_t>{5});
}

TEST(Blake3RoundOpsDeathTest, LayoutChecksStop) {
  using B = std::span<const Goldilocks>;
  const std::vector<Goldilocks> short_bits(31), bits(32);
  Collect c;
  EXPECT_DEATH(xor_32_shift_if(c, g(0), B(short_bits), B(bits), g(1), 32),
               "xor_32_shift_if: shift must be < 32");
  EXPECT_DEATH(xor_32_shift_if(c, g(0), B(short_bits), B(bits), g(1), 3), "left: 31\n right: 32");
  EXPECT_DEATH(recompose_word<Goldilocks>(B(short_bits)), "left: 31\n right: 32");
  const std::vector<Goldilocks> cells(263);
  EXPECT_DEATH(Blake3State<Goldilocks>::from_slice(cells),
               "Blake3State::from_slice expects a 264-cell snapshot");
}

Blake3Words block_of(std::uint32_t seed) {
  Blake3Words b{};
  for (std::size_t i = 0; i < 16; ++i)
    b[i] = seed * 0x9E3779B9u + static_cast<std::uint32_t>(i) * 0x85EBCA6Bu;
  return b;
}

const Blake3Cv key = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210,
                      0x0F1E2D3C, 0x4B5A6978, 0x8796A5B4, 0xC3D2E1F0};

// Rows 0..7: block 0 of chunk 5 keyed by the job key; row 8: the job-key pin row; rows 9..16:
// block 1 of the chunk, its chaining value routed from row 7; rows 17..23 idle.
struct Honest {
  MiniTrace trace{24};
  Blake3Cv first_out{};
  Blake3Cv second_out{};
};

Honest honest_trace() {
  Honest h;
  CompressionRowsSpec a;
  a.row_start = 0;
  a.block = block_of(1);
  a.cv_in = key;
  a.params = chunk_block_params(5, 0, false);
  a.keyed_input = true;
  h.first_out = write_blake3_compression_rows(h.trace.matrix, a);
  write_key_pin_row(h.trace.matrix, 8, KeyPin::JobKey, key);
  CompressionRowsSpec b;
  b.row_start = 9;
  b.block = block_of(2);
  b.cv_in = h.first_out;
  b.params = chunk_block_params(5, 1, false);
  b.cv_source_row = 7;
  h.second_out = write_blake3_compression_rows(h.trace.matrix, b);
  return h;
}

Blake3Cv cv_out_of(const MiniTrace& t, std::size_t row) {
  Blake3Cv out{};
  for (std::size_t i = 0; i < 8; ++i)
    out[i] = static_cast<std::uint32_t>(t.at(row, Blake3Chip::cv_out_col + i).as_canonical_u64());
  return out;
}

TEST(Blake3Chip, WrittenCompressionsSatisfyEveryConstraint) {
  const Honest h = honest_trace();
  EXPECT_EQ(first_failure<Blake3Chip>(h.trace), "");
  EXPECT_EQ(h.first_out, blake3_compress_cv(key, block_of(1), chunk_block_params(5, 0, false)));
  EXPECT_EQ(cv_out_of(h.trace, 7), h.first_out);
  EXPECT_EQ(cv_out_of(h.trace, 16),
            blake3_compress_cv(h.first_out, block_of(2), chunk_block_params(5, 1, false)));
}

TEST(Blake3Chip, AnyParametersTheWordCanPackAreProved) {
  // Counters up to 48 bits, block lengths below 128 and flags below 256.
  const CompressionParams params[] = {
      {0, 0, 0, 0}, {0xFFFFFFFF, 127, 255, 0xFFFF}, {123456789, 64, 27, 0x1234}, {1, 1, 11, 0}};
  for (const CompressionParams& p : params) {
    SCOPED_TRACE(parameter_word(p));
    MiniTrace t(8);
    CompressionRowsSpec spec;
    spec.block = block_of(p.counter_lo);
    spec.cv_in = blake3_iv;
    spec.params = p;
    const Blake3Cv out = write_blake3_compression_rows(t.matrix, spec);
    EXPECT_EQ(first_failure<Blake3Chip>(t), "");
    EXPECT_EQ(out, blake3_compress_cv(blake3_iv, spec.block, p));
  }
}

// Constraint ranges, in order.
constexpr std::size_t rounds = 2, message = 1090, chaining = 1106, init = 1114, param_check = 1126,
                      output_check = 1192, output_bind = 1200, total = 1208;

TEST(Blake3Chip, SingleCellTamperingsAreCaughtWhereTheChipBindsThem) {
  // Each case adds one to a cell (or sets a bit cell to 2) and names the row evaluated and the
  // constraint range all of whose failures must fall in, or none when the chip leaves the cell to
  // other constraints.
  struct Case {
    const char* name;
    std::size_t row;
    std::size_t column;
    bool set_two;
    std::size_t evaluated;
    std::size_t lo, hi;  // expected failures lie in [lo, hi); lo == hi: no failure
  };
  const std::size_t s0 = Blake3Chip::state_col, s1 = s0 + 264, s2 = s1 + 264, s3 = s2 + 264;
  const Case cases[] = {
      {"first-row flag not boolean", 0, Blake3Chip::first_flag_col, true, 0, 0, total},
      {"bit of S1 on an inner row", 2, s1 + 40, true, 2, rounds, message},
      {"whole word of S2", 3, s2 + 1, false, 3, rounds, message},
      {"bit of S3 flipped to 2", 5, s3 + 150, true, 5, rounds, message},
      {"S0 of the next row", 4, s0 + 133, false, 3, rounds, message},
      {"message of an inner row", 4, Blake3Chip::msg_col + 6, false, 3, message, chaining},
      {"chaining value of an inner row", 5, Blake3Chip::cv_in_col + 3, false, 4, chaining, init},
      {"parameter word", 0, Blake3Chip::param_col, false, 0, param_check, param_check + 1},
      {"initial chaining word", 9, s0 + 2, false, 9, rounds, output_check},
      {"output bits", 16, s1 + 4 + 32 * 6 + 3, false, 16, output_check, total},
      {"output chaining value", 7, Blake3Chip::cv_out_col + 5, false, 7, output_bind, total},
      {"message of the output row (not bound here)", 7, Blake3Chip::msg_col + 9, false, 6, 0, 0},
      {"key-pin row's key (not bound here)", 8, Blake3Chip::cv_in_col, false, 7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Honest h = honest_trace();
    Goldilocks& cell = h.trace.at(c.row, c.column);
    cell = c.set_two ? Goldilocks(2) : cell + Goldilocks::one();
    const std::vector<std::size_t> failing = nonzero(eval_scalar<Blake3Chip>(h.trace, c.evaluated));
    if (c.lo == c.hi) {
      EXPECT_EQ(first_failure<Blake3Chip>(h.trace), "");
      continue;
    }
    ASSERT_FALSE(failing.empty());
    for (const std::size_t i : failing) {
      EXPECT_GE(i, c.lo);
      EXPECT_LT(i, c.hi);
    }
  }
}

}  // namespace
}  // namespace gq::aipow_zk::chips::test
