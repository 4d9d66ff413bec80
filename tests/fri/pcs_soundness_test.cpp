// What an honest prover cannot make pass: committed data of too high a degree, proof-of-work
// witnesses that do not grind, wrong claims on a constant polynomial, and a FRI run that leaves
// out one of the reduced openings.
#include <gtest/gtest.h>

#include "fri/detail/transcript.h"
#include "fri/opening.h"
#include "fri/prover_impl.h"
#include "fri/two_adic_pcs_impl.h"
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
    std::vector<OpeningBatch<Mmcs>> batches = {{&tree, {{z}}, {}}};
    auto prover_challenger = Layer::challenger();
    const auto result = open_and_prove_fri(pcs, std::span<const OpeningBatch<Mmcs>>(batches), prover_challenger);

    std::vector<VerifierBatch<Digest>> claims = {
        {cap, {{field::subgroup_domain_for_height(std::size_t{1} << log_n), {{z, result.opened_values[0][0][0]}}}}}};
    auto verifier_challenger = Layer::challenger();
    return verify_pcs_opening(pcs, std::span<const VerifierBatch<Digest>>(claims), result.proof, verifier_challenger);
  }
};

using Layers = testing::Types<test::L0Layer, test::L0LargeLayer, test::L1Layer, test::L2Layer>;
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
    for (std::size_t j = 0; j < points.size(); ++j) values[j] = test::naive_eval(coeffs, points[j]);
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

// A trace of one row holds a constant polynomial, whose reduced opening sits at the final height
// of layer L0 and must vanish at every query: a wrong claim there is caught before any folding,
// even with the query indices of the honest claims.
template <class Layer>
class ConstantPolynomialClaims : public testing::Test {};
using L0Layers = testing::Types<test::L0Layer, test::L0LargeLayer>;
TYPED_TEST_SUITE(ConstantPolynomialClaims, L0Layers);

TYPED_TEST(ConstantPolynomialClaims, WrongClaimOnATraceOfOneRowIsRejected) {
  using Digest = DigestOf<typename TypeParam::Mmcs>;
  Rng rng(730);
  test::OpeningFixture<TypeParam> f(rng, {{{6, 2, {0}}, {0, 1, {0, 1}}}}, 2);
  f.prove();
  ASSERT_TRUE(f.verify());
  // The honest claims of the one-row matrix are its constant at both points.
  EXPECT_EQ(f.result.opened_values[0][1][0], f.result.opened_values[0][1][1]);

  for (std::size_t point : {0, 1}) {
    SCOPED_TRACE(point);
    auto challenger = TypeParam::challenger();
    const std::vector<VerifierBatch<Digest>> honest = f.verifier_batches();
    for (const auto& batch : honest)
      for (const auto& m : batch.matrices)
        for (const auto& claim : m.claims) detail::observe_ext_slice(challenger, claim.values);
    std::vector<VerifierBatch<Digest>> tampered = honest;
    tampered[0].matrices[1].claims[point].values[0] += BinomialExtension::one();
    const auto result =
        verify_fri(f.pcs, std::span<const VerifierBatch<Digest>>(tampered), f.result.proof, challenger);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), FriError(E::FinalPolyMismatch{}));
  }
}

// A prover that hands FRI only the tallest reduced opening folds past the height of the smaller
// one (arities up to 8 need not stop there); the verifier, which reduces every opened matrix,
// finds that opening never merged.
template <class Layer>
class SkippedReducedOpening : public testing::Test {};
using WideArityLayers = testing::Types<test::L1Layer, test::L2Layer>;
TYPED_TEST_SUITE(SkippedReducedOpening, WideArityLayers);

TYPED_TEST(SkippedReducedOpening, IsReportedAsUnconsumed) {
  using Mmcs = typename TypeParam::Mmcs;
  Rng rng(740);
  // Extension log heights 6 + b and 4 + b over a final height of 2 + b: the honest schedule is
  // 2, 2; without the smaller opening it is 3, 1, passing 4 + b by.
  test::OpeningFixture<TypeParam> f(rng, {{{6, 2, {0}}}, {{4, 1, {0, 1}}}}, 2);
  const std::size_t log_blowup = f.pcs.fri_params.log_blowup;
  const auto batches = f.opening_batches();
  const std::span<const OpeningBatch<Mmcs>> batch_span(batches);

  // The opening's steps as the honest prover takes them, up to the hand-over to FRI.
  const detail::OpeningRequests requests = detail::opening_requests(batch_span, log_blowup);
  const std::size_t log_max_height = 6 + log_blowup;
  ASSERT_EQ(requests.max_height, std::size_t{1} << log_max_height);
  auto challenger = TypeParam::challenger();
  detail::ReducedOpenings reduced =
      detail::open_and_reduce(f.pcs.dft, std::span<const std::vector<MatrixOpening>>(requests.requests),
                              log_max_height, log_blowup, challenger);
  f.result.opened_values = std::move(reduced.opened_values);
  std::vector<Codeword> inputs = std::move(reduced.fri_inputs);
  ASSERT_EQ(inputs.size(), 2u);
  inputs.pop_back();

  f.result.proof = prove_fri(f.pcs.fri_params, std::move(inputs), challenger,
                             detail::batch_input_opener(f.pcs, batch_span, log_max_height));
  std::vector<std::size_t> arities;
  for (const auto& o : f.result.proof.query_proofs.front().commit_phase_openings) arities.push_back(o.log_arity);
  ASSERT_EQ(arities, (std::vector<std::size_t>{3, 1}));

  const auto result = f.verify();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), FriError(E::UnconsumedReducedOpenings{4 + log_blowup, 1}));
}

}  // namespace
}  // namespace gq::fri
