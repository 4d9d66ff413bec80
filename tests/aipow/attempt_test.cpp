// Attempt derivation and the statement checks, with and without the matrices, on a small job
// inside the production envelope (m 16, n 32, k 1024, rank 32, a 4 x 8 tile).
#include <gtest/gtest.h>

#include <functional>

#include "aipow/attempt.h"
#include "aipow/matrix_replay.h"
#include "aipow/merge_public_statement.h"
#include "aipow/statement_checks.h"
#include "aipow/targets.h"

namespace gq::aipow {
namespace {

using K = AiPowErrorKind;

// The matrices live here while the derivation and check calls get views of them, so a Job has to
// outlive the calls made with it.
struct Job {
  GliskHeader header;
  MiningConfig config;
  // The first three values run m, k, n. The k of 1024 has to equal the config's common_dim, which
  // one failure case breaks on purpose.
  MatmulParams params{16, 1024, 32, 32, 4, 1, 0};
  ReplayedMatrices matrices;
  QuorvantaAux aux;
};

// (2^241 - 1) * work factor 2^15 still fits 256 bits and is met by any realistic hash.
U256 easy_target() {
  U256 t;
  // Byte 0 is the least significant. Bytes 0 to 29 of 0xff give 2^240 - 1 and the 1 in byte 30
  // adds 2^240, making 2^241 - 1.
  t.fill(0xff);
  t[30] = 0x01;
  t[31] = 0;
  return t;
}

// Builds one consistent set of inputs: common_dim matches params.k, the patterns span 4 rows and 8
// columns, and the matrices have the lengths m*k and n*k. Tests that need a fault start from this
// and change a copy or pass a different argument.
Job make_job() {
  Job job;
  job.header.version = 1;
  job.header.bits = 0x1d7fffff;
  job.config.common_dim = 1024;
  job.config.rank = 32;
  job.config.row_pattern = *PeriodicPattern::from_indices(collect_index_range(0, 4));
  job.config.col_pattern = *PeriodicPattern::from_indices(collect_index_range(0, 8));
  // The dimensions go in as m, n, k here, unlike the m, k, n order of MatmulParams. Fixed seeds
  // keep the matrices the same on every run, so derived tickets can be compared across calls.
  job.matrices = *replay_matrices(16, 32, 1024, MatrixSeedValues{42, 43, 44});
  // The chain id must not be empty, or derivation stops with QuorvantaAuxChainIdEmpty.
  job.aux.chain_id = {'q'};
  job.aux.block_commitment.fill(0x42);
  return job;
}

// The default offsets select the second 4-row tile and the second 8-column tile, so an offset that
// was ignored would show up in the ticket's indices.
std::expected<MiningAttempt, AiPowError> derive(const Job& j, std::uint32_t row = 4, std::uint32_t col = 8,
                                                U256 target = easy_target()) {
  return derive_attempt(j.header, j.config, j.params, row, col, j.matrices.a(), j.matrices.b(), target, 64, j.aux);
}

// Checks each derived field against an independent route to the same value: decoding, re-encoding,
// recomputing the commitment or hashing again.
TEST(Attempt, DerivedAttemptIsSelfConsistent) {
  const Job job = make_job();
  auto attempt = derive(job);
  ASSERT_TRUE(attempt) << error_message(attempt.error());
  // Indices are the offset plus each pattern entry: 4 + {0, 1, 2, 3} for rows and 8 + {0, ..., 7}
  // for columns. The end of collect_index_range is exclusive.
  EXPECT_EQ(attempt->ticket.rows, (std::vector<std::uint32_t>{4, 5, 6, 7}));
  EXPECT_EQ(attempt->ticket.cols, collect_index_range(8, 16));
  EXPECT_EQ(attempt->proof_params.jackpot_hash, attempt->ticket.jackpot_hash);
  // The parameter bytes are decoded together with the header, which is passed in separately, and
  // must give back the same struct.
  EXPECT_EQ(*PublicProofParams::decode(job.header, attempt->params_bytes), attempt->proof_params);
  EXPECT_EQ(attempt->header_bytes, job.header.encode());
  EXPECT_EQ(attempt->aux_commitment, *job.aux.commitment());
  EXPECT_EQ(attempt->aux_commitment_copy, attempt->aux_commitment);
  // This target is worked out from the proof parameters, separately from the base target that the
  // caller passes to derive.
  EXPECT_EQ(attempt->glisk_target, *nbits_work_target(attempt->proof_params));
  // The hash depends on both the message and the context's commitment hash, so a ticket can only
  // be rechecked with the context it was derived under.
  EXPECT_EQ(attempt->ticket.jackpot_hash, jackpot_hash(attempt->ticket.jackpot_msg, attempt->context.commitment_hash));
  // Another tile, another hash; the same tile again, the same bytes.
  EXPECT_NE(derive(job, 0, 0)->ticket.jackpot_hash, attempt->ticket.jackpot_hash);
  // Derivation has to be deterministic, since the checks recompute the ticket and compare it with
  // the claimed one.
  EXPECT_EQ(derive(job)->ticket, attempt->ticket);

  auto winning = verify_winning_attempt(job.header, job.config, job.params, 4, 8, job.matrices.a(), job.matrices.b(),
                                        easy_target(), 64, job.aux);
  ASSERT_TRUE(winning);
  EXPECT_EQ(winning->work_ticket, winning->attempt.ticket);
  // The work factor is tile rows times tile columns times k: 4 * 8 * 1024 = 32768 = 2^15. The
  // product is 2^256 - 2^15, which just fits in 256 bits.
  EXPECT_EQ(winning->scaled_quorvanta_target, *u256_mul_u128_checked(easy_target(), 4 * 8 * 1024));
  EXPECT_EQ(winning->aux_block_commitment, job.aux.block_commitment);
}

TEST(Attempt, TicketRecomputationWithAndWithoutTheInputScan) {
  const Job job = make_job();
  const auto attempt = *derive(job);
  const auto recompute = [&](std::span<const std::int8_t> a, std::span<const std::int8_t> b) {
    return recompute_pattern_ticket(attempt.proof_params, a, b, attempt.context, 64);
  };
  EXPECT_EQ(*recompute(job.matrices.a(), job.matrices.b()), attempt.ticket);
  // Given inputs that are in range, skipping the scan must not change the ticket.
  EXPECT_EQ(*recompute_pattern_ticket_prechecked(attempt.proof_params, job.matrices.a(), job.matrices.b(),
                                                 attempt.context, 64),
            attempt.ticket);

  // The checked entry point still refuses inputs its callers have not vetted.
  std::vector<std::int8_t> b(job.matrices.b().begin(), job.matrices.b().end());
  // One past the upper bound of 64, so the case pins the edge of the range. The index and value
  // reappear in the expected message.
  b[5] = 65;
  // The spans only refer to their data, so the edited vector b has to stay alive until the loop
  // has finished.
  const struct {
    std::span<const std::int8_t> a, b;
    const char* message;
  } refused[] = {
      {job.matrices.a().first(100), job.matrices.b(), "A has wrong length: expected m*k = 16384, got 100"},
      {job.matrices.a(), job.matrices.b().first(100), "B has wrong length: expected n*k = 32768, got 100"},
      {job.matrices.a(), b, "input entry out of range [-64, 64]: matrix=B, index=5, value=65"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    auto r = recompute(c.a, c.b);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_message(r.error()), c.message);
  }
}

// Most cases combine two faults or withhold the matrices, so the error kind that comes back shows
// which check runs first. Reordering the checks in the derivation would change these results even
// if each check still worked.
TEST(Attempt, FailureOrder) {
  const Job job = make_job();
  QuorvantaAux bad_aux;  // empty chain id
  U256 huge;
  huge.fill(0xff);
  struct Case {
    const char* name;
    std::function<std::expected<void, AiPowError>()> run;
    K error;
  } cases[] = {
      {"offset off the grid before the aux record",
       [&] {
         // Row 3 is not the start of a 4-row tile. The aux record is bad as well, so getting the
         // offset error proves that the offset is tested earlier.
         auto r = derive_attempt(job.header, job.config, job.params, 3, 8, job.matrices.a(), job.matrices.b(),
                                 easy_target(), 64, bad_aux);
         // Drops the attempt and keeps only the error, so that cases with different result types
         // share one signature.
         return r ? std::expected<void, AiPowError>{} : std::unexpected(r.error());
       },
       K::InvalidPatternOffset},
      {"aux record", [&] {
         // With both matrices empty, a shape check placed ahead of the aux check would report a
         // different error.
         auto r = derive_attempt(job.header, job.config, job.params, 4, 8, {}, {}, easy_target(), 64, bad_aux);
         return r ? std::expected<void, AiPowError>{} : std::unexpected(r.error());
       }, K::QuorvantaAuxChainIdEmpty},
      {"common dim before any matrix byte",
       [&] {
         // Only this copy of the params changes. The config still says 1024, so the two disagree
         // about k.
         MatmulParams p = job.params;
         p.k = 2048;
         auto r = derive_attempt(job.header, job.config, p, 4, 8, {}, {}, easy_target(), 64, job.aux);
         return r ? std::expected<void, AiPowError>{} : std::unexpected(r.error());
       },
       K::CommonDimMismatch},
      {"B of the wrong length",
       [&] {
         auto r = derive_attempt(job.header, job.config, job.params, 4, 8, job.matrices.a(),
                                 job.matrices.b().first(100), easy_target(), 64, job.aux);
         return r ? std::expected<void, AiPowError>{} : std::unexpected(r.error());
       },
       K::InputBShape},
      {"scaled target overflows only in the winning check",
       [&] {
         // Derivation must accept this target. If it fails, the case returns success, which then
         // trips ASSERT_FALSE in the loop below. The winning check multiplies (2^256 - 1) by 2^15,
         // which needs 271 bits, and so reports Difficulty.
         if (!derive(job, 4, 8, huge)) return std::expected<void, AiPowError>{};
         auto r = verify_winning_attempt(job.header, job.config, job.params, 4, 8, job.matrices.a(), job.matrices.b(),
                                         huge, 64, job.aux);
         return r ? std::expected<void, AiPowError>{} : std::unexpected(r.error());
       },
       K::Difficulty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.error) << error_message(r.error());
  }
  std::vector<std::int8_t> a(job.matrices.a().begin(), job.matrices.a().end());
  // One below the lower bound, matching the 65 tried for B, so both ends of the range are covered.
  a[7] = -65;
  auto r = derive_attempt(job.header, job.config, job.params, 4, 8, a, job.matrices.b(), easy_target(), 64, job.aux);
  EXPECT_EQ(error_message(r.error()), "input entry out of range [-64, 64]: matrix=A, index=7, value=-65");
}

TEST(StatementChecks, WithTheMatrices) {
  const Job job = make_job();
  const auto attempt = *derive(job);
  const PublicProofParams& good = attempt.proof_params;
  const U256 q = easy_target();
  auto check = verify_public_proof(good, job.matrices.a(), job.matrices.b(), q, 64);
  ASSERT_TRUE(check) << error_message(check.error());
  EXPECT_EQ(check->ticket, attempt.ticket);
  EXPECT_EQ(check->context, attempt.context);

  // A small base target whose scaled value is exactly a given hash: 2^8 * 2^15 = 2^23.
  U256 small{};
  small[1] = 1;
  U256 exact{};
  // Byte 2 has weight 2^16, so 0x80 there is 2^7 * 2^16 = 2^23.
  exact[2] = 0x80;
  // When with_matrices is false the check gets empty spans, so an error other than InputAShape
  // must have been raised before the matrices were looked at. The target comparison is inclusive:
  // a hash of 2^23 gets past it and fails only on recomputation, while 2^23 + 1 is refused at
  // once.
  struct Case {
    const char* name;
    std::function<void(PublicProofParams&)> edit;
    U256 target;
    bool with_matrices;
    K error;
  } cases[] = {
      {"hash_a changed", [](auto& p) { p.hash_a[0] ^= 1; }, q, true, K::PublicCommitmentMismatch},
      {"jackpot changed but meeting the target", [](auto& p) { p.jackpot_hash[0] ^= 1; }, q, true,
       K::JackpotHashMismatch},
      {"jackpot equal to the scaled target passes the target test", [&](auto& p) { p.jackpot_hash = exact; }, small,
       true, K::JackpotHashMismatch},
      {"jackpot one above, refused before the matrices",
       [&](auto& p) { p.jackpot_hash = exact, p.jackpot_hash[0] = 1; }, small, false, K::QuorvantaTargetNotMet},
      {"mixture of experts", [](auto& p) { p.config.trailer[0] = 4, p.config.trailer[2] = 2; }, q, true,
       K::UnsupportedMoeConfig},
      {"A of the wrong length", [](auto&) {}, q, false, K::InputAShape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits its own copy, so one case's change can't leak into the next.
    PublicProofParams p = good;
    c.edit(p);
    auto r = c.with_matrices ? verify_public_proof(p, job.matrices.a(), job.matrices.b(), c.target, 64)
                             : verify_public_proof(p, {}, {}, c.target, 64);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.error) << error_message(r.error());
  }

  // Byte-level and merge-statement forms.
  EXPECT_TRUE(verify_public_proof_bytes(attempt.header_bytes, attempt.params_bytes, job.matrices.a(), job.matrices.b(),
                                        q, 64));
  // The statement carries the header, parameters and aux record as bytes, plus the commitment
  // expected for that aux record. All four come from the same attempt, so they agree.
  MergePublicStatement s;
  s.header_bytes = attempt.header_bytes;
  s.params_bytes = attempt.params_bytes;
  s.expected_aux_commitment = attempt.aux_commitment;
  s.aux_bytes = attempt.aux_bytes;
  const auto statement = *s.encode();
  const Bytes32 candidate = job.aux.block_commitment;
  auto merged = verify_merge_statement_bytes(candidate, statement, job.matrices.a(), job.matrices.b(), q, 64);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->aux_commitment, attempt.aux_commitment);
  Bytes32 other = candidate;
  // A single flipped bit gives a value that matches neither the block commitment nor the aux
  // commitment, and the next two checks use it in each role.
  other[0] ^= 1;
  EXPECT_EQ(verify_merge_statement_bytes(other, statement, {}, {}, q, 64).error().kind,
            K::QuorvantaAuxBlockCommitmentMismatch);
  // Here the candidate matches the aux record, and the altered value stands in the place of the
  // expected aux commitment, so the other comparison fails.
  EXPECT_EQ(verify_merge_statement(candidate, attempt.header_bytes, attempt.params_bytes, {}, {}, q, 64, job.aux, other)
                .error()
                .kind,
            K::QuorvantaAuxCommitmentMismatch);
  // The statement itself is valid and only the inclusion data is empty. With empty matrices too,
  // this error shows that inclusion is tested before the matrix work.
  EXPECT_EQ(verify_merge_statement_with_inclusion(candidate, statement, {}, {}, q, 64, AuxInclusion{}).error().kind,
            K::GliskAuxCoinbaseTxEmpty);
}

// Without matrices the context and tile indices can still be rebuilt from the public parameters,
// but the jackpot hash is the claimed one.
TEST(StatementChecks, MatrixFreeDenseStatementRebuildsTheContext) {
  const Job job = make_job();
  const auto attempt = *derive(job);
  auto check = verify_dense_public_statement(attempt.proof_params, easy_target(), 64);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->context, attempt.context);
  EXPECT_EQ(check->ticket.rows, attempt.ticket.rows);
  EXPECT_EQ(check->ticket.cols, attempt.ticket.cols);
  // The message stays at its default value, so it must not be hashed to confirm the jackpot hash
  // next to it.
  EXPECT_EQ(check->ticket.jackpot_msg, JackpotMessage{});
  EXPECT_EQ(check->ticket.jackpot_hash, attempt.ticket.jackpot_hash);
  U256 tiny{};
  // Scaled by 2^15 this gives a target of only 32768, which the attempt's hash doesn't meet.
  tiny[0] = 1;
  EXPECT_EQ(verify_dense_public_statement(attempt.proof_params, tiny, 64).error().kind, K::QuorvantaTargetNotMet);
}

