// Artifact reading and the dense artifact verification: an honest artifact of the small job
// verifies against its block state; every statement check, root check and trusted value that
// differs is refused with its error, in order; strict prefixes and an appended byte are refused.

#include "certificate/artifact.h"

#include <gtest/gtest.h>

#include "aipow/merge_public_statement.h"
#include "aipow/mining_config.h"
#include "artifact_fixtures.h"
#include "noun/atom.h"
#include "noun/cue.h"
#include "support/noun_space.h"

namespace gq::certificate {

using noun::CueLimits;
using noun::Noun;
using noun::NounSlab;
using noun::NounSpace;
using noun::atom_from_le_bytes;
using noun::atom_from_text;
using noun::cell_head;
using noun::cell_tail;
using noun::create_tuple;
using noun::make_cell;
namespace {

using E = CertificateError;
using Bytes = std::vector<std::uint8_t>;
using test::CertificateContent;
using test::honest_content;

using noun::test::space;

// Returns the std::unexpected itself, so a table row can hold it directly; the tests compare
// against its error().
std::unexpected<CertificateError> mismatch(std::string_view label) {
  return std::unexpected(E{E::GliskMergePublicInputMismatch{label}});
}
// Covers the kinds that carry no numbers; a kind with a payload, such as UnsupportedMoeConfig with
// 4 and 1, is spelled out where it is expected.
std::unexpected<CertificateError> statement_error(aipow::AiPowErrorKind kind) {
  return std::unexpected(E{E::GliskMergeStatement{aipow::AiPowError::of(kind)}});
}
const std::unexpected<CertificateError> unsupported_shape{E{E::GliskMergeUnsupportedTileShape{}}};

// The jobs are made once for the suite and shared by its tests, which read them without changing
// them. A test that needs a difference edits its own copy of the content, the trusted state or the
// bytes.
class Artifact : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // release() hands the job to a plain static pointer, which TearDownTestSuite deletes.
    job_ = gq::test::make_merge_job().release();
    // A square 8 x 8 tile (work factor 2^16): the first that wins, at tile index
    // (row / 8) * (32 / 8) + column / 8.
    for (std::uint32_t at = 0; at < 8 && square_ == nullptr; ++at) {
      // at walks a grid of two rows by four columns, so it is the tile index itself: at = 6 gives
      // row offset 8 and column offset 16, and (8 / 8) * 4 + 16 / 8 = 6.
      auto job = gq::test::make_merge_job(8, 8, at / 4 * 8, at % 4 * 8, gq::test::easy_quorvanta_target(1));
      // An attempt with no columns counts as one that did not win, and its job is freed at the end
      // of the pass. The comma keeps both assignments under the if, so the index is recorded only
      // together with the job it belongs to.
      if (!job->ticket.attempt.ticket.cols.empty()) square_ = job.release(), square_index_ = at;
    }
    // The tests dereference square_, so a search that found no winning tile has to fail here.
    ASSERT_NE(square_, nullptr);
    // Later cases rely on a row pattern of 4: tile 8 must not fit it, and two of its rows are
    // swapped to break their order.
    ASSERT_EQ(job_->ticket.attempt.ticket.rows.size(), 4u);
  }
  static void TearDownTestSuite() {
    delete job_;
    delete square_;
  }
  // What the verifier takes from its own side and not from the artifact. Each call builds a new
  // value, so a test can alter one field and leave the rest honest.
  static TrustedBlockState trusted(const gq::test::MergeJob& job) {
    return {job.aux.block_commitment, job.matrices.a(), job.matrices.b(), job.quorvanta_target, 64};
  }
  // A failed build is recorded as a test failure and gives empty bytes, so the caller goes on
  // without reading a missing slab. The error is only read when the expectation fails.
  static Bytes jam_of(const gq::test::MergeJob& job, const CertificateContent& c) {
    auto slab = test::build_artifact(job, c);
    EXPECT_TRUE(slab.has_value()) << debug_string(slab.error());
    return slab ? slab->jam() : Bytes{};
  }
  static inline gq::test::MergeJob* job_ = nullptr;
  static inline gq::test::MergeJob* square_ = nullptr;
  // Stays 0 until a winning square tile is found; honest content for square_ must use this index.
  static inline std::uint32_t square_index_ = 0;
};

