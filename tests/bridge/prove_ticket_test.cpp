// The bridge from a winning ticket to its L0 proof: the entry checks in their order, the statement
// checks before and after proving, one honest ticket proved and verified against its target, and
// the verifier's refusals of the same proof under another statement.
#include "bridge/prove_ticket.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "aipow/attempt.h"
#include "aipow/envelope.h"
#include "aipow/matrix_replay.h"
#include "aipow/targets.h"
#include "aipow_zk/canonical_program.h"
#include "bridge/l0_proof_shape.h"
#include "proved_merge_job.h"
#include "recursion_driver/l1_proof_shape.h"
#include "recursion_driver/proof_template.h"
#include "bridge/recursive_run.h"
#include "bridge/ticket_checks.h"
#include "recursion_driver/statement_digest.h"

namespace gq::bridge {

using bridge_error::PowVerifyError;
using bridge_error::ZkProveErrorKind;
namespace {

using platform::ProverProfile;

// One honest ticket of a job inside the production envelope (m 16, n 32, k 1024, rank 32, a 4 x 8
// tile at (4, 8)), proved once for the whole process (proved_merge_job.h).
class ProveTicket : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    job_ = proved_merge_job().job.get();
    run_ = merge_job_l0();
    ASSERT_NE(run_, nullptr);
  }
  static WorkPart work(const aipow::WinningTicket& t) {
    return WorkPart{t.work_ticket, t.work_context, t.scaled_quorvanta_target};
  }
  static inline const gq::test::MergeJob* job_ = nullptr;
  static inline const L0Run* run_ = nullptr;
};

TEST_F(ProveTicket, HonestTicketIsProvedAndVerified) {
  const L0Run& run = *run_;
  const aipow::WinningTicket& t = job_->ticket;
  EXPECT_EQ(run.h_a_chunk, t.work_context.hash_a);
  EXPECT_EQ(run.h_b_chunk, t.work_context.hash_b);
  EXPECT_EQ(run.program_inputs.schedules.a_rows, t.work_ticket.rows);
  EXPECT_EQ(run.program_inputs.schedules.b_cols, t.work_ticket.cols);
  EXPECT_EQ(run.l0.trace_height, 8192u);
  EXPECT_TRUE(run.l0.fold_mode);
  EXPECT_EQ(run.l0.composite.program.height(), 8192u);
  EXPECT_EQ(run.l0.public_inputs.jackpot, t.work_ticket.jackpot_msg);
  // The tile is 4 x 8, so the 8-index column pattern is not a tile-sized strip: no tile position.
  EXPECT_EQ(run.program_inputs.tile, TilePosition{});
  // The proof is of the canonical program.
  const auto program = aipow_zk::canonical_program(run.zk_params, run.program_inputs.schedules,
                                                   run.program_inputs.keys, 8192, ProverProfile::Specified);
  ASSERT_TRUE(program.has_value());
  EXPECT_TRUE(program->values() == run.l0.composite.program.values());
}

TEST_F(ProveTicket, VerifierRefusesTheProofUnderAnotherStatement) {
  const L0Run& run = *run_;
  const aipow::U256 target = job_->ticket.scaled_quorvanta_target;
  ASSERT_TRUE(verify_composite_against_target(job_->params, target, run.program_inputs, run.l0,
                                              ProverProfile::Specified));

  // A target the jackpot hash does not meet; the hash itself passes as a target (equality passes).
  aipow::U256 zero{};
  auto low = verify_composite_against_target(job_->params, zero, run.program_inputs, run.l0,
                                             ProverProfile::Specified);
  ASSERT_FALSE(low);
  EXPECT_EQ(error_message(low.error()), "pow verify: HASH_JACKPOT does not clear the difficulty target");
  EXPECT_TRUE(verify_composite_against_target(job_->params, job_->ticket.work_ticket.jackpot_hash,
                                              run.program_inputs, run.l0, ProverProfile::Specified));

  const auto stark_failure = [&](const ProgramInputs& inputs, const L0Proof& proof, ProverProfile profile) {
    auto r = verify_composite_against_target(job_->params, target, inputs, proof, profile);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ZkProveErrorKind::Pow);
    EXPECT_EQ(r.error().pow.kind, PowVerifyError::Kind::Stark);
    EXPECT_TRUE(error_message(r.error()).starts_with(
        "pow verify: stark verification failed: stark verification failed: "))
        << error_message(r.error());
  };
  // The hardened program differs on the parent rows of the openings.
  stark_failure(run.program_inputs, run.l0, ProverProfile::Hardened);
  // Another B noise key changes the program's packed noise.
  ProgramInputs other = run.program_inputs;
  other.keys.b_noise_key[0] ^= 1;
  stark_failure(other, run.l0, ProverProfile::Specified);
  // A public jackpot word that is not the proved one.
  L0Proof changed{run.l0.composite, run.l0.public_inputs, run.l0.trace_height, run.l0.fold_mode};
  changed.public_inputs.jackpot[3] ^= 1;
  stark_failure(run.program_inputs, changed, ProverProfile::Specified);

  // A program the verifier cannot rebuild.
  ProgramInputs odd = run.program_inputs;
  odd.schedules.a_rows.pop_back();
  auto bad = verify_composite_against_target(job_->params, target, odd, run.l0, ProverProfile::Specified);
  ASSERT_FALSE(bad);
  EXPECT_EQ(
      error_message(bad.error()),
      "ai-pow-zk canonical_program rejected params: schedule_layout requires h_tile divisible by TILE_H");
}

