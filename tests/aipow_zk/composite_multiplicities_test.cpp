#include "aipow_zk/composite_multiplicities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aipow_zk/composite_air.h"
#include "aipow_zk/composite_checker.h"
#include "aipow_zk/composite_layout.h"
#include "aipow_zk/control_flags.h"
#include "aipow_zk/trace_alloc.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;
using platform::ProverProfile;

std::uint64_t column_sum(const Trace& t, std::size_t c) {
  std::uint64_t s = 0;
  for (std::size_t r = 0; r < t.height(); ++r) s += t.get(r, c).as_canonical_u64();
  return s;
}

void set_flags(Trace& t, std::size_t row, ControlFlags flags, std::uint32_t argument) {
  write_control_columns(flags, argument, t.row_mut(row));
}

// A byte-lane row with id `id`: input lanes x_j = j - 32, their byte twins, noise e_j = (j % 5) - 2 and the
// noised words.
void write_block_row(Trace& t, std::size_t row, std::uint32_t id) {
  set_flags(t, row, {Flag::CompressionStart, Flag::ByteLanes}, id);
  for (std::size_t j = 0; j < 64; ++j) {
    const std::int64_t x = static_cast<std::int64_t>(j) - 32;
    t.get(row, col::input_lanes + j) = Goldilocks::from_i64(x);
    t.get(row, col::u8_lanes + j) = Goldilocks(static_cast<std::uint64_t>(x & 0xFF));
    t.get(row, col::noise_lanes + j) = Goldilocks::from_i64(static_cast<std::int64_t>(j % 5) - 2);
  }
  for (std::size_t q = 0; q < 16; ++q) {
    std::int64_t w = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::int64_t digit =
          (static_cast<std::int64_t>(4 * q + k) - 32) + (static_cast<std::int64_t>((4 * q + k) % 5) - 2);
      w += digit * (std::int64_t{1} << (8 * k));
    }
    t.get(row, col::noised_words + q) = Goldilocks::from_i64(w);
  }
}

// A matmul row that consumes the A groups 0..3 and the B groups 4..7 of the block row with id `id`.
void write_matmul_consumer(Trace& t, std::size_t row, const Trace& src, std::size_t block_row,
                           std::uint32_t id, Flag kind) {
  set_flags(t, row, {kind}, 0);
  for (std::size_t g = 0; g < 4; ++g) {
    t.get(row, col::a_ids + g) = Goldilocks(id + g);
    t.get(row, col::a_packed + 2 * g) = src.get(block_row, col::noised_words + 2 * g);
    t.get(row, col::a_packed + 2 * g + 1) = src.get(block_row, col::noised_words + 2 * g + 1);
    t.get(row, col::b_ids + g) = Goldilocks(id + 4 + g);
    t.get(row, col::b_packed + 2 * g) = src.get(block_row, col::noised_words + 2 * (4 + g));
    t.get(row, col::b_packed + 2 * g + 1) = src.get(block_row, col::noised_words + 2 * (4 + g) + 1);
  }
}

std::optional<std::string> imbalance(const Trace& t, ProverProfile profile) {
  const CompositeFullAir air(std::make_shared<const ProgramMatrix>(extract_program_columns(t)), true,
                             profile);
  return find_lookup_imbalance(air, t, std::vector<Goldilocks>(public_values_count));
}

TEST(FillLookupMultiplicities, IdleTraceCountsTheEveryRowLookups) {
  for (const std::size_t h : {std::size_t{8192}, std::size_t{16384}}) {
    SCOPED_TRACE(h);
    Trace t = alloc_composite_trace(h);
    fill_lookup_multiplicities(t, ProverProfile::Specified);
    EXPECT_EQ(column_sum(t, col::u8_mult), 0u);
    EXPECT_EQ(column_sum(t, col::pair_mult), 0u);
    EXPECT_EQ(column_sum(t, col::u13_mult), 6 * h);
    EXPECT_EQ(column_sum(t, col::i7_mult), 128 * h);
    EXPECT_EQ(column_sum(t, col::i8_mult), 64 * h);
    // Every value is 0 on an idle row, so each count sits on the table row of 0.
    EXPECT_EQ(t.get(0, col::u13_mult), Goldilocks(6 * h));
    EXPECT_EQ(t.get(64, col::i7_mult), Goldilocks(128 * h));
    EXPECT_EQ(t.get(128, col::i8_mult), Goldilocks(64 * h));
    EXPECT_EQ(t.get(h - 1, col::u13_mult), Goldilocks::zero());
    // Slot 0 of every row provides (id 0, 0, 0); the first row holds all h self-less uses: none.
    EXPECT_EQ(column_sum(t, col::noised_packed_mult), 0u);
    EXPECT_EQ(imbalance(t, ProverProfile::Specified), std::nullopt);
  }
}