// The first job has no defined tile index and must state 0; the square one must state the index
// found in the set-up. Together they cover both ways found-idx is accepted.
TEST_F(Artifact, HonestArtifactsVerifyAgainstTheirBlockState) {
  for (const auto& [job, found] : {std::pair{job_, 0u}, std::pair{square_, square_index_}}) {
    SCOPED_TRACE(found);
    const auto verified = verify_dense_artifact(jam_of(*job, honest_content(*job, found)), CueLimits{}, trusted(*job));
    ASSERT_TRUE(verified.has_value()) << debug_string(verified.error());
    // The verified ticket and context must equal those of the original attempt, not merely pass
    // the checks.
    EXPECT_EQ(verified->check.ticket, job->ticket.attempt.ticket);
    EXPECT_EQ(verified->check.context, job->ticket.attempt.context);
    EXPECT_EQ(verified->aux, job->aux);
  }
  // The self-check reader sees the same nonce and fields.
  const auto slab = test::build_artifact(*job_, honest_content(*job_, 0));
  // This reader takes the noun directly, without jamming and cueing it, and is given no trusted
  // block state.
  const auto decoded = decode_artifact_noun(slab->root(), space, CueLimits{});
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->nonce.coinbase, job_->inclusion.coinbase_tx);
  EXPECT_EQ(decoded->fields.public_inputs, honest_content(*job_, 0).inputs);
}

// Most rows spoil one field and name the label expected for it. The rows that spoil two fix the
// order: m and k both wrong must report params.m, and a wrong index with a wrong height must
// report found-idx.
TEST_F(Artifact, CertificateStatementChecksRunInOrder) {
  using Edit = std::function<void(CertificateContent&)>;
  struct Case {
    const char* name;
    Edit edit;
    std::unexpected<CertificateError> error;
  } const cases[] = {
      {"m and k", [](auto& c) { c.params.m = 8, c.params.k = 512; }, mismatch("params.m")},
      {"k", [](auto& c) { c.params.k = 512; }, mismatch("params.k")},
      {"n", [](auto& c) { c.params.n = 64; }, mismatch("params.n")},
      {"noise rank", [](auto& c) { c.params.noise_rank = 64; }, mismatch("params.noise-rank")},
      {"difficulty", [](auto& c) { c.params.difficulty_bits = 1; }, mismatch("params.difficulty-bits")},
      {"tile 8 for a pattern of 4", [](auto& c) { c.params.tile = 8; }, unsupported_shape},
      {"found index 1 where it is undefined", [](auto& c) { c.found_idx = 1; }, mismatch("found-idx")},
      {"found index and height", [](auto& c) { c.found_idx = 1, c.trace_height = 16384; }, mismatch("found-idx")},
      {"height twice", [](auto& c) { c.trace_height = 16384; }, mismatch("trace-height")},
      {"height half", [](auto& c) { c.trace_height = 4096; }, mismatch("trace-height")},
      {"h-a-chunk", [](auto& c) { c.commitments.h_a_chunk[0] ^= 1; }, mismatch("commitments.h-a-chunk")},
      {"h-b-chunk", [](auto& c) { c.commitments.h_b_chunk[31] ^= 1; }, mismatch("commitments.h-b-chunk")},
      {"hash-a", [](auto& c) { c.inputs.hash_a[3] ^= 1; }, mismatch("public-inputs.hash-a")},
      {"hash-b", [](auto& c) { c.inputs.hash_b[3] ^= 1; }, mismatch("public-inputs.hash-b")},
      {"job-key", [](auto& c) { c.inputs.job_key[0] ^= 1; }, mismatch("public-inputs.job-key")},
      {"commitment-hash", [](auto& c) { c.inputs.commitment_hash[7] ^= 1; }, mismatch("public-inputs.commitment-hash")},
      {"jackpot words", [](auto& c) { c.inputs.jackpot[15] ^= 1; }, mismatch("public-inputs.jackpot")},
      {"hash-jackpot", [](auto& c) { c.inputs.hash_jackpot[0] ^= 1; }, mismatch("public-inputs.hash-jackpot")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each row starts from new honest content, so an edit cannot leak into the next one.
    CertificateContent c = honest_content(*job_, 0);
    k.edit(c);
    // The altered content is still built and jammed without complaint, so the refusal comes from
    // the verifier.
    const auto r = verify_dense_artifact(jam_of(*job_, c), CueLimits{}, trusted(*job_));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), k.error.error()) << debug_string(r.error());
  }
  // Where the tile index is defined only it passes.
  CertificateContent c = honest_content(*square_, square_index_ + 1);
  // The index is one past the right one and all else is honest, so found-idx is the only thing
  // left to refuse.
  EXPECT_EQ(verify_dense_artifact(jam_of(*square_, c), CueLimits{}, trusted(*square_)).error(),
            mismatch("found-idx").error());
}