// A mixture-of-experts statement: 16 tokens, 4 experts, each token routed to experts t % 4 and
// (t + 1) % 4, so every expert's slice holds 8 ascending tokens.
struct MoeJob {
  PublicProofParams params;
  MoePublicData moe;
  std::vector<std::uint32_t> routing;
};

// Fills in a statement whose parts depend on each other: the offsets and outer indices follow from
// the routing, and the root follows from the routing, header and config. Changing one part here
// means updating the rest.
MoeJob make_moe() {
  MoeJob j;
  PublicProofParams& p = j.params;
  p.config.common_dim = 1024;
  p.config.rank = 32;
  p.config.row_pattern = *PeriodicPattern::from_indices(collect_index_range(0, 4));
  p.config.col_pattern = *PeriodicPattern::from_indices(collect_index_range(0, 8));
  p.config.trailer[0] = 4;
  p.config.trailer[2] = 2;
  p.m = 16;
  p.n = 32;
  p.row_offset = 4;
  // The slices are stored back to back. Expert 0 gets 0, 3, 4, 7, 8, 11, 12, 15 and expert 1 gets
  // 0, 1, 4, 5, 8, 9, 12, 13.
  for (std::uint32_t e = 0; e < 4; ++e) {
    for (std::uint32_t t = 0; t < 16; ++t)
      if (t % 4 == e || (t + 1) % 4 == e) j.routing.push_back(t);
    // Pushed after each slice, so the entries are end positions with no leading zero: 8, 16, 24,
    // 32.
    j.moe.expert_offsets.push_back(static_cast<std::uint32_t>(j.routing.size()));
  }
  j.moe.expert_idx = 1;
  std::vector<std::uint8_t> bytes;
  // The root is taken over each token as four bytes, least significant first, so 13 becomes 0d 00
  // 00 00.
  for (const std::uint32_t v : j.routing)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  // The key covers the encoded config, so the trailer and patterns must be set before this point.
  const Bytes32 job_key = job_key_of(p.header.encode(), *p.config.encode());
  j.moe.routing_root = commit_matrix(std::span<const std::uint8_t>(bytes), job_key);
  // Expert 1's slice starts at 8 and the row offset is 4, so this reads routing[12] to
  // routing[15], the tokens 8, 9, 12, 13.
  for (std::uint32_t i = 0; i < 4; ++i) j.moe.outer_indices.push_back(j.routing[8 + 4 + i]);
  return j;
}

