// The composite proof on the idle trace (range tables, row index, zeros elsewhere; 8192 rows): prove,
// verify, and the verifier's answers to a wrong program, statement, fold mode or profile.

#include "aipow_zk/composite_proof.h"

#include <string>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "aipow_zk/trace_alloc.h"
#include "platform/pool.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;
using platform::ProverProfile;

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

// One proof per profile, shared by the tests below.
struct IdleProof {
  explicit IdleProof(ProverProfile p) : profile(p), config(composite_stark_config(composite_fri_choice(8192))) {
    proof = prove_composite(config, alloc_composite_trace(8192), statement, true, profile);
  }
  ProverProfile profile;
  CompositeStarkConfig config;
  CompositePublicInputs statement;
  CompositeProof proof;
};

const IdleProof& idle_proof(ProverProfile profile) {
  static const IdleProof specified(ProverProfile::Specified);
  static const IdleProof hardened(ProverProfile::Hardened);
  return profile == ProverProfile::Specified ? specified : hardened;
}

std::string failure(const std::expected<void, CompositeProofError>& r) {
  return r ? std::string("accepted") : error_message(r.error());
}

TEST(CompositeProof, RoundTripInBothProfiles) {
  for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    const IdleProof& p = idle_proof(profile);
    EXPECT_EQ(p.proof.program.width(), 22u);
    EXPECT_EQ(p.proof.program.height(), 8192u);
    EXPECT_FALSE(p.proof.common.preprocessed_prover_data.has_value());
    EXPECT_TRUE(p.proof.common.preprocessed.has_value());
    EXPECT_EQ(failure(verify_composite_proof(p.config, p.proof.program, p.proof.proof, p.statement, true, profile)),
              "accepted");
  }
}

TEST(CompositeProof, VerifierRejectsAnotherStatement) {
  const IdleProof& p = idle_proof(ProverProfile::Specified);
  const auto verify = [&](const ProgramMatrix& program, const CompositeBatchProof& proof,
                          const CompositePublicInputs& statement, bool fold_mode, ProverProfile profile) {
    return verify_composite_proof(p.config, program, proof, statement, fold_mode, profile);
  };
  const std::string stark = "stark verification failed: ";
  {
    CompositePublicInputs other = p.statement;
    other.jackpot[3] = 1;
    EXPECT_TRUE(failure(verify(p.proof.program, p.proof.proof, other, true, p.profile)).starts_with(stark));
  }
  EXPECT_TRUE(failure(verify(p.proof.program, p.proof.proof, p.statement, false, p.profile)).starts_with(stark));
  {
    ProgramMatrix other = p.proof.program;
    other.get(100, 0) = Goldilocks(1);
    EXPECT_TRUE(failure(verify(other, p.proof.proof, p.statement, true, p.profile)).starts_with(stark));
  }
  {
    CompositeBatchProof tampered = p.proof.proof;
    tampered.opened_values[0].trace_local[col::cumsum] += field::BinomialExtension(Goldilocks(1));
    EXPECT_TRUE(failure(verify(p.proof.program, tampered, p.statement, true, p.profile)).starts_with(stark));
  }
  EXPECT_EQ(failure(verify(ProgramMatrix(std::vector<Goldilocks>(21 * 8192), 21), p.proof.proof, p.statement, true,
                           p.profile)),
            "invalid verifier program: program width mismatch (expected 22, got 21)");
  EXPECT_EQ(failure(verify(ProgramMatrix(std::vector<Goldilocks>(66), 22), p.proof.proof, p.statement, true,
                           p.profile)),
            "invalid verifier program: program height must be a non-zero power of two, got 3");
}

TEST(CompositeProof, CommonSetUpMatchesTheProof) {
  const IdleProof& p = idle_proof(ProverProfile::Hardened);
  const CompositeCommon common = composite_common_setup(p.config, p.proof.program, true, p.profile);
  ASSERT_EQ(common.lookups.size(), 1u);
  ASSERT_EQ(common.lookups[0].size(), p.proof.common.lookups[0].size());
  for (std::size_t i = 0; i < common.lookups[0].size(); ++i) {
    const air::Lookup& a = common.lookups[0][i];
    const air::Lookup& b = p.proof.common.lookups[0][i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.column, b.column);
    EXPECT_EQ(a.weight, b.weight);
    EXPECT_EQ(a.elements.size(), b.elements.size());
  }
  EXPECT_EQ(common.preprocessed, p.proof.common.preprocessed);
}

TEST(CompositeProof, SameBytesWithOneWorkerAndAll) {
  const IdleProof& p = idle_proof(ProverProfile::Specified);
  CompositeProof single;
  {
    const platform::ScopedParallelismLimit one(1);
    single = prove_composite(p.config, alloc_composite_trace(8192), p.statement, true, p.profile);
  }
  EXPECT_TRUE(single.proof == p.proof.proof);
}

}  // namespace
}  // namespace gq::aipow_zk