// Here the artifact stays honest and the verifier's own values change, one per case.
TEST_F(Artifact, TrustedStateThatDiffersIsRefused) {
  const Bytes jammed = jam_of(*job_, honest_content(*job_, 0));
  TrustedBlockState wrong_block = trusted(*job_);
  wrong_block.candidate_block_commitment[0] ^= 1;
  TrustedBlockState zero_target = trusted(*job_);
  zero_target.quorvanta_target = {};
  std::vector<std::int8_t> other_a(job_->matrices.a().begin(), job_->matrices.a().end());
  // The new entry differs whatever the old one was: a 1 becomes 2, and any other value becomes 1.
  other_a[5] = static_cast<std::int8_t>(other_a[5] == 1 ? 2 : 1);
  TrustedBlockState other_matrix = trusted(*job_);
  other_matrix.a = other_a;
  using K = aipow::AiPowErrorKind;
  EXPECT_EQ(verify_dense_artifact(jammed, CueLimits{}, wrong_block).error(),
            statement_error(K::QuorvantaAuxBlockCommitmentMismatch).error());
  EXPECT_EQ(verify_dense_artifact(jammed, CueLimits{}, zero_target).error(),
            statement_error(K::QuorvantaTargetNotMet).error());
  // Another A hashes to another hash_a, so the attempt re-derived from it is another one.
  const auto r = verify_dense_artifact(jammed, CueLimits{}, other_matrix);
  ASSERT_FALSE(r.has_value());
  // Only the variant is checked, not which statement error it carries.
  EXPECT_TRUE(std::holds_alternative<E::GliskMergeStatement>(r.error().value)) << debug_string(r.error());
}