TEST_F(ProveTicket, ProofStatementIsComparedWithTheTicket) {
  const aipow::WinningTicket& t = job_->ticket;
  EXPECT_TRUE(check_proof_against_ticket(run_->l0.public_inputs, work(t)));
  struct Case {
    const char* value;
    std::function<void(aipow::WinningTicket&)> change;
  } cases[] = {
      {"HASH_A", [](aipow::WinningTicket& w) { w.work_context.hash_a[0] ^= 1; }},
      {"HASH_B", [](aipow::WinningTicket& w) { w.work_context.hash_b[31] ^= 1; }},
      {"JOB_KEY", [](aipow::WinningTicket& w) { w.work_context.job_key[5] ^= 1; }},
      {"COMMITMENT_HASH", [](aipow::WinningTicket& w) { w.work_context.commitment_hash[7] ^= 1; }},
      {"JACKPOT_MSG", [](aipow::WinningTicket& w) { w.work_ticket.jackpot_msg[15] ^= 1; }},
      {"HASH_JACKPOT", [](aipow::WinningTicket& w) { w.work_ticket.jackpot_hash[0] ^= 1; }},
  };
  for (const auto& c : cases) {
    aipow::WinningTicket changed = t;
    c.change(changed);
    auto r = check_proof_against_ticket(run_->l0.public_inputs, work(changed));
    ASSERT_FALSE(r) << c.value;
    EXPECT_EQ(error_message(r.error()), std::string("ZK public input mismatch: ") + c.value);
  }
}

TEST_F(ProveTicket, EntryChecksRefuseABadTicketBeforeProving) {
  struct Case {
    const char* name;
    std::function<void(aipow::WinningTicket&, aipow::MatmulParams&)> change;
    std::string message;
  } cases[] = {
      {"difficulty bits, before the parameter check",
       [](auto&, auto& p) {
         p.difficulty_bits = 1;
         p.noise_rank = 3;
       },
       "Glisk merge ticket shape is outside the current recursive parameter envelope"},
      {"two spot checks", [](auto&, auto& p) { p.spot_checks = 2; },
       "Glisk merge ticket shape is outside the current recursive parameter envelope"},
      {"noise rank", [](auto&, auto& p) { p.noise_rank = 3; },
       "ai-pow-zk canonical_program rejected params: noise_rank must be a power of two in 2..=k and divide "
       "k"},
      {"aux commitment and record both, the commitment first",
       [](auto& t, auto&) {
         t.attempt.aux_commitment[0] ^= 1;
         t.aux_value += 1;
       },
       "ZK public input mismatch: ticket.aux-commitment"},
      {"the second aux commitment alone", [](auto& t, auto&) { t.attempt.aux_commitment_copy[31] ^= 1; },
       "ZK public input mismatch: ticket.aux-commitment"},
      {"aux copy", [](auto& t, auto&) { t.aux_extra.push_back(1); }, "ZK public input mismatch: ticket.aux"},
      // The record alone: both stored commitments still agree, although neither is its commitment.
      {"aux record alone", [](auto& t, auto&) { t.attempt.aux.aux_value += 1; },
       "ZK public input mismatch: ticket.aux"},
      {"work context", [](auto& t, auto&) { t.work_context.b_noise_key[2] ^= 1; },
       "ZK public input mismatch: ticket.commitments"},
      {"work ticket", [](auto& t, auto&) { t.work_ticket.cols.back() += 1; },
       "ZK public input mismatch: ticket.work"},
      {"Glisk target", [](auto& t, auto&) { t.glisk_target[3] ^= 1; },
       "ZK public input mismatch: ticket.glisk-target"},
      {"Quorvanta target", [](auto& t, auto&) { t.quorvanta_target[3] ^= 1; },
       "ZK public input mismatch: ticket.quorvanta-target"},
      {"jackpot hash above the scaled target", [](auto& t, auto&) { t.scaled_quorvanta_target.fill(0); },
       "Glisk merge statement: Glisk jackpot hash does not satisfy Quorvanta target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    aipow::WinningTicket t = job_->ticket;
    aipow::MatmulParams p = job_->params;
    c.change(t, p);
    auto r = check_ticket_and_prove(t, p, job_->matrices.a(), job_->matrices.b(), ProverProfile::Specified);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_message(r.error()), c.message);
  }
}

