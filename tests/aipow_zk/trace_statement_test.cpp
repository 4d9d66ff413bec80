// Whole composite traces of small jobs: every constraint vanishes on every row, every lookup
// balances, the program columns are the canonical program, and the statement read back is the work
// definition's (matrix commitments, jackpot message and hash).
#include "aipow_zk/trace_statement.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "aipow/noise.h"
#include "aipow/tile_product.h"
#include "aipow/work_context.h"
#include "aipow_zk/canonical_program.h"
#include "aipow_zk/composite_air.h"
#include "aipow_zk/composite_checker.h"
#include "aipow_zk/composite_multiplicities.h"
#include "aipow_zk/composite_public_inputs.h"
#include "statement_test_support.h"

namespace gq::aipow_zk {
namespace {

using platform::ProverProfile;

using test::height_for;
using test::Instance;
using test::Job;
using test::make_instance;

Digest8 words_of(const aipow::Bytes32& bytes) {
  Digest8 w{};
  for (std::size_t i = 0; i < 8; ++i)
    w[i] = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
           std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
  return w;
}

// The work definition's jackpot message of the instance: noised strip lines through its noise.
aipow::JackpotMessage expected_jackpot(const Job& job, const Instance& in) {
  const aipow::MatmulParams p{job.params.m, job.params.k, job.params.n, job.params.noise_rank, 2, 1, 0};
  const auto noise =
      aipow::BlockNoise::build(in.witness.keys.commitment_hash, in.witness.keys.b_noise_key, p);
  const std::uint32_t k = p.k;
  std::vector<std::int8_t> a_prime, b_prime, line(k);
  for (std::uint32_t i : job.schedules.a_rows) {
    noise.row_noise_a(i, line);
    for (std::uint32_t c = 0; c < k; ++c)
      a_prime.push_back(static_cast<std::int8_t>(in.a[std::size_t{i} * k + c] + line[c]));
  }
  for (std::uint32_t j : job.schedules.b_cols) {
    noise.column_noise_b(j, line);
    for (std::uint32_t c = 0; c < k; ++c)
      b_prime.push_back(static_cast<std::int8_t>(in.b[std::size_t{j} * k + c] + line[c]));
  }
  return aipow::pattern_tile_product(
             a_prime, b_prime, static_cast<std::uint32_t>(job.schedules.a_rows.size()),
             static_cast<std::uint32_t>(job.schedules.b_cols.size()), k, p.noise_rank, k)
      .second;
}

const Job jobs[] = {
    // Sub-block-major, co-location on, one chunk per strip row, the A strip starting at chunk 2.
    {"sub-block-major", {8, 1024, 8, 32, 2, 0}, {{2, 3}, {0, 1, 2, 3}}},
    // 64 stripes, two chunks per row, rows far apart (authentication siblings between them).
    {"several chunks per row", {8, 2048, 4, 32, 2, 0}, {{1, 5}, {0, 1}}},
    // Matrices of one chunk each: tree roots on block 15.
    {"one-chunk matrices", {2, 512, 2, 16, 2, 0}, {{0, 1}, {0, 1}}},
    // 128 stripes: tile accumulation and reduction, fold rows inside the work.
    {"stripe-major", {4, 2048, 4, 16, 2, 0}, {{0, 1, 2, 3}, {2, 3}}},
    // Rank 8: no co-location, the groups stored on noised-packed rows.
    {"co-location off", {4, 256, 4, 8, 2, 0}, {{0, 1}, {2, 3}}},
    {"co-location off, stripe-major", {2, 1024, 2, 8, 2, 0}, {{0, 1}, {0, 1}}},
};

TEST(CompositeTrace, HonestTracesSatisfyTheAirAndCarryTheStatement) {
  for (const Job& job : jobs)
    for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
      // The hardened format differs only on parent rows; two shapes cover it.
      if (profile == ProverProfile::Hardened && &job != &jobs[1] && &job != &jobs[3]) continue;
      SCOPED_TRACE(std::string(job.name) + (profile == ProverProfile::Hardened ? " hardened" : " specified"));
      const Instance in = make_instance(job, profile, 7);
      const std::uint64_t height = height_for(in.witness);
      auto built = build_composite_trace(in.witness, height);
      ASSERT_TRUE(built) << built.error();
      const bool co_location = job.params.noise_rank % 16 == 0;
      EXPECT_EQ(built->fold_mode, job.params.k / job.params.noise_rank <= 64);

      // The statement is the work definition's.
      const auto job_key = in.witness.keys.job_key;
      const Digest8 hash_a = words_of(aipow::commit_matrix(std::span<const std::int8_t>(in.a), job_key));
      const Digest8 hash_b = words_of(aipow::commit_matrix(std::span<const std::int8_t>(in.b), job_key));
      const aipow::JackpotMessage jackpot = expected_jackpot(job, in);
      const CompositePublicInputs read = read_public_inputs_from_trace(built->trace);
      EXPECT_EQ(read.hash_a, hash_a);
      EXPECT_EQ(read.hash_b, hash_b);
      EXPECT_EQ(read.job_key, words_of(job_key));
      EXPECT_EQ(read.commitment_hash, words_of(in.witness.keys.commitment_hash));
      EXPECT_EQ(read.jackpot, jackpot);
      EXPECT_EQ(read.hash_jackpot, words_of(aipow::jackpot_hash(jackpot, in.witness.keys.commitment_hash)));
      EXPECT_EQ(built->hash_a, hash_a);
      EXPECT_EQ(built->jackpot, jackpot);

      // Where the canonical program exists, the trace's program columns are it.
      const ProgramMatrix program = extract_program_columns(built->trace);
      if (co_location) {
        const auto canonical = canonical_program(job.params, job.schedules, in.witness.keys, height, profile);
        ASSERT_TRUE(canonical) << canonical.error();
        EXPECT_TRUE(program.values() == canonical->values());
      }

      Trace trace = std::move(built->trace);
      fill_lookup_multiplicities(trace, profile);
      const CompositeFullAir air(std::make_shared<const ProgramMatrix>(program), built->fold_mode, profile);
      const auto pv = read.to_public_values();
      const auto failure = find_failing_constraint(air, trace, pv);
      EXPECT_FALSE(failure.has_value()) << describe(*failure);
      const auto imbalance = find_lookup_imbalance(air, trace, pv);
      EXPECT_FALSE(imbalance.has_value()) << *imbalance;
    }
}

// The checks above are not vacuous: one changed cell of an honest trace is caught.
TEST(CompositeTrace, OneChangedCellIsCaught) {
  const Job& job = jobs[0];
  const Instance in = make_instance(job, ProverProfile::Specified, 3);
  auto built = build_composite_trace(in.witness, height_for(in.witness));
  ASSERT_TRUE(built) << built.error();
  const CanonicalLayout layout = *schedule_layout(job.params, job.schedules, built->trace.height());
  // (row, column): a byte lane of the first block row of B, the noised word beside it, a stripe
  // accumulator inside the work, and a chaining value of a fold-free idle row's neighbour.
  const std::pair<std::uint64_t, std::size_t> cells[] = {
      {layout.a_open_end, col::u8_lanes + 5},
      {layout.a_open_end, col::noised_words + 3},
      {layout.work_start + 2, col::stripe_acc},
      {layout.fold_start, col::fold_word},
  };
  for (const auto& [row, column] : cells) {
    SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
    Trace trace = built->trace;
    trace.get(row, column) += field::Goldilocks::one();
    const CompositePublicInputs read = read_public_inputs_from_trace(trace);
    const ProgramMatrix program = extract_program_columns(trace);
    fill_lookup_multiplicities(trace, ProverProfile::Specified);
    const CompositeFullAir air(std::make_shared<const ProgramMatrix>(program), built->fold_mode,
                               ProverProfile::Specified);
    const auto pv = read.to_public_values();
    EXPECT_TRUE(find_failing_constraint(air, trace, pv).has_value() ||
                find_lookup_imbalance(air, trace, pv).has_value());
  }
}

TEST(CompositeTrace, StripRefusalsComeBackAsTexts) {
  const Job unaligned{"unaligned", {4, 768, 4, 16, 2, 0}, {{2, 3}, {0, 1}}};
  const Instance in = make_instance(unaligned, ProverProfile::Specified, 1);
  const auto built = build_composite_trace(in.witness, 8192);
  ASSERT_FALSE(built);
  EXPECT_EQ(error_message(built.error()),
            "A strip chunk base is not matrix-row aligned (chunk_base=1, byte_base=1024, k=768)");
  // Rank 8 with a 4 x 4 tile: 8 records per step outgrow the shape estimate's height; refused before
  // anything is written.
  const Job small_rank{"rank 8", {4, 2048, 4, 8, 2, 0}, {{0, 1, 2, 3}, {0, 1, 2, 3}}};
  const Instance r8 = make_instance(small_rank, ProverProfile::Specified, 1);
  ASSERT_GT(composite_rows_needed(r8.witness), 8192u);
  const auto refused = build_composite_trace(r8.witness, 8192);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_message(refused.error()),
            fmt::format("composite trace needs {} rows, height 8192", composite_rows_needed(r8.witness)));
  EXPECT_EQ(refused.error(),
            StatementError::of(StatementErrorKind::TraceTooShort, {composite_rows_needed(r8.witness), 8192}));
}

}  // namespace
}  // namespace gq::aipow_zk
