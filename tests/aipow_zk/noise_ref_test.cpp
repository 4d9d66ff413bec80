// The circuit side's noise entries against the work definition's noise and a byte-level oracle.
#include "aipow_zk/noise_ref.h"

#include <gtest/gtest.h>

#include <cstring>

#include "aipow/noise.h"
#include "aipow/work_context.h"

namespace gq::aipow_zk {
namespace {

aipow::Bytes32 key_of(std::uint8_t seed) {
  aipow::Bytes32 k;
  for (std::size_t i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return k;
}

// The keyed hash of the 64-byte message that the stream and the draws hash, built byte by byte.
aipow::Bytes32 oracle_block(std::uint32_t counter, const aipow::Label& label, const aipow::Bytes32& key,
                            std::size_t word) {
  std::uint8_t msg[64] = {};
  const std::uint32_t c = counter + 1;
  msg[4 * word] = static_cast<std::uint8_t>(c);
  msg[4 * word + 1] = static_cast<std::uint8_t>(c >> 8);
  msg[4 * word + 2] = static_cast<std::uint8_t>(c >> 16);
  msg[4 * word + 3] = static_cast<std::uint8_t>(c >> 24);
  std::memcpy(msg + 32, label.data(), 32);
  return aipow::blake3_keyed(key, msg);
}

TEST(NoiseRef, BlocksHashTheCounterWordAndTheLabel) {
  const auto key = key_of(3);
  for (const auto* label : {&aipow::a_tensor_label(), &aipow::b_tensor_label()})
    for (std::uint32_t counter : {0u, 1u, 255u, 70000u})
      for (std::uint32_t word : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << counter << " at word " << word);
        EXPECT_EQ(noise_block(counter, *label, key, word), oracle_block(counter, *label, key, word));
      }
  // The two positions hash different messages, so the stream and the draws never coincide.
  EXPECT_NE(noise_block(0, aipow::a_tensor_label(), key, 0), noise_block(0, aipow::a_tensor_label(), key, 1));
  EXPECT_DEATH(noise_block(0, aipow::a_tensor_label(), key, 8), "word position");
}

TEST(NoiseRef, RowsReadTheStreamAcrossBlockBoundaries) {
  const auto key = key_of(9);
  const auto& label = aipow::b_tensor_label();
  // Rows of 48 values: row 1 starts at stream position 48, inside block 1, and ends in block 2.
  for (std::uint32_t row : {0u, 1u, 5u}) {
    const auto got = noise_row(label, key, row, 48);
    ASSERT_EQ(got.size(), 48u);
    for (std::uint32_t t = 0; t < 48; ++t) {
      const std::uint64_t pos = std::uint64_t{row} * 48 + t;
      const std::uint8_t byte = oracle_block(static_cast<std::uint32_t>(pos / 32), label, key, 0)[pos % 32];
      EXPECT_EQ(got[t], (byte & 0x3F) - 32) << "row " << row << " value " << t;
      EXPECT_GE(got[t], -32);
      EXPECT_LE(got[t], 31);
    }
  }
  EXPECT_TRUE(noise_row(label, key, 3, 0).empty());
}

TEST(NoiseRef, EntriesEqualTheWorkDefinitionsNoise) {
  const aipow::MatmulParams p{6, 96, 5, 32, 2, 1, 0};
  const auto a_key = key_of(1), b_key = key_of(2);
  const auto noise = aipow::BlockNoise::build(a_key, b_key, p);
  std::vector<std::int8_t> line(p.k);
  NoiseSource a_source(aipow::a_tensor_label(), a_key, p.m, p.k, p.noise_rank);
  for (std::uint32_t i = 0; i < p.m; ++i) {
    noise.row_noise_a(i, line);
    for (std::uint32_t l = 0; l < p.k; ++l) {
      ASSERT_EQ(noise_a_tensor_entry(a_key, i, l, p.noise_rank), line[l]) << i << "," << l;
      ASSERT_EQ(a_source.at_offset(std::uint64_t{i} * p.k + l), line[l]) << i << "," << l;
    }
  }
  NoiseSource b_source(aipow::b_tensor_label(), b_key, p.n, p.k, p.noise_rank);
  for (std::uint32_t j = 0; j < p.n; ++j) {
    noise.column_noise_b(j, line);
    for (std::uint32_t l = 0; l < p.k; ++l) {
      ASSERT_EQ(noise_b_tensor_entry(b_key, l, j, p.noise_rank), line[l]) << l << "," << j;
      ASSERT_EQ(b_source.at_offset(std::uint64_t{j} * p.k + l), line[l]) << l << "," << j;
    }
  }
  // Past the matrix the source reads zero noise (the zero padding of the last chunk).
  EXPECT_EQ(a_source.at_offset(std::uint64_t{p.m} * p.k), 0);
  EXPECT_EQ(b_source.at_offset(std::uint64_t{p.n} * p.k + 1000), 0);
}

TEST(NoiseRef, RankTwoEntriesAreTheFactorDifferenceUpToSign) {
  const auto key = key_of(5);
  const auto e = noise_row(aipow::a_tensor_label(), key, 4, 2);
  for (std::uint32_t l = 0; l < 40; ++l) {
    const int v = noise_a_tensor_entry(key, 4, l, 2);
    EXPECT_TRUE(v == e[0] - e[1] || v == e[1] - e[0]) << l;
  }
}

}  // namespace
}  // namespace gq::aipow_zk
