// Packaging the certificate: an honest ticket and run of the small job become the command noun
// whose artifact verifies; every value of the ticket or the run that disagrees is refused with
// its label, in the order of the checks; the self-check refuses what the builder never writes.

#include "bridge/certificate_package.h"

#include <gtest/gtest.h>

#include <functional>

#include "aipow_zk/chips/blake3_compression.h"
#include "certificate/artifact.h"
#include "certificate/certificate_proof.h"
#include "noun/atom.h"
#include "noun/noun_equal.h"
#include "support/merge_job.h"

namespace gq::bridge {
namespace {

using E = certificate::CertificateError;
using K = aipow::AiPowErrorKind;
using aipow_zk::chips::blake3_cv_from_bytes;

const noun::NounSpace space;

// A run of the job's ticket as the recursion would return it, with a placeholder certificate
// (packaging never verifies the proof) and sums that are not 0.
RecursiveRun honest_run(const test::MergeJob& job) {
  // The run copies its values from the job's own ticket, so an unedited run agrees with it
  // everywhere and a test that changes one field can expect the error for that field alone.
  const aipow::WinningTicket& t = job.ticket;
  RecursiveRun run;
  run.zk_params = aipow::to_zk_params(job.params);
  run.found_idx = 0;  // a 4 x 8 tile has no tile index
  run.trace_height = 8192;
  run.schedules = {t.work_ticket.rows, t.work_ticket.cols};
  // The two chunk hashes appear twice in a run: as raw bytes here and as chaining-value words in
  // the public inputs below. The two forms are checked separately, under
  // "recursive-run.commitments" and "public-inputs.hash-a", so a change to one must be mirrored in
  // the other to keep the run honest.
  run.h_a_chunk = t.work_context.hash_a;
  run.h_b_chunk = t.work_context.hash_b;
  run.public_inputs.jackpot = t.work_ticket.jackpot_msg;
  run.public_inputs.hash_a = blake3_cv_from_bytes(t.work_context.hash_a);
  run.public_inputs.hash_b = blake3_cv_from_bytes(t.work_context.hash_b);
  run.public_inputs.job_key = blake3_cv_from_bytes(t.work_context.job_key);
  run.public_inputs.commitment_hash = blake3_cv_from_bytes(t.work_context.commitment_hash);
  run.public_inputs.hash_jackpot = blake3_cv_from_bytes(t.work_ticket.jackpot_hash);
  // Four distinct values, one of them negative, so a sum that is dropped, reordered or stripped of
  // its sign shows up when the decoded certificate is compared with the run.
  run.public_inputs.cumsum = {3, -1, 0, 12};
  run.certificate.verifier_key_digest[0] = field::Goldilocks(11);
  return run;
}

class CertificatePackage : public testing::Test {
 protected:
  // The job is built once for the suite and shared. release() passes ownership to job_, which
  // TearDownTestSuite deletes, so tests must edit copies of the ticket and inclusion and never the
  // job itself.
  static void SetUpTestSuite() {
    job_ = test::make_merge_job().release();
    ASSERT_EQ(job_->ticket.work_ticket.rows.size(), 4u);
  }
  static void TearDownTestSuite() { delete job_; }
  // The ticket, run, inclusion and matrix a are parameters because the refusal cases replace them;
  // matrix b and the 64 stay fixed.
  static std::expected<noun::NounSlab, E> package(const aipow::WinningTicket& ticket, const RecursiveRun& run,
                                                  const aipow::AuxInclusion& inclusion,
                                                  std::span<const std::int8_t> a) {
    return package_certificate(ticket, inclusion, a, job_->matrices.b(), 64, run);
  }
  static inline test::MergeJob* job_ = nullptr;
};

TEST_F(CertificatePackage, HonestRunsBecomeTheCommandNoun) {
  const RecursiveRun run = honest_run(*job_);
  const auto command = package(job_->ticket, run, job_->inclusion, job_->matrices.a());
  ASSERT_TRUE(command.has_value()) << debug_string(command.error());
  const noun::Noun root = command->root();
  ASSERT_TRUE(root.is_cell());
  // Text atoms are little-endian: the lowest byte, 0x63, is 'c' and the highest, 0x64, is 'd'.
  EXPECT_EQ(noun::cell_head(root, space), noun::Noun(0x646e616d6d6f63));  // "command"
  const noun::Noun tail = noun::cell_tail(root, space);
  EXPECT_EQ(noun::cell_head(tail, space), noun::Noun(0x776f70));  // "pow"
  const noun::Noun artifact = noun::cell_tail(tail, space);

  // The wrapped artifact is the one build_certificate writes, and it verifies against the block.
  const auto built = build_certificate(job_->ticket, job_->inclusion, job_->matrices.a(), job_->matrices.b(), 64, run);
  ASSERT_TRUE(built.has_value());
  // The two artifacts live in different slabs, so they are compared by structure and not by
  // identity.
  EXPECT_TRUE(noun::noun_equal(artifact, built->root(), space));
  const certificate::TrustedBlockState trusted{job_->aux.block_commitment, job_->matrices.a(),
                                               job_->matrices.b(), job_->quorvanta_target, 64};
  // This passes with a placeholder certificate because the dense check covers the statement and
  // does not read the proof.
  const auto verified = certificate::verify_dense_artifact(built->jam(), noun::CueLimits{}, trusted);
  ASSERT_TRUE(verified.has_value()) << debug_string(verified.error());
  // The run's sums are what the certificate carries.
  const auto decoded = certificate::decode_artifact_noun(artifact, space, noun::CueLimits{});
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->fields.public_inputs.cumsum, run.public_inputs.cumsum);
}

// Each case makes its edits on fresh copies and expects one exact error. The header case also pins
// the order: it breaks the run's height too, yet the ticket's label must be reported, so the
// ticket's statement is checked before the run's height.
TEST_F(CertificatePackage, EveryDisagreementIsRefusedInOrder) {
  using TicketEdit = std::function<void(aipow::WinningTicket&)>;
  using RunEdit = std::function<void(RecursiveRun&)>;
  const auto mismatch = [](std::string_view label) { return E{E::GliskMergePublicInputMismatch{label}}; };
  const auto statement = [](K kind) { return E{E::GliskMergeStatement{aipow::AiPowError::of(kind)}}; };
  std::vector<std::int8_t> other_a(job_->matrices.a().begin(), job_->matrices.a().end());
  // The entry becomes 3, or 4 if it was 3 already, so the matrix differs whatever the job holds.
  other_a[0] = static_cast<std::int8_t>(other_a[0] == 3 ? 4 : 3);
  // Flips the same bit as the case on undecodable aux bytes, so that case can take its expected
  // error from decode() itself.
  std::vector<std::uint8_t> bad_aux = job_->ticket.attempt.aux_bytes;
  bad_aux[0] ^= 1;
  aipow::AuxInclusion other_coinbase = job_->inclusion;
  // One changed byte in the coinbase transaction is enough to break its link to the Merkle root in
  // the header.
  other_coinbase.coinbase_tx.back() ^= 1;
  struct Case {
    const char* name;
    // An empty function means that the ticket, or the run, stays honest.
    TicketEdit ticket;
    RunEdit run;
    E error;
    // The matrix and the inclusion are not part of the ticket or the run, so flags select their
    // altered versions; rows that omit the flags use the job's own.
    bool other_matrix = false;
    bool other_inclusion = false;
  } const cases[] = {
      {"a target the jackpot does not meet", [](auto& t) { t.quorvanta_target = {}; }, {},
       statement(K::QuorvantaTargetNotMet)},
      {"aux bytes that do not decode", [](auto& t) { t.attempt.aux_bytes[0] ^= 1; }, {},
       E{E::GliskMergeStatement{aipow::QuorvantaAux::decode(bad_aux).error()}}},
      {"a header byte and the run's height", [](auto& t) { t.attempt.header_bytes[70] ^= 1; },
       [](auto& r) { r.trace_height = 16384; }, mismatch("ticket.statement.block-header")},
      {"a public-data byte", [](auto& t) { t.attempt.params_bytes[150] ^= 1; }, {},
       mismatch("ticket.statement.public-data")},
      {"the aux copy", [](auto& t) { t.aux_value += 1; }, {}, mismatch("ticket.statement.aux")},
      {"another aux commitment", [](auto& t) { t.attempt.aux_commitment[0] ^= 1; }, {},
       statement(K::QuorvantaAuxCommitmentMismatch)},
      {"another matrix", {}, {}, E{E::GliskMergeStatement{aipow::AiPowError::of(K::PublicCommitmentMismatch)}}, true},
      {"the work keys", [](auto& t) { t.work_context.b_noise_key[3] ^= 1; }, {}, mismatch("ticket.commitments")},
      {"the work", [](auto& t) { t.work_ticket.jackpot_msg[2] ^= 1; }, {}, mismatch("ticket.work")},
      {"the Glisk target", [](auto& t) { t.glisk_target[0] ^= 1; }, {}, mismatch("ticket.glisk-target")},
      {"the run's hash-a", {}, [](auto& r) { r.public_inputs.hash_a[0] ^= 1; }, mismatch("public-inputs.hash-a")},
      {"the run's jackpot words", {}, [](auto& r) { r.public_inputs.jackpot[0] ^= 1; },
       mismatch("public-inputs.jackpot")},
      {"a coinbase without the header's root", {}, {}, statement(K::GliskAuxMerkleRootMismatch), false, true},
      {"the run's tile", {}, [](auto& r) { r.zk_params.tile = 8; }, mismatch("recursive-run.zk-params")},
      {"found index 1", {}, [](auto& r) { r.found_idx = 1; }, mismatch("recursive-run.found-idx")},
      {"a strip row short", {}, [](auto& r) { r.schedules.a_rows.pop_back(); }, mismatch("recursive-run.strip-schedule")},
      {"a height twice as large", {}, [](auto& r) { r.trace_height = 16384; }, mismatch("recursive-run.trace-height")},
      {"h-b-chunk", {}, [](auto& r) { r.h_b_chunk[31] ^= 1; }, mismatch("recursive-run.commitments")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aipow::WinningTicket ticket = job_->ticket;
    RecursiveRun run = honest_run(*job_);
    // Calling an empty std::function throws, so both edits are tested first.
    if (c.ticket) c.ticket(ticket);
    if (c.run) c.run(run);
    const auto r = package(ticket, run, c.other_inclusion ? other_coinbase : job_->inclusion,
                           c.other_matrix ? std::span<const std::int8_t>(other_a) : job_->matrices.a());
    // error() may only be read when no value is held, so an accepted case ends the test here, with
    // the trace naming it.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error) << debug_string(r.error());
  }
}

TEST_F(CertificatePackage, OversizedCertificatesFailLast) {
  RecursiveRun run = honest_run(*job_);
  // A path dictionary of 4,700 digests: an encoding above 149,999 bytes.
  proof_codec::PathDictionaryEntry entry;
  // At 32 bytes each, 4,700 digests take 150,400 bytes, just over the limit before any other part
  // of the encoding is counted.
  entry.nodes.push_back({0, std::vector<hash::Blake3Digest>(4'700)});
  run.certificate.path_dictionary_0.push_back(entry);
  // Confirms the premise: if the encoding became denser, the test would stop here instead of
  // failing on a missing limit error.
  ASSERT_GT(proof_codec::encode_compact_certificate(run.certificate).size(), 149'999u);
  EXPECT_EQ(package(job_->ticket, run, job_->inclusion, job_->matrices.a()).error(),
            E{E::LimitExceeded{"compact recursive certificate bytes"}});
  // Any check before it wins.
  run.h_a_chunk[0] ^= 1;
  // The certificate is still oversized, so this shows that the commitments check, the last label
  // in the table of cases above, comes before the size limit.
  EXPECT_EQ(package(job_->ticket, run, job_->inclusion, job_->matrices.a()).error(),
            E{E::GliskMergePublicInputMismatch{"recursive-run.commitments"}});
}

TEST_F(CertificatePackage, TheSelfCheckRefusesWhatTheBuilderNeverWrites) {
  const auto built =
      build_certificate(job_->ticket, job_->inclusion, job_->matrices.a(), job_->matrices.b(), 64, honest_run(*job_));
  ASSERT_TRUE(built.has_value());
  // The untouched artifact passes, so the refusal below can only come from the changed height.
  ASSERT_TRUE(wrap_pow_command(*built).has_value());
  // The same artifact with a trace height of two words.
  noun::NounSlab odd;
  // The artifact is copied into the new slab first, so the rebuilt tuple refers to nouns held by
  // the slab that will own it.
  const noun::Noun root = odd.copy_into(built->root(), space);
  // The certificate is what remains after the artifact's first two elements, hence two tails.
  const noun::Noun certificate = noun::cell_tail(noun::cell_tail(root, space), space);
  // A local copy of the seven elements; changing it leaves the noun alone, so the tuple has to be
  // rebuilt around it.
  auto e = *certificate::tuple_elements<7>(certificate, space);
  // Element 3 is the trace height. Nine bytes exceed one 64-bit word, and since the top byte is 1
  // the atom cannot be shortened to eight.
  e[3] = noun::atom_from_le_bytes(odd, std::vector<std::uint8_t>(9, 1));
  odd.set_root(noun::create_tuple(odd, {noun::cell_head(root, space),
                                        noun::cell_head(noun::cell_tail(root, space), space),
                                        noun::create_tuple(odd, std::span<const noun::Noun>(e))}));
  EXPECT_EQ(wrap_pow_command(odd).error(), E{E::IntegerOutOfRange{"trace-height"}});
}

}  // namespace
}  // namespace gq::bridge