TEST_F(Artifact, RootsOfOtherShapesAreRefused) {
  const auto honest = test::build_artifact(*job_, honest_content(*job_, 0));
  ASSERT_TRUE(honest.has_value());
  // The root is [tag nonce certificate], so its tail is [nonce certificate]: the head of body is
  // the nonce and its tail the certificate.
  const Noun body = cell_tail(honest->root(), space);
  const Bytes nonce = decode_nonce_octs(cell_head(body, space), space, max_dense_nonce_bytes, 1 << 20).value();
  // Builds an otherwise honest root around other nonce bytes. The certificate lives in the slab of
  // honest, so it is copied into s first. The declared length is taken from the bytes, so it
  // agrees with them unless they end in zeros, which an atom does not keep.
  const auto with_nonce = [&](NounSlab& s, const Bytes& bytes) {
    const Noun certificate = s.copy_into(cell_tail(body, space), space);
    return create_tuple(s, {atom_from_text(s, "ai-pow"), make_cell(s, Noun(bytes.size()), atom_from_le_bytes(s, bytes)),
                            certificate});
  };
  Bytes moe_magic = nonce;
  // Only the third byte changes; the length and the other bytes stay honest, so the magic is what
  // gets refused.
  moe_magic[2] = 'M';
  // The two readers need separate columns because they differ on the overlong nonce: one reports a
  // length mismatch against 101,424, the other an exceeded limit. "ai-pow-artifact" has 15 bytes
  // and does not fit one 64-bit word, so it is out of range, while "ai-pox" fits and fails the
  // comparison.
  struct Case {
    const char* name;
    std::function<Noun(NounSlab&)> root;
    E dense_error;  // verify_dense_artifact
    E self_check;   // decode_artifact_noun
  } const cases[] = {
      {"an atom", [](NounSlab&) { return Noun(7); }, E{E::Shape{"ai-pow artifact"}}, E{E::Shape{"ai-pow artifact"}}},
      {"a pair", [](NounSlab& s) { return make_cell(s, atom_from_text(s, "ai-pow"), Noun(0)); },
       E{E::Shape{"ai-pow artifact"}}, E{E::Shape{"ai-pow artifact"}}},
      {"a cell as the tag", [](NounSlab& s) { return create_tuple(s, {make_cell(s, Noun(0), Noun(0)), Noun(0), Noun(0)}); },
       E{E::IntegerOutOfRange{"ai-pow artifact tag"}}, E{E::IntegerOutOfRange{"ai-pow artifact tag"}}},
      {"a tag of two words", [](NounSlab& s) { return create_tuple(s, {atom_from_text(s, "ai-pow-artifact"), Noun(0), Noun(0)}); },
       E{E::IntegerOutOfRange{"ai-pow artifact tag"}}, E{E::IntegerOutOfRange{"ai-pow artifact tag"}}},
      {"another tag", [](NounSlab& s) { return create_tuple(s, {atom_from_text(s, "ai-pox"), Noun(0), Noun(0)}); },
       E{E::Shape{"expected %ai-pow artifact"}}, E{E::Shape{"expected %ai-pow artifact"}}},
      {"a nonce of 101,425 bytes", [&](NounSlab& s) { return with_nonce(s, Bytes(101'425, 1)); },
       E{E::PackedLengthMismatch{"ai-pow nonce", 101'424, 101'425}}, E{E::LimitExceeded{"ai-pow nonce bytes"}}},
      {"an AIM1 nonce", [&](NounSlab& s) { return with_nonce(s, moe_magic); }, E{E::Shape{"ai-pow nonce magic"}},
       E{E::Shape{"ai-pow nonce magic"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    NounSlab slab;
    // The noun is built inside the slab that holds it, and the same root then goes to both
    // readers, jammed for the first and as it is for the second.
    slab.set_root(k.root(slab));
    const auto dense = verify_dense_artifact(slab.jam(), CueLimits{}, trusted(*job_));
    ASSERT_FALSE(dense.has_value());
    EXPECT_EQ(dense.error(), k.dense_error) << debug_string(dense.error());
    const auto decoded = decode_artifact_noun(slab.root(), space, CueLimits{});
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), k.self_check) << debug_string(decoded.error());
  }
}

TEST_F(Artifact, PrefixesAndAppendedBytesAreRefused) {
  const Bytes jammed = jam_of(*job_, honest_content(*job_, 0));
  // The whole array has to verify first, or the refusals below would prove nothing about the
  // missing or added bytes.
  ASSERT_TRUE(verify_dense_artifact(jammed, CueLimits{}, trusted(*job_)).has_value());
  // Starts at 0, the empty input, and ends one byte short of the whole. The error is not fixed,
  // since it depends on where the cut falls.
  for (std::size_t n = 0; n < jammed.size(); ++n)
    ASSERT_FALSE(verify_dense_artifact(std::span(jammed).first(n), CueLimits{}, trusted(*job_)).has_value()) << n;
  // The zero byte matters most: it leaves the number that the little-endian bytes stand for
  // unchanged, and must still be refused.
  for (const std::uint8_t extra : {0x00, 0x01, 0xff}) {
    Bytes longer = jammed;
    longer.push_back(extra);
    const auto r = verify_dense_artifact(longer, CueLimits{}, trusted(*job_));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), E{E::NonCanonicalJam{}}) << debug_string(r.error());
  }
}

// Calls the statement check directly, without an artifact, so that the recomputed side can be
// altered too, which the tests through the verifier cannot do.
TEST_F(Artifact, StatementsOfOtherShapesAreRefused) {
  const aipow::StatementCheck expected = [] {
    aipow::StatementCheck e;
    e.ticket = job_->ticket.attempt.ticket;
    e.context = job_->ticket.attempt.context;
    return e;
  }();
  const CertificateContent honest = honest_content(*job_, 0);
  CertificateFields fields{honest.commitments, honest.inputs, 1, honest.params, honest.trace_height, 0};
  aipow::MergePublicStatement statement = test::statement_of(job_->ticket).statement;
  // The unaltered inputs pass, so each refusal below comes from its own edit.
  ASSERT_TRUE(check_certificate_statement(fields, statement, expected, true).has_value());

  // A mixture-of-experts configuration is refused once it decodes.
  aipow::MergePublicStatement moe = statement;
  // The 4 and the 1 written here come back as the two numbers of the expected UnsupportedMoeConfig
  // error.
  moe.params_bytes[20] = 4;
  moe.params_bytes[22] = 1;
  const auto config = aipow::MiningConfig::decode(std::span<const std::uint8_t>(moe.params_bytes).first<52>());
  // Shows that the altered bytes still decode, so the refusal is the statement check's and not a
  // decoding failure.
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(check_certificate_statement(fields, moe, expected, true).error(),
            E{E::GliskMergeStatement{aipow::AiPowError::of(aipow::AiPowErrorKind::UnsupportedMoeConfig, 4, 1)}});
  // Jackpot words compared only when asked.
  aipow::StatementCheck no_message = expected;
  // The certificate fields keep the honest words, so the cleared ones differ from them. The last
  // argument decides whether that counts: false passes, true reports the jackpot.
  no_message.ticket.jackpot_msg = {};
  EXPECT_TRUE(check_certificate_statement(fields, statement, no_message, false).has_value());
  EXPECT_EQ(check_certificate_statement(fields, statement, no_message, true).error(),
            mismatch("public-inputs.jackpot").error());
  // Rows that are not a strip schedule of the parameters.
  aipow::StatementCheck unsorted = expected;
  // The set of rows is unchanged; only their order is broken.
  std::swap(unsorted.ticket.rows[0], unsorted.ticket.rows[1]);
  EXPECT_EQ(check_certificate_statement(fields, statement, unsorted, true).error(), unsupported_shape.error());
}

TEST(ArtifactTileIndex, DefinedOnlyForAlignedSquareTiles) {
  const auto params_of = [](std::uint32_t rows, std::uint32_t cols, std::uint32_t row_offset, std::uint32_t col_offset,
                            std::uint32_t n) {
    aipow::PublicProofParams p;
    p.config.row_pattern = *aipow::PeriodicPattern::from_indices(aipow::collect_index_range(0, rows));
    p.config.col_pattern = *aipow::PeriodicPattern::from_indices(aipow::collect_index_range(0, cols));
    p.row_offset = row_offset;
    p.col_offset = col_offset;
    p.n = n;
    return p;
  };
  // The index is (row offset / tile) * (n / tile) + column offset / tile, so the first row gives 2
  // * 4 + 1 = 9. In the last row the offset is aligned, but 0x7fffffff * 0x7fffffff does not fit
  // 32 bits, so there is no index instead of a wrapped one.
  struct Case {
    const char* name;
    aipow::PublicProofParams params;
    std::uint32_t tile;
    std::optional<std::uint32_t> index;
  } const cases[] = {
      {"(2t, t) with n = 4t", params_of(8, 8, 16, 8, 32), 8, 9},
      {"origin", params_of(8, 8, 0, 0, 32), 8, 0},
      {"column pattern of another size", params_of(8, 16, 16, 8, 32), 8, std::nullopt},
      {"tile other than the patterns", params_of(8, 8, 16, 8, 32), 4, std::nullopt},
      {"row offset off the grid", params_of(8, 8, 12, 8, 32), 8, std::nullopt},
      {"column offset off the grid", params_of(8, 8, 16, 4, 32), 8, std::nullopt},
      {"n below the tile", params_of(8, 8, 0, 0, 4), 8, std::nullopt},
      {"index beyond 32 bits", params_of(2, 2, 0xfffffffe, 0, 0xfffffffe), 2, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(attempt_tile_index(k.params, k.tile), k.index);
  }
}

TEST(ArtifactEnvelope, RecursiveShapesAreBounded) {
  // The stripe count is k / noise_rank and may reach 512: 65,536 / 128 gives 512 and passes, while
  // 1026 / 2 gives 513 and 1024 / 1 gives 1024, both refused. A rank of 3 does not divide 1024,
  // and a rank of 2048 is larger than k. A zero m, n or k is refused as well.
  struct Case {
    aipow::MatmulParams params;
    bool ok;
  } const cases[] = {
      {{16, 1024, 32, 32, 4, 1, 0}, true},
      {{16, 65'536, 32, 128, 4, 9, 3}, true},  // spot checks and difficulty are not looked at
      {{16, 65'537, 32, 1, 4, 1, 0}, false},
      {{16, 1024, 32, 3, 4, 1, 0}, false},
      {{16, 1024, 32, 1, 4, 1, 0}, false},
      {{16, 513 * 2, 32, 2, 4, 1, 0}, false},  // 513 stripes
      {{16, 512 * 2, 32, 2, 4, 1, 0}, true},
      {{0, 1024, 32, 32, 4, 1, 0}, false},
      {{16, 1024, 0, 32, 4, 1, 0}, false},
      {{16, 0, 32, 32, 4, 1, 0}, false},
      {{16, 1024, 32, 2048, 4, 1, 0}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(aipow::debug_string(k.params));
    const auto r = check_recursive_envelope(k.params);
    EXPECT_EQ(r.has_value(), k.ok);
    // An accepted shape holds no error, so the error is only read after a refusal.
    if (!r) {
      EXPECT_EQ(r.error(), E{E::GliskMergeUnsupportedTileShape{}});
    }
  }
}

}  // namespace
}  // namespace gq::certificate