TEST_F(ProveTicket, StatementChecksRefuseAMismatchedJob) {
  const aipow::WinningTicket& t = job_->ticket;
  const auto prove = [&](const aipow::WinningTicket& ticket, const aipow::PublicProofParams& context,
                         const aipow::MatmulParams& p) {
    return prove_ticket_l0(work(ticket), context, p, job_->matrices.a(), job_->matrices.b(),
                           ProverProfile::Specified);
  };
  {
    aipow::MatmulParams p = job_->params;
    p.m = 8;
    auto r = prove(t, t.attempt.proof_params, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ZkProveErrorKind::ParamsMismatch);
    EXPECT_EQ(r.error().context.m, 16u);
    EXPECT_EQ(r.error().supplied.m, 8u);
  }
  struct Case {
    const char* name;
    std::function<void(aipow::WinningTicket&)> change;
    std::string message;
  } cases[] = {
      {"duplicate rows", [](auto& w) { w.work_ticket.rows[1] = w.work_ticket.rows[0]; },
       "ai-pow-zk canonical_program rejected params: A strip schedule must be strictly increasing with no "
       "duplicates"},
      {"column past n", [](auto& w) { w.work_ticket.cols.back() = 32; },
       "ai-pow-zk canonical_program rejected params: B strip schedule index 32 out of committed dimension "
       "32"},
      {"odd strip", [](auto& w) { w.work_ticket.rows.pop_back(); },
       "Glisk merge ticket shape is outside the current recursive parameter envelope"},
      // The trace is built, but the statement it carries is not the ticket's.
      {"hash_a", [](auto& w) { w.work_context.hash_a[9] ^= 1; },
       "SNARK PI != BlockContext: HASH_A != h_a_chunk"},
      {"hash_b", [](auto& w) { w.work_context.hash_b[9] ^= 1; },
       "SNARK PI != BlockContext: HASH_B != h_b_chunk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    aipow::WinningTicket changed = t;
    c.change(changed);
    auto r = prove(changed, t.attempt.proof_params, job_->params);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_message(r.error()), c.message);
  }
}

