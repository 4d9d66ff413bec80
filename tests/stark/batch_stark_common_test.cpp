/*
 * Pads value lists into preprocessed matrices, commits the preprocessed matrices of a batch, and
 * checks the shapes, cells and bookkeeping that result. Common data is built from a list of AIRs
 * and one degree bit count per AIR; it records where each instance's matrix sits in the
 * commitment, if it has one, and a lookup list per instance. A second route reads the bit counts
 * off the traces and must reach the same preprocessed data. Inputs that disagree in height or
 * length stop the process, so those cases run as death tests.
 */
#include "stark/batch_stark_common.h"

#include <gtest/gtest.h>

#include "stark/batch_stark_configs.h"
#include "test_airs.h"

namespace gq::stark {
namespace {

using field::Goldilocks;

// Starting at 1 keeps zero out of the values, so a copied cell cannot be mistaken for padding.
std::vector<Goldilocks> counting(std::size_t n) {
  std::vector<Goldilocks> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(Goldilocks(i + 1));
  return v;
}

TEST(PaddedPreprocessedTraceTest, FillsTheLastRowThenPadsToAPowerOfTwo) {
  // The height is the number of rows the values need, raised to the minimum and then to a power of
  // two. 60 values of width 6 need 10 rows and get 16; 200001 of width 3 need 66667, just above
  // 65536, and get 131072. No values at all still give one row.
  const struct {
    const char* name;
    std::size_t values, width, min_height, height;
  } cases[] = {
      // A constant table: 5 values fill row 0 and one cell of row 1, zeros up to 16 rows.
      {"constant table", 5, 4, 16, 16},
      // A public table of 3 lanes with 10 rows of values and minimum height 1.
      {"public table", 60, 6, 1, 16},
      {"empty", 0, 2, 0, 1},
      {"exact power of two", 8, 2, 2, 4},
      // Many tasks' worth of cells, the values ending inside a task and inside a row.
      {"large", 200001, 3, 1, 131072},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto values = counting(c.values);
    const test::Matrix m = build_padded_preprocessed_trace(values, c.width, c.min_height);
    EXPECT_EQ(m.width(), c.width);
    EXPECT_EQ(m.height(), c.height);
    for (std::size_t i = 0; i < m.values().size(); ++i) {
      ASSERT_EQ(m.values()[i].word(), i < c.values ? values[i].word() : 0) << i;
    }
  }
}

TEST(BatchStarkCommonTest, CommitsThePreprocessedTracesOfTheInstancesThatHaveOne) {
  const auto config = tip5_tables_config();
  test::ProgramAir small, large;
  small.height = 8;
  large.height = 16;
  const std::vector<test::AnyTestAir> airs{small, test::FibonacciAir{}, large};
  // The 5 is free: instance 1 has no preprocessed matrix whose height could contradict it.
  const std::vector<std::size_t> degree_bits{3, 5, 4};
  const Tip5TablesConfig::Common common =
      build_common_data(config, std::span<const test::AnyTestAir>(airs), degree_bits);
  ASSERT_TRUE(common.preprocessed.has_value());
  ASSERT_TRUE(common.preprocessed_prover_data.has_value());
  // Matrix indices skip instances without a matrix, so matrix 1 belongs to instance 2. The
  // metadata below is the way back: matrix index, width, degree bits, with 16 rows giving 4.
  EXPECT_EQ(common.preprocessed->matrix_to_instance, (std::vector<std::size_t>{0, 2}));
  ASSERT_EQ(common.preprocessed->instances.size(), 3u);
  EXPECT_EQ(common.preprocessed->instances[0], (PreprocessedInstanceMeta{0, 2, 3}));
  EXPECT_EQ(common.preprocessed->instances[1], std::nullopt);
  EXPECT_EQ(common.preprocessed->instances[2], (PreprocessedInstanceMeta{1, 2, 4}));
  EXPECT_EQ(common.preprocessed_width(1), 0u);
  EXPECT_EQ(common.preprocessed_width(2), 2u);
  EXPECT_EQ(common.lookups.size(), 3u);

  // Without any preprocessed matrix: no commitment, still one lookup list per AIR.
  const std::vector<test::AnyTestAir> plain{test::FibonacciAir{}, test::ConsumerAir{}};
  const std::vector<std::size_t> plain_bits{3, 4};
  const auto none = build_common_data(config, std::span<const test::AnyTestAir>(plain), plain_bits);
  EXPECT_FALSE(none.preprocessed.has_value());
  EXPECT_FALSE(none.preprocessed_prover_data.has_value());
  ASSERT_EQ(none.lookups.size(), 2u);
  EXPECT_EQ(none.lookups[1].size(), 2u);
}

TEST(BatchStarkCommonTest, FromInstancesTakesTheDegreeBitsOfTheTraces) {
  const auto config = tip5_composite_config(16);
  test::ProgramAir program;
  program.height = 16;
  const test::Matrix trace = program.trace();
  const std::vector<ProverInstance<test::ProgramAir>> instances{{&program, &trace, {}}};
  const auto from_instances =
      common_data_from_instances<Tip5CompositeConfig, test::ProgramAir>(config, instances);
  const std::vector<test::ProgramAir> airs{program};
  // 16 rows are 2^4, the count the other route must derive from the trace.
  const std::vector<std::size_t> bits{4};
  const auto direct = build_common_data(config, std::span<const test::ProgramAir>(airs), bits);
  ASSERT_TRUE(from_instances.preprocessed.has_value());
  EXPECT_EQ(*from_instances.preprocessed, *direct.preprocessed);
  EXPECT_EQ(from_instances.preprocessed->instances[0], (PreprocessedInstanceMeta{0, 2, 4}));
}

TEST(BatchStarkCommonDeathTest, APreprocessedHeightMustMatchItsDegreeBits) {
  const auto config = tip5_tables_config();
  test::ProgramAir program;
  program.height = 8;
  const std::vector<test::AnyTestAir> airs{program};
  // Four bits announce 16 rows while the preprocessed trace has 8.
  const std::vector<std::size_t> wrong_bits{4};
  EXPECT_DEATH((void)build_common_data(config, std::span<const test::AnyTestAir>(airs), wrong_bits),
               "preprocessed trace height must equal trace degree for instance 0\n  left: 8\n right: 16");
  const std::vector<std::size_t> too_many{3, 3};
  EXPECT_DEATH((void)build_common_data(config, std::span<const test::AnyTestAir>(airs), too_many),
               "airs and trace_ext_degree_bits must have the same length\n  left: 1\n right: 2");
}

}  // namespace
}  // namespace gq::stark
