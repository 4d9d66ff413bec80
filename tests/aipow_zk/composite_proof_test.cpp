// The composite proof: its FRI choice, and L0 proofs of small jobs. The honest trace is proved and
// verified against the canonical program in both profiles, the proof does not depend on the worker
// count, and the documented limit of the specified format (chunk bytes replaced under honest parent
// messages) is closed by the hardened one.

#include "aipow_zk/composite_proof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "aipow_zk/canonical_program.h"
#include "aipow_zk/composite_checker.h"
#include "aipow_zk/composite_multiplicities.h"
#include "aipow_zk/trace_statement.h"
#include "platform/pool.h"
#include "statement_test_support.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;
using platform::ProverProfile;
using test::Instance;
using test::Job;

TEST(CompositeFriChoice, ByTraceHeight) {
  struct Case {
    std::uint64_t height;
    FriChoice choice;
  };
  const Case cases[] = {{8192, {4, 0, 15}}, {16384, {4, 0, 15}}, {32768, {2, 0, 30}}, {131072, {2, 0, 30}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(composite_fri_choice(c.height), c.choice);
  }
  const CompositeStarkConfig config = composite_stark_config({4, 0, 15});
  EXPECT_EQ(config.pcs.fri_params.log_blowup, 4u);
  EXPECT_EQ(config.pcs.fri_params.num_queries, 15u);
  EXPECT_EQ(config.pcs.fri_params.log_final_poly_len, 0u);
  EXPECT_EQ(config.pcs.fri_params.max_log_arity, 1u);
}

std::string verdict(const std::expected<void, CompositeProofError>& r) {
  return r ? std::string("accepted") : error_message(r.error());
}

// A job, its honest trace and statement, and the program a verifier derives from the job alone.
struct Statement {
  Statement(const Job& job, ProverProfile profile, std::uint32_t seed)
      : instance(test::make_instance(job, profile, seed)) {
    height = test::height_for(instance.witness);
    auto built = build_composite_trace(instance.witness, height);
    EXPECT_TRUE(built) << built.error();
    trace = std::move(built->trace);
    fold_mode = built->fold_mode;
    public_inputs = read_public_inputs_from_trace(trace);
    auto canonical = canonical_program(job.params, job.schedules, instance.witness.keys, height, profile);
    EXPECT_TRUE(canonical) << canonical.error();
    program = std::move(*canonical);
  }
  Instance instance;
  std::uint64_t height = 0;
  Trace trace;
  bool fold_mode = false;
  CompositePublicInputs public_inputs;
  ProgramMatrix program;
};

// Sub-block-major, co-location on, several A rows per chunk.
const Job& small_job() {
  static const Job job{"small", {8, 256, 4, 32, 2, 0}, {{1, 5}, {0, 3}}};
  return job;
}

// The small job proved once per profile; the tests below read these proofs.
struct Proved {
  explicit Proved(ProverProfile p)
      : profile(p),
        statement(small_job(), p, 11),
        config(composite_stark_config(composite_fri_choice(statement.height))),
        public_inputs(statement.public_inputs),
        fold_mode(statement.fold_mode),
        proof(prove_composite(config, statement.trace, public_inputs, fold_mode, profile)) {}
  std::string verify(const ProgramMatrix& program, const CompositePublicInputs& inputs, bool fold,
                     ProverProfile as) const {
    return verdict(verify_composite_proof(config, program, proof.proof, inputs, fold, as));
  }
  ProverProfile profile;
  Statement statement;
  CompositeStarkConfig config;
  CompositePublicInputs public_inputs;
  bool fold_mode;
  CompositeProof proof;
};

const Proved& proved(ProverProfile profile) {
  static const Proved specified(ProverProfile::Specified);
  static const Proved hardened(ProverProfile::Hardened);
  return profile == ProverProfile::Specified ? specified : hardened;
}

TEST(CompositeRoundTrip, SmallJobInBothProfiles) {
  for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    const Proved& p = proved(profile);
    const ProgramMatrix& program = p.statement.program;
    // The prover's program is the canonical one, and the proof verifies against it.
    EXPECT_TRUE(p.proof.program.values() == program.values());
    EXPECT_EQ(p.verify(program, p.public_inputs, p.fold_mode, profile), "accepted");
    EXPECT_EQ(read_public_inputs_from_trace(p.statement.trace), p.public_inputs);
  }
}