TEST(StatementChecks, MixtureOfExpertsStatement) {
  const MoeJob base = make_moe();
  auto ok = verify_moe_public_statement(base.params, base.moe, base.routing, easy_target(), 64);
  ASSERT_TRUE(ok) << error_message(ok.error());
  EXPECT_EQ(ok->columns, collect_index_range(32, 40));  // expert 1's block starts at column n
  EXPECT_EQ(ok->context.commitment_hash, ok->commitment_hash);

  // The edits don't rebuild the routing root. The cases that alter routing tokens therefore break
  // the root too, and their expected errors show that range and ordering are checked before the
  // root. Boundary values are used where possible: token 16 with m = 16, expert 4 of 4, row
  // position 8 in a slice of 8, and column 32 with n = 32.
  struct Case {
    const char* name;
    std::function<void(MoeJob&)> edit;
    K error;
  } cases[] = {
      {"dense config", [](MoeJob& j) { j.params.config.trailer = {}; }, K::MoePublicMissingConfig},
      {"top_k zero", [](MoeJob& j) { j.params.config.trailer[2] = 0; }, K::MoeTopKZero},
      {"top_k not below experts", [](MoeJob& j) { j.params.config.trailer[2] = 4; }, K::MoeTopKNotLessThanExperts},
      {"offset count", [](MoeJob& j) { j.moe.expert_offsets.pop_back(); }, K::MoeExpertCountMismatch},
      {"expert index", [](MoeJob& j) { j.moe.expert_idx = 4; }, K::MoeExpertIdxOutOfRange},
      {"routing length", [](MoeJob& j) { j.routing.pop_back(); }, K::MoeRoutingDataLenMismatch},
      {"token out of range", [](MoeJob& j) { j.routing[3] = 16; }, K::MoeRoutingTokenOutOfRange},
      {"offsets decreasing", [](MoeJob& j) { j.moe.expert_offsets[1] = 7; }, K::MoeOffsetsInconsistent},
      {"repeated token in a slice", [](MoeJob& j) { j.routing[1] = j.routing[0]; }, K::MoeRoutingNotStrictlyIncreasing},
      {"routing root", [](MoeJob& j) { j.moe.routing_root[0] ^= 1; }, K::MoeRoutingRootMismatch},
      {"outer length", [](MoeJob& j) { j.moe.outer_indices.pop_back(); }, K::MoeOuterIndicesLenMismatch},
      {"outer not sorted", [](MoeJob& j) { std::swap(j.moe.outer_indices[0], j.moe.outer_indices[1]); },
       K::MoeOuterIndicesNotSortedUnique},
      {"outer mismatch", [](MoeJob& j) { j.moe.outer_indices[0] = 0; },
       K::MoeOuterIndicesMismatch},
      {"row position past the slice", [](MoeJob& j) { j.params.row_offset = 8; }, K::MoeOuterIndexOutsideExpert},
      {"column outside the expert", [](MoeJob& j) { j.params.col_offset = 32; }, K::PatternOutOfMatrix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case because the edits change the job in place.
    MoeJob j = make_moe();
    c.edit(j);
    auto r = verify_moe_public_statement(j.params, j.moe, j.routing, easy_target(), 64);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.error) << error_message(r.error());
  }
  // Compares the whole error, including the values it carries, where the table above compares only
  // the kind.
  EXPECT_EQ(moe_expert_columns(base.params.config, 4, 8, 1, 4, 64).error(), AiPowError::of(K::MoeColumnOutsideExpert, 8, 8, 1));
}

}  // namespace
}  // namespace gq::aipow