TEST(FillLookupMultiplicities, BlockRowsAndTheirConsumers) {
  Trace t = alloc_composite_trace(8192);
  write_block_row(t, 100, 1000);
  write_matmul_consumer(t, 200, t, 100, 1000, Flag::MatmulStart);
  write_matmul_consumer(t, 201, t, 100, 1000, Flag::MatmulAccumulate);
  // A later block row with the same id and bytes provides nothing of its own.
  write_block_row(t, 300, 1000);
  fill_lookup_multiplicities(t, ProverProfile::Specified);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // Two consumers plus the row itself, plus the later twin's self-consumption.
    EXPECT_EQ(t.get(100, col::noised_packed_mult + i), Goldilocks(4));
    EXPECT_EQ(t.get(300, col::noised_packed_mult + i), Goldilocks::zero());
  }
  // A non-block row registers only slot 0.
  for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(t.get(200, col::noised_packed_mult + i), Goldilocks::zero());
  // Bytes and pairs of the two block rows: 128 each; byte 0xE0 (x = -32) twice.
  EXPECT_EQ(column_sum(t, col::u8_mult), 128u);
  EXPECT_EQ(column_sum(t, col::pair_mult), 128u);
  EXPECT_EQ(t.get(0xE0, col::u8_mult), Goldilocks(2));
  EXPECT_EQ(t.get(128 - 32, col::pair_mult), Goldilocks(2));
  EXPECT_EQ(imbalance(t, ProverProfile::Specified), std::nullopt);
  // A byte lane that is not the twin of its signed lane is left uncounted, and the bus shows it.
  t.get(100, col::u8_lanes + 5) = Goldilocks(7);
  fill_lookup_multiplicities(t, ProverProfile::Specified);
  EXPECT_EQ(column_sum(t, col::pair_mult), 127u);
  const std::optional<std::string> bad = imbalance(t, ProverProfile::Specified);
  ASSERT_TRUE(bad.has_value());
  EXPECT_NE(bad->find("global lookup 'i8u8'"), std::string::npos) << *bad;
}

// The counts are gathered in parallel over pieces of a few thousand rows: providers, their later
// twins and their consumers spread over different pieces, consumers before and after the provider,
// must count exactly as if the trace were read in one pass.
TEST(FillLookupMultiplicities, ProvidersAndConsumersInDifferentPiecesOfTheTrace) {
  Trace t = alloc_composite_trace(16384);
  write_block_row(t, 2050, 1000);
  write_matmul_consumer(t, 10, t, 2050, 1000, Flag::MatmulStart);
  write_matmul_consumer(t, 6000, t, 2050, 1000, Flag::MatmulAccumulate);
  write_matmul_consumer(t, 16383, t, 2050, 1000, Flag::MatmulAccumulate);
  write_block_row(t, 9000, 1000);
  // A routed chaining value whose consumer comes long before its provider.
  for (std::size_t i = 0; i < 8; ++i) {
    t.get(12000, col::cv_out + i) = Goldilocks(0x33333333 + i);
    t.get(30, col::cv_in + i) = Goldilocks(0x33333333 + i);
  }
  set_flags(t, 30, {Flag::CvRouted}, 0);
  t.get(30, col::blake3_param) = Goldilocks(12000);
  fill_lookup_multiplicities(t, ProverProfile::Specified);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // Three consumers, the row itself and its later twin.
    EXPECT_EQ(t.get(2050, col::noised_packed_mult + i), Goldilocks(5));
    EXPECT_EQ(t.get(9000, col::noised_packed_mult + i), Goldilocks::zero());
  }
  EXPECT_EQ(t.get(12000, col::cv_routing_mult), Goldilocks(1));
  EXPECT_EQ(column_sum(t, col::u8_mult), 128u);
  EXPECT_EQ(column_sum(t, col::pair_mult), 128u);
  EXPECT_EQ(t.get(0xE0, col::u8_mult), Goldilocks(2));
  EXPECT_EQ(column_sum(t, col::u13_mult), 6 * 16384);
  EXPECT_EQ(imbalance(t, ProverProfile::Specified), std::nullopt);
}