// Every part of the statement is bound: another public value, program row, fold mode or profile is
// rejected, and so is a changed opened value.
TEST(CompositeRoundTrip, VerifierRejectsAnythingElse) {
  const Proved& p = proved(ProverProfile::Hardened);
  const std::string stark = "stark verification failed: ";
  const ProgramMatrix& program = p.statement.program;
  for (std::size_t i = 0; i < public_values_count; i += 7) {
    SCOPED_TRACE(i);
    CompositePublicInputs other = p.public_inputs;
    std::vector<Goldilocks> values = other.to_public_values();
    if (i < pv::jackpot)
      other.cumsum[i] += 1;
    else if (i < pv::hash_a)
      other.jackpot[i - pv::jackpot] ^= 1;
    else if (i < pv::hash_b)
      other.hash_a[i - pv::hash_a] ^= 1;
    else if (i < pv::job_key)
      other.hash_b[i - pv::hash_b] ^= 1;
    else if (i < pv::commitment_hash)
      other.job_key[i - pv::job_key] ^= 1;
    else if (i < pv::hash_jackpot)
      other.commitment_hash[i - pv::commitment_hash] ^= 1;
    else
      other.hash_jackpot[i - pv::hash_jackpot] ^= 1;
    ASSERT_FALSE(other.to_public_values() == values);
    EXPECT_TRUE(p.verify(program, other, p.fold_mode, p.profile).starts_with(stark));
  }
  EXPECT_TRUE(p.verify(program, p.public_inputs, !p.fold_mode, p.profile).starts_with(stark));
  for (std::size_t l = 0; l < program_width; l += 5) {
    SCOPED_TRACE(l);
    ProgramMatrix other = program;
    other.get(3, l) += Goldilocks::one();
    EXPECT_TRUE(p.verify(other, p.public_inputs, p.fold_mode, p.profile).starts_with(stark));
  }
  // The specified program lacks the child routing of the hardened one.
  const ProgramMatrix& specified = proved(ProverProfile::Specified).statement.program;
  EXPECT_FALSE(specified.values() == program.values());
  EXPECT_TRUE(p.verify(specified, p.public_inputs, p.fold_mode, ProverProfile::Specified).starts_with(stark));
  CompositeBatchProof tampered = p.proof.proof;
  tampered.opened_values[0].trace_local[col::cv_in] += field::BinomialExtension(Goldilocks::one());
  EXPECT_TRUE(
      verdict(verify_composite_proof(p.config, program, tampered, p.public_inputs, p.fold_mode, p.profile))
          .starts_with(stark));
  // A program of the wrong shape is refused before anything else.
  EXPECT_EQ(p.verify(ProgramMatrix(std::vector<Goldilocks>(21 * 8192), 21), p.public_inputs, p.fold_mode,
                     p.profile),
            "invalid verifier program: program width mismatch (expected 22, got 21)");
  EXPECT_EQ(p.verify(ProgramMatrix(std::vector<Goldilocks>(66), 22), p.public_inputs, p.fold_mode, p.profile),
            "invalid verifier program: program height must be a non-zero power of two, got 3");
  EXPECT_EQ(p.verify(ProgramMatrix(std::vector<Goldilocks>(), 22), p.public_inputs, p.fold_mode, p.profile),
            "invalid verifier program: program height must be a non-zero power of two, got 0");
}

// The verifier's common data, rebuilt from the program alone, is the prover's.
TEST(CompositeRoundTrip, CommonSetUpFromTheProgram) {
  const Proved& p = proved(ProverProfile::Hardened);
  EXPECT_FALSE(p.proof.common.preprocessed_prover_data.has_value());
  const CompositeCommon common =
      composite_common_setup(p.config, p.statement.program, p.fold_mode, p.profile);
  EXPECT_EQ(common.preprocessed, p.proof.common.preprocessed);
  ASSERT_EQ(common.lookups.size(), 1u);
  ASSERT_EQ(common.lookups[0].size(), p.proof.common.lookups[0].size());
  for (std::size_t i = 0; i < common.lookups[0].size(); ++i) {
    EXPECT_EQ(common.lookups[0][i].name, p.proof.common.lookups[0][i].name);
    EXPECT_EQ(common.lookups[0][i].elements.size(), p.proof.common.lookups[0][i].elements.size());
  }
}

// The worker count never shows in the proof. Log blowup 2 keeps the single-worker proof short; the
// order of the work does not depend on the blowup.
TEST(CompositeRoundTrip, SameProofWithOneWorkerAndAll) {
  const Proved& p = proved(ProverProfile::Specified);
  const CompositeStarkConfig config = composite_stark_config({2, 0, 30});
  const CompositeProof all =
      prove_composite(config, p.statement.trace, p.public_inputs, p.fold_mode, p.profile);
  std::optional<CompositeProof> one;
  {
    const platform::ScopedParallelismLimit limit(1);
    one = prove_composite(config, p.statement.trace, p.public_inputs, p.fold_mode, p.profile);
  }
  EXPECT_TRUE(one->proof == all.proof);
  EXPECT_EQ(verdict(verify_composite_proof(config, p.statement.program, all.proof, p.public_inputs,
                                           p.fold_mode, p.profile)),
            "accepted");
}

