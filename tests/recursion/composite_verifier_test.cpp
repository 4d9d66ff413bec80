// The verifier circuit of layer L1 on real L0 proofs: a small AI-PoW job's composite proof is
// verified in the circuit (after the five statement-digest inputs that layer L1 allocates
// first), every transcript sample equals the native verifier's, and a changed opened value or
// public value fails the run.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "aipow_zk/composite_proof.h"
#include "aipow_zk/statement_test_support.h"
#include "aipow_zk/trace_statement.h"
#include "verifier_circuit_support.h"

namespace gq::recursion {
namespace {

using aipow_zk::CompositeFullAir;
using field::Goldilocks;
using platform::ProverProfile;

// Sub-block-major, co-location on, several A rows per chunk: the smallest trace height.
const aipow_zk::test::Job& small_job() {
  static const aipow_zk::test::Job job{"small", {8, 256, 4, 32, 2, 0}, {{1, 5}, {0, 3}}};
  return job;
}

struct L0 {
  explicit L0(ProverProfile profile) {
    const auto instance = aipow_zk::test::make_instance(small_job(), profile, 11);
    const std::uint64_t height = aipow_zk::test::height_for(instance.witness);
    auto built = aipow_zk::build_composite_trace(instance.witness, height);
    EXPECT_TRUE(built.has_value());
    const auto inputs = aipow_zk::read_public_inputs_from_trace(built->trace);
    public_values = {inputs.to_public_values()};
    config = std::make_unique<aipow_zk::CompositeStarkConfig>(
        aipow_zk::composite_stark_config(aipow_zk::composite_fri_choice(height)));
    proof = aipow_zk::prove_composite(*config, std::move(built->trace), inputs, built->fold_mode, profile);
    airs.emplace_back(std::make_shared<const aipow_zk::ProgramMatrix>(proof.program), built->fold_mode, profile);
    EXPECT_TRUE(aipow_zk::verify_composite_proof(*config, proof.program, proof.proof, inputs, built->fold_mode, profile)
                    .has_value());
  }
  std::unique_ptr<aipow_zk::CompositeStarkConfig> config;
  aipow_zk::CompositeProof proof;
  std::vector<CompositeFullAir> airs;
  std::vector<std::vector<Goldilocks>> public_values;
};

constexpr std::size_t statement_digest_inputs = 5;

// One case per profile: each proves and verifies an L0 proof of its own, so the two can run side
// by side (under the sanitizers each is one of the suite's longest cases).
class CompositeVerifierCircuit : public testing::TestWithParam<ProverProfile> {};

TEST_P(CompositeVerifierCircuit, AgreesWithTheNativeVerifierAndRejectsTampering) {
  const ProverProfile profile = GetParam();
  const L0 l0(profile);
  const auto& proof = l0.proof.proof;
  const auto& common = l0.proof.common;
  const auto samples = test::native_samples<hash::Tip5Permutation>(
      l0.config->pcs, std::span<const CompositeFullAir>(l0.airs), proof,
      std::span<const std::vector<Goldilocks>>(l0.public_values), common);
  auto built = test::build_verifier_of<CompositeFullAir>(l0.airs, proof, common, l0.public_values,
                                                         test::fri_params_of(*l0.config), profile,
                                                         statement_digest_inputs);
  ASSERT_TRUE(built.has_value()) << error_message(built.error());
  auto traces = test::run_verifier(*built, proof, common, l0.public_values, statement_digest_inputs);
  ASSERT_TRUE(traces.has_value()) << circuit::error_message(traces.error());
  ASSERT_EQ(built->probes.samples.size(), samples.size());
  for (std::size_t k = 0; k < samples.size(); ++k)
    ASSERT_EQ(test::value_of(*built, *traces, built->probes.samples[k]), circuit::ExtField(samples[k])) << k;

  auto tampered = proof;
  tampered.opened_values[0].trace_local[1234] += Goldilocks::one();
  auto run = test::run_verifier(*built, tampered, common, l0.public_values, statement_digest_inputs);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().kind, circuit::CircuitError::Kind::WitnessConflict);
  auto other_values = l0.public_values;
  other_values[0][20] += Goldilocks::one();
  run = test::run_verifier(*built, proof, common, other_values, statement_digest_inputs);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().kind, circuit::CircuitError::Kind::WitnessConflict);
}

INSTANTIATE_TEST_SUITE_P(Profiles, CompositeVerifierCircuit,
                         testing::Values(ProverProfile::Specified, ProverProfile::Hardened),
                         [](const auto& info) { return std::string(platform::profile_name(info.param)); });

}  // namespace
}  // namespace gq::recursion