// The proved ticket recursed to its certificate: the run keeps the statement, the certificate and
// what a verifier holds; a verifier that knows only the job rebuilds the program, commits to it
// and accepts the certificate, and refuses it for another B noise key.
TEST_F(ProveTicket, RecursionTurnsTheProofIntoACertificate) {
  const RecursiveRun* recursive = merge_job_recursion();
  ASSERT_NE(recursive, nullptr);
  const RecursiveRun& r = *recursive;
  EXPECT_EQ(r.zk_params, run_->zk_params);
  EXPECT_EQ(r.trace_height, 8192u);
  EXPECT_EQ(r.found_idx, run_->program_inputs.tile.found_idx);
  EXPECT_EQ(r.schedules.a_rows, run_->program_inputs.schedules.a_rows);
  EXPECT_EQ(r.schedules.b_cols, run_->program_inputs.schedules.b_cols);
  EXPECT_EQ(r.h_a_chunk, run_->h_a_chunk);
  EXPECT_EQ(r.h_b_chunk, run_->h_b_chunk);
  EXPECT_EQ(r.public_inputs, run_->l0.public_inputs);
  EXPECT_EQ(r.verifier_key_digest, r.certificate.verifier_key_digest);
  EXPECT_EQ(r.verifier_context.verifier_key_digest, r.verifier_key_digest);
  EXPECT_EQ(r.verifier_context.profile, ProverProfile::Specified);
  EXPECT_EQ(r.context.final_metadata, r.verifier_context.metadata);
  EXPECT_EQ(r.context.public_inputs, r.public_inputs);
  EXPECT_EQ(r.context.zk_params, r.zk_params);
  EXPECT_TRUE(r.context.program.values() == run_->l0.composite.program.values());
  for (const auto& limb : r.context.verifier_key_digest) EXPECT_LT(limb.word(), field::Goldilocks::order);

  const std::vector<std::uint8_t> bytes = proof_codec::encode_compact_certificate(r.certificate);
  EXPECT_LE(bytes.size(), proof_codec::max_compact_certificate_bytes);
  const auto commitment_for = [&](const aipow_zk::ProgramKeys& keys) {
    const auto program =
        aipow_zk::canonical_program(r.zk_params, r.schedules, keys, r.trace_height, ProverProfile::Specified);
    EXPECT_TRUE(program.has_value());
    return recursion_driver::l0_program_commitment(aipow_zk::composite_fri_choice(r.trace_height), *program,
                                                 ProverProfile::Specified);
  };
  const auto verify = [&](std::span<const field::Goldilocks> commitment) {
    auto decoded = proof_codec::decode_compact_certificate(bytes);
    EXPECT_TRUE(decoded.has_value());
    return recursion_driver::verify_compact_batch_certificate(r.verifier_context, std::move(*decoded),
                                                              r.public_inputs, commitment);
  };
  EXPECT_TRUE(verify(commitment_for(run_->program_inputs.keys)).has_value());
  aipow_zk::ProgramKeys other = run_->program_inputs.keys;
  other.b_noise_key[0] ^= 1;  // the packed noise of the program
  EXPECT_FALSE(verify(commitment_for(other)).has_value());
}