// The trace of A' (A with other bytes in a strip row) with the parent compressions of A's opening:
// every chunk compression hashes the bytes it shows, every parent hashes the honest children, and
// the root is hash_a of A. The work reads A', so the trace proves A' x B under A's commitment.
// Nothing in the specified format ties a parent's message to the chunk compressions below it.
Trace splice_parents(const Trace& honest, const Trace& forged, std::uint64_t a_open_end) {
  Trace out = forged;
  constexpr std::uint64_t parent_flag = 4;
  for (std::uint64_t r = 0; r < a_open_end; r += 8) {
    const std::uint64_t param = honest.get(r, col::blake3_param).as_canonical_u64();
    if (((param >> 48) & 0xFF & parent_flag) == 0) continue;
    for (std::uint64_t i = 0; i < 8; ++i)
      std::ranges::copy(honest.row_slice(r + i), out.row_mut(r + i).begin());
  }
  return out;
}

TEST(CompositeRoundTrip, ChunkBytesUnderHonestParents) {
  for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    Statement honest(small_job(), profile, 21);
    // Row 1 of A is the strip's first row; it lies in chunk 0, under the root with chunk 1.
    const std::uint32_t k = small_job().params.k;
    ASSERT_EQ(small_job().schedules.a_rows.front(), 1u);
    Instance forged_instance = honest.instance;
    for (std::size_t c = k; c < 2 * k; ++c)
      forged_instance.a[c] = static_cast<std::int8_t>(-forged_instance.a[c] / 2);
    auto forged = build_composite_trace(forged_instance.witness, honest.height);
    ASSERT_TRUE(forged) << forged.error();
    const CanonicalLayout layout = *schedule_layout(small_job().params, small_job().schedules, honest.height);
    Trace trace = splice_parents(honest.trace, forged->trace, layout.a_open_end);
    ASSERT_FALSE(trace.values() == forged->trace.values());
    ASSERT_FALSE(trace.values() == honest.trace.values());

    // The spliced trace carries A's commitment and the statement of A' x B: its own sums, jackpot
    // message and jackpot hash.
    CompositePublicInputs statement = read_public_inputs_from_trace(forged->trace);
    ASSERT_NE(statement.hash_a, honest.public_inputs.hash_a);
    statement.hash_a = honest.public_inputs.hash_a;
    EXPECT_EQ(read_public_inputs_from_trace(trace), statement);
    EXPECT_NE(statement.cumsum, honest.public_inputs.cumsum);
    EXPECT_NE(statement.jackpot, honest.public_inputs.jackpot);
    EXPECT_NE(statement.hash_jackpot, honest.public_inputs.hash_jackpot);
    EXPECT_EQ(statement.hash_b, honest.public_inputs.hash_b);
    EXPECT_EQ(statement.job_key, honest.public_inputs.job_key);
    EXPECT_EQ(statement.commitment_hash, honest.public_inputs.commitment_hash);

    const CompositeFullAir air(std::make_shared<const ProgramMatrix>(honest.program), honest.fold_mode,
                               profile);
    const auto pv = statement.to_public_values();
    Trace filled = trace;
    fill_lookup_multiplicities(filled, profile);
    EXPECT_EQ(find_failing_constraint(air, filled, pv), std::nullopt);
    const std::optional<std::string> imbalance = find_lookup_imbalance(air, filled, pv);

    const CompositeStarkConfig config = composite_stark_config(composite_fri_choice(honest.height));
    const CompositeProof proof =
        prove_composite(config, std::move(trace), statement, honest.fold_mode, profile);
    const std::string result = verdict(verify_composite_proof(config, honest.program, proof.proof, statement,
                                                              honest.fold_mode, profile));
    if (profile == ProverProfile::Specified) {
      EXPECT_EQ(imbalance, std::nullopt);
      EXPECT_EQ(result, "accepted");  // the documented limit
    } else {
      ASSERT_TRUE(imbalance.has_value());
      EXPECT_NE(imbalance->find("global lookup 'cv_routing'"), std::string::npos) << *imbalance;
      EXPECT_TRUE(result.starts_with("stark verification failed: Lookup(")) << result;
    }
  }
}

}  // namespace
}  // namespace gq::aipow_zk
