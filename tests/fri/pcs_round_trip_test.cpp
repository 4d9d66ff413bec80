#include <gtest/gtest.h>

#include <numeric>

#include "pcs_test_support.h"

namespace gq::fri {
namespace {

using test::MatrixSpec;
using test::OpeningFixture;
using test::Rng;
using field::BinomialExtension;
using field::Goldilocks;

template <class Layer>
class PcsRoundTrip : public testing::Test {};
using Layers = testing::Types<test::L0Layer, test::L0LargeLayer, test::L1Layer, test::L2Layer>;
TYPED_TEST_SUITE(PcsRoundTrip, Layers);

// Checks the invariants every proof of the prover satisfies.
template <class Layer>
void expect_well_formed(const OpeningFixture<Layer>& f, std::size_t log_max_height) {
  const auto& proof = f.result.proof;
  const auto& params = f.pcs.fri_params;
  const std::size_t rounds = proof.commit_phase_commits.size();
  EXPECT_EQ(proof.commit_pow_witnesses.size(), rounds);
  EXPECT_EQ(proof.final_poly.size(), std::size_t{1} << params.log_final_poly_len);
  ASSERT_EQ(proof.query_proofs.size(), params.num_queries);
  std::vector<std::size_t> arities;
  for (const auto& o : proof.query_proofs.front().commit_phase_openings) arities.push_back(o.log_arity);
  EXPECT_EQ(params.log_blowup + params.log_final_poly_len + std::accumulate(arities.begin(), arities.end(), 0u),
            log_max_height);
  for (const auto& q : proof.query_proofs) {
    EXPECT_EQ(q.input_proof.size(), f.specs.size());
    ASSERT_EQ(q.commit_phase_openings.size(), rounds);
    for (std::size_t r = 0; r < rounds; ++r) {
      const auto& o = q.commit_phase_openings[r];
      EXPECT_EQ(o.log_arity, arities[r]);
      EXPECT_GE(o.log_arity, 1u);
      EXPECT_LE(o.log_arity, params.max_log_arity);
      EXPECT_EQ(o.sibling_values.size(), (std::size_t{1} << o.log_arity) - 1);
    }
  }
  for (const auto& w : proof.commit_pow_witnesses) EXPECT_EQ(w, Goldilocks::zero());
  EXPECT_EQ(proof.query_pow_witness, Goldilocks::zero());
}

// Several batches; matrices of several heights in one batch; quotient chunks on shifted cosets;
// one, two and three points per matrix, one of them given twice.
TYPED_TEST(PcsRoundTrip, SeveralHeightsBatchesAndPoints) {
  Rng rng(100);
  OpeningFixture<TypeParam> f(rng,
                              {{{5, 3, {0, 1}}, {3, 2, {0}}},
                               {{5, 2, {0}}, {5, 2, {0}}},
                               {{4, 4, {2, 2, 1}}, {6, 1, {1}}}},
                              3, /*quotient_batch=*/1);
  f.prove();
  for (std::size_t b = 0; b < f.specs.size(); ++b)
    for (std::size_t k = 0; k < f.specs[b].size(); ++k)
      for (std::size_t j = 0; j < f.specs[b][k].points.size(); ++j)
        for (std::size_t c = 0; c < f.specs[b][k].width; ++c)
          EXPECT_EQ(f.result.opened_values[b][k][j][c],
                    test::naive_eval(f.polys[b][k][c], f.pool[f.specs[b][k].points[j]]))
              << "batch " << b << " matrix " << k << " point " << j << " column " << c;
  expect_well_formed(f, 6 + f.pcs.fri_params.log_blowup);
  EXPECT_TRUE(f.verify());
}

// The smallest trace each layer can open next to a taller one, and a single matrix alone.
TYPED_TEST(PcsRoundTrip, SmallestHeightsAndASingleMatrix) {
  Rng rng(101);
  OpeningFixture<TypeParam> two(rng, {{{9, 2, {0}}}, {{3, 1, {0, 1}}}}, 2);
  two.prove();
  expect_well_formed(two, 9 + two.pcs.fri_params.log_blowup);
  EXPECT_TRUE(two.verify());

  OpeningFixture<TypeParam> one(rng, {{{3, 1, {0}}}}, 1);
  one.prove();
  expect_well_formed(one, 3 + one.pcs.fri_params.log_blowup);
  EXPECT_TRUE(one.verify());
}

// Proving does not depend on the number of workers.
TYPED_TEST(PcsRoundTrip, OneWorkerAndManyGiveTheSameProof) {
  Rng rng_a(102), rng_b(102);
  OpeningFixture<TypeParam> many(rng_a, {{{7, 3, {0, 1}}, {5, 2, {1}}}}, 2);
  many.prove();
  OpeningFixture<TypeParam> one(rng_b, {{{7, 3, {0, 1}}, {5, 2, {1}}}}, 2);
  {
    platform::ScopedParallelismLimit limit(1);
    one.prove();
  }
  EXPECT_EQ(one.result.proof, many.result.proof);
  EXPECT_EQ(one.result.opened_values, many.result.opened_values);
}

template <class Layer>
class PcsStreamedRoundTrip : public testing::Test {};
using StreamingLayers = testing::Types<test::L0Layer, test::L0LargeLayer, test::L1Layer>;
TYPED_TEST_SUITE(PcsStreamedRoundTrip, StreamingLayers);

// Batches committed without their extensions open to the same proof, word for word, as the same
// batches committed whole: opened values from the coefficients, reduced openings from the
// extension of one combined polynomial, queried rows evaluated at their points. Beside whole
// batches of other heights and quotient chunks; the smallest height, a single matrix, several
// matrices of one height, and on one worker.
TYPED_TEST(PcsStreamedRoundTrip, GiveTheProofOfTheWholeExtensions) {
  struct Case {
    std::vector<std::vector<MatrixSpec>> specs;
    std::size_t points;
    std::size_t quotient_batch;
    std::vector<std::size_t> streamed;
  };
  const Case cases[] = {
      {{{{6, 5, {0, 1}}}, {{6, 2, {0}}, {6, 2, {0}}}, {{4, 3, {2}}, {3, 1, {1}}}}, 3, 1, {0}},
      {{{{5, 3, {0}}, {5, 12, {0, 1}}, {5, 1, {1}}}}, 2, SIZE_MAX, {0}},
      {{{{3, 2, {0}}}, {{7, 21, {1, 0}}}}, 2, SIZE_MAX, {0, 1}},
      {{{{3, 3, {0}}}}, 1, SIZE_MAX, {0}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << TypeParam::name << ", case " << i);
    const Case& c = cases[i];
    Rng whole_rng(110 + i), streamed_rng(110 + i);
    OpeningFixture<TypeParam> whole(whole_rng, c.specs, c.points, c.quotient_batch);
    OpeningFixture<TypeParam> streamed(streamed_rng, c.specs, c.points, c.quotient_batch, c.streamed);
    for (std::size_t b : c.streamed) {
      EXPECT_EQ(streamed.commitments[b].first, whole.commitments[b].first) << "batch " << b;
      EXPECT_TRUE(streamed.commitments[b].second.leaves.empty());
    }
    whole.prove();
    streamed.prove();
    EXPECT_EQ(streamed.result.opened_values, whole.result.opened_values);
    EXPECT_EQ(streamed.result.proof, whole.result.proof);
    EXPECT_TRUE(streamed.verify());
    OpeningFixture<TypeParam> one = streamed;
    {
      platform::ScopedParallelismLimit limit(1);
      one.prove();
    }
    EXPECT_EQ(one.result.proof, whole.result.proof);
  }
}

// Openings a caller must never ask for stop the prover before it writes a wrong proof.
TYPED_TEST(PcsRoundTrip, BrokenOpeningRequestsAbort) {
  using Mmcs = typename TypeParam::Mmcs;
  Rng rng(103);
  // Batch 0 commits a short matrix and then a tall one.
  const OpeningFixture<TypeParam> f(rng, {{{3, 1, {0}}, {5, 1, {0}}}}, 1);
  const auto open = [&](std::vector<std::vector<BinomialExtension>> points) {
    std::vector<OpeningBatch<Mmcs>> batches = {{&f.commitments[0].second, std::move(points), {}}};
    auto challenger = TypeParam::challenger();
    open_and_prove_fri(f.pcs, std::span<const OpeningBatch<Mmcs>>(batches), challenger);
  };
  const auto open_nothing = [&] {
    BaseTreeOf<Mmcs> empty;
    std::vector<OpeningBatch<Mmcs>> batches = {{&empty, {}, {}}};
    auto challenger = TypeParam::challenger();
    open_and_prove_fri(f.pcs, std::span<const OpeningBatch<Mmcs>>(batches), challenger);
  };
  EXPECT_DEATH(open_nothing(), "No Matrices Supplied\\?");
  // One point list for two matrices: the tall one is not opened, yet the queries span its rows.
  EXPECT_DEATH(open({{f.pool[0]}}), "the tallest committed matrix has no list of opening points");
  // An empty list still opens it (its reduced opening is zero).
  open({{f.pool[0]}, {}});
}

}  // namespace
}  // namespace gq::fri
