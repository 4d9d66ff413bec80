// What an honest prover cannot make pass: committed data of too high a degree, and proof-of-work
// witnesses that do not grind.
#include <gtest/gtest.h>

#include "fri/opening.h"
#include "pcs_test_support.h"

namespace gq::fri {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using field::RowMajorMatrix;
using test::Rng;
using E = FriError;

template <class Layer>
class PcsSoundness : public testing::Test {
 protected:
  using Mmcs = typename Layer::Mmcs;
  using Digest = DigestOf<Mmcs>;

  // Commits `lde` as it is (no extension), opens it at one point with the honest prover and
  // verifies with the domain of the rows the opening interpolates.
  std::expected<void, FriError> open_and_verify(RowMajorMatrix<Goldilocks> lde, const BinomialExtension& z) {
    const auto pcs = Layer::pcs();
    const std::size_t log_n = field::log2_strict(lde.height()) - pcs.fri_params.log_blowup;
    std::vector<RowMajorMatrix<Goldilocks>> matrices;
    matrices.push_back(std::move(lde));
    const auto [cap, tree] = commit_lde_matrices(pcs, std::move(matrices));
    std::vector<OpeningBatch<Mmcs>> batches = {{&tree, {{z}}}};
    auto prover_challenger = Layer::challenger();
    const auto result = open_and_prove_fri(pcs, std::span<const OpeningBatch<Mmcs>>(batches), prover_challenger);

    std::vector<VerifierBatch<Digest>> claims = {
        {cap, {{hash::subgroup_domain_for_height(std::size_t{1} << log_n), {{z, result.opened_values[0][0][0]}}}}}};
    auto verifier_challenger = Layer::challenger();
    return verify_pcs_opening(pcs, std::span<const VerifierBatch<Digest>>(claims), result.proof, verifier_challenger);
  }
};

using Layers = testing::Types<test::L0Layer, test::L1Layer, test::L2Layer>;
TYPED_TEST_SUITE(PcsSoundness, Layers);

// Random values are no low-degree extension: every seed is rejected at the final polynomial.
TYPED_TEST(PcsSoundness, RandomValuesAreRejected) {
  const std::size_t log_blowup = TypeParam::pcs().fri_params.log_blowup;
  for (std::uint64_t seed = 0; seed < 6; ++seed) {
    SCOPED_TRACE(seed);
    Rng rng(700 + seed);
    const auto result = this->open_and_verify(RowMajorMatrix<Goldilocks>(rng.elements(std::size_t{2} << (5 + log_blowup)), 2),
                                              rng.ext());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), FriError(E::FinalPolyMismatch{}));
  }
}

// One degree above the bound: the extension of a polynomial with n + 1 coefficients over
// n-row traces.
TYPED_TEST(PcsSoundness, DegreeOneAboveTheBoundIsRejected) {
  const std::size_t log_blowup = TypeParam::pcs().fri_params.log_blowup;
  const std::size_t log_n = 5, log_lde = log_n + log_blowup;
  for (std::uint64_t seed = 0; seed < 3; ++seed) {
    SCOPED_TRACE(seed);
    Rng rng(710 + seed);
    const std::vector<Goldilocks> coeffs = rng.elements((std::size_t{1} << log_n) + 1);
    const std::vector<Goldilocks> points = standard_coset_points(log_lde);
    std::vector<Goldilocks> values(points.size());
    for (std::size_t j = 0; j < points.size(); ++j) values[j] = test::naive_eval_base(coeffs, points[j]);
    const auto result = this->open_and_verify(RowMajorMatrix<Goldilocks>(values, 1), rng.ext());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), FriError(E::FinalPolyMismatch{}));
  }
}

// With proof-of-work bits the prover grinds real witnesses and the verifier checks them.
TYPED_TEST(PcsSoundness, ProofOfWorkWitnessesAreChecked) {
  Rng rng(720);
  test::OpeningFixture<TypeParam> f(rng, {{{6, 2, {0, 1}}}}, 2);
  f.pcs.fri_params.commit_pow_bits = 5;
  f.pcs.fri_params.query_pow_bits = 6;
  f.prove();
  ASSERT_TRUE(f.verify());

  auto bad_commit = f.result.proof;
  bad_commit.commit_pow_witnesses.back() += Goldilocks::one();
  auto bad_query = f.result.proof;
  bad_query.query_pow_witness += Goldilocks::one();
  for (const auto* proof : {&bad_commit, &bad_query}) {
    const auto result = f.verify(f.verifier_batches(), *proof);
    // A neighbouring witness passes with probability 2^-bits; the seed fixes this run.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), FriError(E::InvalidPowWitness{}));
  }
}

}  // namespace
}  // namespace gq::fri