// Routed chaining values: a consumer row names a provider row; under the hardened profile the parent's
// message halves are consumers too.
TEST(FillLookupMultiplicities, CvRoutingByProfile) {
  Trace t = alloc_composite_trace(8192);
  const std::uint32_t cv_left = 0x11111111, cv_right = 0x22222222;
  for (std::size_t i = 0; i < 8; ++i) {
    t.get(7, col::cv_out + i) = Goldilocks(cv_left + i);
    t.get(15, col::cv_out + i) = Goldilocks(cv_right + i);
    t.get(17, col::cv_in + i) = Goldilocks(cv_left + i);
    t.get(16, col::message + i) = Goldilocks(cv_left + i);
    t.get(16, col::message + 8 + i) = Goldilocks(cv_right + i);
  }
  set_flags(t, 17, {Flag::CvRouted}, 0);
  t.get(17, col::blake3_param) = Goldilocks(7);
  set_flags(t, 16, {Flag::CompressionStart, Flag::LeftChildCv, Flag::RightChildCv}, 0);
  t.get(16, col::a_ids + 1) = Goldilocks(7);
  t.get(16, col::a_ids + 2) = Goldilocks(15);

  fill_lookup_multiplicities(t, ProverProfile::Specified);
  EXPECT_EQ(t.get(7, col::cv_routing_mult), Goldilocks(1));
  EXPECT_EQ(t.get(15, col::cv_routing_mult), Goldilocks::zero());
  EXPECT_EQ(imbalance(t, ProverProfile::Specified), std::nullopt);

  fill_lookup_multiplicities(t, ProverProfile::Hardened);
  EXPECT_EQ(t.get(7, col::cv_routing_mult), Goldilocks(2));
  EXPECT_EQ(t.get(15, col::cv_routing_mult), Goldilocks(1));
  EXPECT_EQ(imbalance(t, ProverProfile::Hardened), std::nullopt);

  // A message half that is not the named child's output finds no provider: the hardened bus is
  // unbalanced, the specified one does not look.
  t.get(16, col::message + 9) = Goldilocks(5);
  fill_lookup_multiplicities(t, ProverProfile::Hardened);
  EXPECT_EQ(t.get(15, col::cv_routing_mult), Goldilocks::zero());
  const std::optional<std::string> bad = imbalance(t, ProverProfile::Hardened);
  ASSERT_TRUE(bad.has_value());
  EXPECT_NE(bad->find("global lookup 'cv_routing'"), std::string::npos) << *bad;
  fill_lookup_multiplicities(t, ProverProfile::Specified);
  EXPECT_EQ(imbalance(t, ProverProfile::Specified), std::nullopt);
}

TEST(FillLookupMultiplicities, OutOfRangeLanesAreLeftUncounted) {
  Trace t = alloc_composite_trace(8192);
  t.get(10, col::noise_lanes) = Goldilocks(65);
  t.get(11, col::a_lanes) = Goldilocks::from_i64(-129);
  t.get(12, col::arg_lo) = Goldilocks(8192);
  fill_lookup_multiplicities(t, ProverProfile::Specified);
  EXPECT_EQ(column_sum(t, col::i7_mult), 128 * 8192 - 1);
  EXPECT_EQ(column_sum(t, col::i8_mult), 64 * 8192 - 1);
  EXPECT_EQ(column_sum(t, col::u13_mult), 6 * 8192 - 1);
  EXPECT_TRUE(imbalance(t, ProverProfile::Specified).has_value());
}

}  // namespace
}  // namespace gq::aipow_zk