// The recursion's set-up built from the shape of the proof before the proof exists: its template
// has exactly the shape of the real proof, and the certificate is the same byte for byte whether
// the recursion uses it or builds everything after L0. A set-up whose program or shape differs
// from the proof's is not used, one whose L2 preparation was built for another L1 proof is
// refused by the driver and built again: the certificate is still the same.
TEST_F(ProveTicket, TheSetUpBuiltBeforeTheProofGivesTheSameCertificate) {
  const aipow_zk::CompositeProof& composite = run_->l0.composite;
  const auto prepare = [&] {
    auto setup = prepare_recursion(run_->zk_params, run_->l0.trace_height,
                                   aipow_zk::ProgramMatrix(composite.program), ProverProfile::Specified);
    EXPECT_TRUE(setup.has_value());
    return setup;
  };
  auto built = prepare();
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->proof_shape, recursion_driver::proof_shape(composite.proof));
  EXPECT_NE(recursion_driver::proof_shape(composite.proof), composite.proof);
  // An L2 preparation for an L1 proof of another shape: one ALU operation more.
  auto l1_shape = recursion_driver::l1_proof_template(built->l1_circuit.circuit, *built->prep.l1);
  ASSERT_TRUE(l1_shape.has_value());
  l1_shape->metadata.primitive_rows[2] += 1;
  auto other_l2 = recursion_driver::build_compact_l2_prep(*l1_shape, ProverProfile::Specified);
  ASSERT_TRUE(other_l2.has_value());
  const auto other_l2_prep = std::make_shared<const recursion_driver::L2Prep>(std::move(*other_l2));

  const auto certificate = [&](RecursionSetUp* setup) {
    auto r = prove_recursive_run(*run_, ProverProfile::Specified, setup);
    EXPECT_TRUE(r.has_value()) << error_message(r.error());
    return r ? proof_codec::encode_compact_certificate(r->certificate) : std::vector<std::uint8_t>{};
  };
  // The recursion without a set-up, whose certificate RecursionTurnsTheProofIntoACertificate checks.
  const RecursiveRun* without_setup = merge_job_recursion();
  ASSERT_NE(without_setup, nullptr);
  const std::vector<std::uint8_t> after_l0 =
      proof_codec::encode_compact_certificate(without_setup->certificate);
  ASSERT_FALSE(after_l0.empty());
  struct Case {
    const char* name;
    std::function<void(RecursionSetUp&)> edit;
    bool fits;
  } const cases[] = {
      {"as built", [](RecursionSetUp&) {}, true},
      {"one query fewer", [](RecursionSetUp& s) { s.proof_shape.opening_proof.query_proofs.pop_back(); }, false},
      {"a longer Merkle path",
       [](RecursionSetUp& s) { s.proof_shape.opening_proof.query_proofs[3].input_proof[1].opening_proof.emplace_back(); },
       false},
      {"another program", [](RecursionSetUp& s) { s.program.values()[5] += field::Goldilocks::one(); }, false},
      // The driver reports the mismatch after L1 and the recursion runs again without the set-up.
      {"an L2 preparation of another L1 proof", [&](RecursionSetUp& s) { s.prep.l2 = other_l2_prep; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto setup = prepare();
    ASSERT_TRUE(setup.has_value());
    c.edit(*setup);
    EXPECT_EQ(setup_fits(*setup, composite), c.fits);
    // Once used and once refused is enough to show the bytes do not depend on it.
    if (c.fits || &c == &cases[1]) {
      EXPECT_EQ(certificate(&*setup), after_l0);
    }
  }
}

// A job whose trace no consensus verifier accepts is refused before the matrices are read or
// anything is allocated: here 16 x 65536 x 32 with noise rank 2, whose trace needs 2^20 rows.
TEST(TraceHeightCap, JobsTallerThanTheConsensusCapAreRefusedBeforeProving) {
  const aipow::MatmulParams params{16, 65536, 32, 2, 4, 1, 0};
  aipow::PatternTicket ticket;
  ticket.rows = aipow::collect_index_range(0, 4);
  ticket.cols = aipow::collect_index_range(0, 16);
  const aipow::StripSchedules schedules{ticket.rows, ticket.cols};
  const auto shape = aipow::estimate_composite_shape(params, schedules);
  ASSERT_TRUE(shape.has_value());
  const auto height = aipow::trace_height_for(shape->total());
  ASSERT_TRUE(height.has_value());
  EXPECT_EQ(*height, std::uint64_t{1} << 20);
  EXPECT_GT(*height, aipow::consensus_max_trace_height);

  const aipow::WorkContext keys;
  const aipow::U256 target{};
  aipow::PublicProofParams context;
  context.m = params.m;
  context.n = params.n;
  context.config.common_dim = params.k;
  context.config.rank = params.noise_rank;
  for (const bool recursive : {false, true}) {
    const WorkPart work{ticket, keys, target};
    const auto error = recursive ? prove_ticket(work, context, params, {}, {}, ProverProfile::Specified).error()
                                 : prove_ticket_l0(work, context, params, {}, {}, ProverProfile::Specified).error();
    EXPECT_EQ(error_message(error), "ai-pow-zk canonical_program rejected params: ai-pow trace height above consensus cap");
  }
}

TEST(TilePosition, OnlyTileSizedAlignedPatternsHaveOne) {
  aipow::PublicProofParams c;
  c.config.row_pattern = *aipow::PeriodicPattern::from_indices(aipow::collect_index_range(0, 8));
  c.config.col_pattern = *aipow::PeriodicPattern::from_indices(aipow::collect_index_range(0, 8));
  c.n = 32;
  c.row_offset = 16;
  c.col_offset = 8;
  EXPECT_EQ(tile_position(c, 8), (TilePosition{2, 1, 9}));
  c.row_offset = 12;  // not a multiple of the tile
  EXPECT_EQ(tile_position(c, 8), TilePosition{});
  c.row_offset = 16;
  EXPECT_EQ(tile_position(c, 4), TilePosition{});  // patterns larger than the tile
  c.n = 4;
  EXPECT_EQ(tile_position(c, 8), TilePosition{});  // a tile wider than the matrix
}

}  // namespace
}  // namespace gq::bridge
