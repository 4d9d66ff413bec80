// Tampering with an accepted opening: each change must be rejected with the error of the first
// check it breaks.
#include <gtest/gtest.h>

#include <functional>

#include "fri/detail/transcript.h"
#include "pcs_test_support.h"

namespace gq::fri {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using test::OpeningFixture;
using test::Rng;
using E = FriError;
using Cap = hash::MmcsError::CapMismatch;

void flip(hash::Tip5Digest& d) { d[0] += Goldilocks::one(); }
void flip(hash::Blake3Digest& d) { d[0] ^= 1; }

template <class Layer>
class PcsTamper : public testing::Test {
 protected:
  using Mmcs = typename Layer::Mmcs;
  using Digest = DigestOf<Mmcs>;
  using Batches = std::vector<VerifierBatch<Digest>>;
  using Proof = FriProof<Digest>;

  PcsTamper() : rng_(200), f_(rng_, {{{6, 3, {0, 1}}, {4, 2, {0}}}, {{6, 2, {0}}, {6, 2, {0}}}}, 2, 1) {
    f_.prove();
    EXPECT_TRUE(f_.verify());
  }

  // Verifies with the challenger in the state the untouched claims leave it, so that a change
  // of the claims reaches the checks without moving the query indices.
  std::expected<void, FriError> verify_keeping_transcript(const Batches& batches, const Proof& proof) const {
    auto challenger = Layer::challenger();
    for (const auto& batch : f_.verifier_batches())
      for (const auto& m : batch.matrices)
        for (const auto& claim : m.claims) detail::observe_ext_slice(challenger, claim.values);
    return verify_fri(f_.pcs, std::span<const VerifierBatch<Digest>>(batches), proof, challenger);
  }

  struct Case {
    const char* name;
    std::function<void(Batches&, Proof&)> tamper;
    FriError expected;
    bool keep_transcript = false;
  };

  void run(const std::vector<Case>& cases) const {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Batches batches = f_.verifier_batches();
      Proof proof = f_.result.proof;
      c.tamper(batches, proof);
      const auto result = c.keep_transcript ? verify_keeping_transcript(batches, proof) : f_.verify(batches, proof);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.expected) << "got " << result.error();
    }
  }

  std::size_t rounds() const { return f_.result.proof.commit_phase_commits.size(); }
  std::size_t arity(std::size_t r) const { return f_.result.proof.query_proofs[0].commit_phase_openings[r].log_arity; }
  std::vector<std::size_t> arities() const {
    std::vector<std::size_t> a;
    for (std::size_t r = 0; r < rounds(); ++r) a.push_back(arity(r));
    return a;
  }
  std::size_t log_max_height() const { return 6 + f_.pcs.fri_params.log_blowup; }

  Rng rng_;
  OpeningFixture<Layer> f_;
};

using TamperLayers = testing::Types<test::L0Layer, test::L1Layer, test::L2Layer>;
TYPED_TEST_SUITE(PcsTamper, TamperLayers);

TYPED_TEST(PcsTamper, ChangedValuesAreRejected) {
  using Batches = typename TestFixture::Batches;
  using Proof = typename TestFixture::Proof;
  const BinomialExtension one = BinomialExtension::one();
  this->run({
      // A claimed value enters the transcript, so every query index moves.
      {"claimed value", [&](Batches& b, Proof&) { b[0].matrices[0].claims[0].values[0] += one; }, E::InputError{Cap{}}},
      // With the indices kept, the wrong reduced opening sits in the first committed row.
      {"claimed value, same indices", [&](Batches& b, Proof&) { b[1].matrices[1].claims[0].values[1] += one; },
       E::CommitPhaseMmcsError{Cap{}}, true},
      {"claimed value at the second point, same indices",
       [&](Batches& b, Proof&) { b[0].matrices[0].claims[1].values[2] += one; }, E::CommitPhaseMmcsError{Cap{}}, true},
      {"opened input value",
       [&](Batches&, Proof& p) { p.query_proofs[3].input_proof[1].opened_values[0][1] += Goldilocks::one(); },
       E::InputError{Cap{}}},
      {"input sibling digest",
       [&](Batches&, Proof& p) {
         flip(p.query_proofs[0].input_proof[0].opening_proof[1]);
       },
       E::InputError{Cap{}}},
      {"commit-phase sibling value",
       [&](Batches&, Proof& p) { p.query_proofs[0].commit_phase_openings[0].sibling_values[0] += one; },
       E::CommitPhaseMmcsError{Cap{}}},
      {"commit-phase sibling value of the last round",
       [&](Batches&, Proof& p) {
         p.query_proofs[5].commit_phase_openings.back().sibling_values.back() += one;
       },
       E::CommitPhaseMmcsError{Cap{}}},
      {"commit-phase sibling digest",
       [&](Batches&, Proof& p) {
         flip(p.query_proofs[1].commit_phase_openings[0].opening_proof[0]);
       },
       E::CommitPhaseMmcsError{Cap{}}},
      // The final polynomial is observed before the indices are drawn.
      {"final polynomial coefficient", [&](Batches&, Proof& p) { p.final_poly[0] += one; }, E::InputError{Cap{}}},
      {"commit-phase cap", [&](Batches&, Proof& p) { std::swap(p.commit_phase_commits[0], p.commit_phase_commits[1]); },
       E::InputError{Cap{}}},
      // Answers in the wrong order answer other indices.
      {"query order", [&](Batches&, Proof& p) { std::swap(p.query_proofs[0], p.query_proofs[1]); },
       E::InputError{Cap{}}},
  });
}

TYPED_TEST(PcsTamper, MalformedShapesAreRejected) {
  using Batches = typename TestFixture::Batches;
  using Proof = typename TestFixture::Proof;
  const std::size_t rounds = this->rounds();
  const auto& params = this->f_.pcs.fri_params;
  const std::size_t max = params.max_log_arity;
  const std::size_t queries = params.num_queries;
  const std::size_t final_len = std::size_t{1} << params.log_final_poly_len;
  std::vector<std::size_t> changed = this->arities();
  changed[0] = changed[0] == 1 ? 2 : 1;
  this->run({
      {"second query with one opening more",
       [&](Batches&, Proof& p) {
         auto& o = p.query_proofs[1].commit_phase_openings;
         o.push_back(o.back());
       },
       E::QueryCommitPhaseOpeningsCountMismatch{1, rounds, rounds + 1}},
      {"one commitment less", [&](Batches&, Proof& p) { p.commit_phase_commits.pop_back(); },
       E::QueryCommitPhaseOpeningsCountMismatch{0, rounds - 1, rounds}},
      {"log arity 0 in query 0",
       [&](Batches&, Proof& p) { p.query_proofs[0].commit_phase_openings[1].log_arity = 0; },
       E::InvalidLogArity{1, 0, max}},
      {"log arity above the maximum in every query",
       [&](Batches&, Proof& p) {
         for (auto& q : p.query_proofs) q.commit_phase_openings[0].log_arity = static_cast<std::uint8_t>(max + 1);
       },
       E::InvalidLogArity{0, max + 1, max}},
      {"log arity 255 in query 0",
       [&](Batches&, Proof& p) { p.query_proofs[0].commit_phase_openings[0].log_arity = 255; },
       E::InvalidLogArity{0, 255, max}},
      // A later query's arities are range-checked like query 0's before the lists are compared;
      // with a largest arity of 2 (layer L0) no other in-range list exists.
      {"log arities of query 2 differ",
       [&](Batches&, Proof& p) {
         p.query_proofs[2].commit_phase_openings[0].log_arity = static_cast<std::uint8_t>(changed[0]);
       },
       max >= 2 ? FriError(E::QueryLogAritiesMismatch{2, this->arities(), changed})
                : FriError(E::InvalidLogArity{0, changed[0], max})},
      {"log arity 0 in query 3 only",
       [&](Batches&, Proof& p) { p.query_proofs[3].commit_phase_openings[rounds - 1].log_arity = 0; },
       E::InvalidLogArity{rounds - 1, 0, max}},
      {"log arity above the maximum in the last query only",
       [&](Batches&, Proof& p) {
         p.query_proofs.back().commit_phase_openings[1].log_arity = static_cast<std::uint8_t>(max + 1);
       },
       E::InvalidLogArity{1, max + 1, max}},
      {"one proof-of-work witness less", [&](Batches&, Proof& p) { p.commit_pow_witnesses.pop_back(); },
       E::CommitPowWitnessCountMismatch{rounds, rounds - 1}},
      {"final polynomial one coefficient longer", [&](Batches&, Proof& p) { p.final_poly.push_back({}); },
       E::FinalPolyLengthMismatch{final_len, final_len + 1}},
      {"final polynomial empty", [&](Batches&, Proof& p) { p.final_poly.clear(); },
       E::FinalPolyLengthMismatch{final_len, 0}},
      {"one query less", [&](Batches&, Proof& p) { p.query_proofs.pop_back(); },
       E::QueryProofCountMismatch{queries, queries - 1}},
      {"no queries", [&](Batches&, Proof& p) { p.query_proofs.clear(); },
       E::GlobalMaxHeightMismatch{this->log_max_height(), params.log_blowup + params.log_final_poly_len}},
      {"one input batch less in query 0", [&](Batches&, Proof& p) { p.query_proofs[0].input_proof.pop_back(); },
       E::InputProofBatchCountMismatch{2, 1}},
      {"one opened row less",
       [&](Batches&, Proof& p) { p.query_proofs[0].input_proof[1].opened_values.pop_back(); },
       E::BatchOpenedValuesCountMismatch{1, 2, 1}},
      {"one input sibling less",
       [&](Batches&, Proof& p) { p.query_proofs[0].input_proof[0].opening_proof.pop_back(); },
       E::InputError{hash::MmcsError::WrongHeight{this->log_max_height() - this->f_.pcs.mmcs.cap_height(),
                                                  this->log_max_height() - this->f_.pcs.mmcs.cap_height() - 1}}},
      {"one sibling value more",
       [&](Batches&, Proof& p) { p.query_proofs[0].commit_phase_openings[0].sibling_values.push_back({}); },
       E::SiblingValuesLengthMismatch{0, (std::size_t{1} << this->arity(0)) - 1, std::size_t{1} << this->arity(0)}},
      {"one claimed value less at a second point",
       [&](Batches& b, Proof&) { b[0].matrices[0].claims[1].values.pop_back(); },
       E::PointEvaluationCountMismatch{0, 0, 1, 3, 2}, true},
      {"matrix without points", [&](Batches& b, Proof&) { b[1].matrices[1].claims.clear(); },
       E::MatrixWithoutOpeningPoints{1, 1}, true},
      {"taller claimed domain",
       [&](Batches& b, Proof&) {
         b[0].matrices[1].domain = field::subgroup_domain_for_height(std::size_t{1} << 7);
       },
       E::GlobalMaxHeightMismatch{this->log_max_height() + 1, this->log_max_height()}, true},
      {"no batches and no input openings",
       [&](Batches& b, Proof& p) {
         b.clear();
         for (auto& q : p.query_proofs) q.input_proof.clear();
       },
       E::MissingInitialReducedOpening{this->log_max_height()}, true},
  });
}

// Every single claimed value, every value opened from an input batch and every sibling value of
// the first and the last query, changed one at a time.
TYPED_TEST(PcsTamper, EverySingleValueChangeIsRejected) {
  const auto& f = this->f_;
  const BinomialExtension one = BinomialExtension::one();
  const auto expect_rejected = [&](const auto& batches, const auto& proof, const FriError& expected) {
    const auto result = f.verify(batches, proof);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), expected);
  };
  const auto batches = f.verifier_batches();
  for (std::size_t b = 0; b < batches.size(); ++b)
    for (std::size_t k = 0; k < batches[b].matrices.size(); ++k)
      for (std::size_t j = 0; j < batches[b].matrices[k].claims.size(); ++j)
        for (std::size_t c = 0; c < batches[b].matrices[k].claims[j].values.size(); ++c) {
          SCOPED_TRACE(testing::Message() << "claim " << b << " " << k << " " << j << " " << c);
          auto tampered = batches;
          tampered[b].matrices[k].claims[j].values[c] += one;
          expect_rejected(tampered, f.result.proof, E::InputError{Cap{}});
        }
  const auto& proof = f.result.proof;
  const auto& q0 = proof.query_proofs.front();
  for (std::size_t b = 0; b < q0.input_proof.size(); ++b)
    for (std::size_t k = 0; k < q0.input_proof[b].opened_values.size(); ++k)
      for (std::size_t c = 0; c < q0.input_proof[b].opened_values[k].size(); ++c) {
        SCOPED_TRACE(testing::Message() << "input value " << b << " " << k << " " << c);
        auto tampered = proof;
        tampered.query_proofs.front().input_proof[b].opened_values[k][c] += Goldilocks::one();
        expect_rejected(batches, tampered, E::InputError{Cap{}});
      }
  for (std::size_t q : {std::size_t{0}, proof.query_proofs.size() - 1})
    for (std::size_t r = 0; r < this->rounds(); ++r)
      for (std::size_t s = 0; s < proof.query_proofs[q].commit_phase_openings[r].sibling_values.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "sibling " << q << " " << r << " " << s);
        auto tampered = proof;
        tampered.query_proofs[q].commit_phase_openings[r].sibling_values[s] += one;
        expect_rejected(batches, tampered, E::CommitPhaseMmcsError{Cap{}});
      }
}

// Rounds appended with valid arities push the implied height past 2^32: refused before any
// domain of that size is formed.
TYPED_TEST(PcsTamper, ImpliedHeightAboveTwoAdicityIsRefused) {
  using Proof = typename TestFixture::Proof;
  Proof proof = this->f_.result.proof;
  const std::size_t last = this->arity(this->rounds() - 1);
  std::size_t extra = 0;
  std::size_t height = this->log_max_height();
  while (height <= 32) {
    height += last;
    ++extra;
  }
  for (std::size_t i = 0; i < extra; ++i) {
    proof.commit_phase_commits.push_back(proof.commit_phase_commits.back());
    proof.commit_pow_witnesses.push_back(proof.commit_pow_witnesses.back());
    for (auto& q : proof.query_proofs) q.commit_phase_openings.push_back(q.commit_phase_openings.back());
  }
  const auto result = this->f_.verify(this->f_.verifier_batches(), proof);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), FriError(E::GlobalMaxHeightTooLarge{height, 32}));
}

TYPED_TEST(PcsTamper, ZeroQueriesIsRefusedFirst) {
  auto pcs = TypeParam::pcs();
  pcs.fri_params.num_queries = 0;
  auto challenger = TypeParam::challenger();
  const auto before = challenger;
  const auto batches = this->f_.verifier_batches();
  const auto result = verify_fri(pcs, std::span<const typename TestFixture::Batches::value_type>(batches),
                                 this->f_.result.proof, challenger);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), FriError(E::ZeroQueries{}));
  EXPECT_TRUE(challenger == before) << "nothing may be sampled before the check";
}

// With zero proof-of-work bits, as in every layer, no witness is observed, and each must be 0:
// another word would give a second valid proof of the same opening.
TYPED_TEST(PcsTamper, WitnessesMustBeZeroWithoutProofOfWork) {
  using Batches = typename TestFixture::Batches;
  using Proof = typename TestFixture::Proof;
  const auto& proof = this->f_.result.proof;
  ASSERT_EQ(proof.query_pow_witness, Goldilocks::zero());
  for (const Goldilocks& w : proof.commit_pow_witnesses) ASSERT_EQ(w, Goldilocks::zero());
  this->run({
      {"first commit witness", [](Batches&, Proof& p) { p.commit_pow_witnesses.front() = Goldilocks(12345); },
       E::InvalidPowWitness{}},
      {"last commit witness", [](Batches&, Proof& p) { p.commit_pow_witnesses.back() = Goldilocks::one(); },
       E::InvalidPowWitness{}},
      {"query witness", [](Batches&, Proof& p) { p.query_pow_witness = Goldilocks(678); }, E::InvalidPowWitness{}},
      {"query witness p - 1", [](Batches&, Proof& p) { p.query_pow_witness = Goldilocks(Goldilocks::order - 1); },
       E::InvalidPowWitness{}},
  });
}

// The verifier names the point that equals the LDE point of a query's row.
TYPED_TEST(PcsTamper, OpeningPointOnTheQueryRowIsNamed) {
  using Digest = typename TestFixture::Digest;
  const auto& f = this->f_;
  const auto& params = f.pcs.fri_params;
  // Replay the transcript up to the first query index.
  auto challenger = TypeParam::challenger();
  const auto batches = f.verifier_batches();
  for (const auto& batch : batches)
    for (const auto& m : batch.matrices)
      for (const auto& claim : m.claims) detail::observe_ext_slice(challenger, claim.values);
  challenger.sample_ext_element();
  for (std::size_t r = 0; r < this->rounds(); ++r) {
    challenger.observe_cap_ref(f.result.proof.commit_phase_commits[r]);
    challenger.sample_ext_element();
  }
  detail::observe_ext_slice(challenger, f.result.proof.final_poly);
  for (std::size_t o : this->arities()) challenger.observe(Goldilocks(o));
  const std::size_t u = this->log_max_height();
  const std::size_t index = challenger.sample_bits(u);
  (void)params;

  // Matrix 1 of batch 0 has log height 4 + log_blowup.
  const std::size_t lh = 4 + f.pcs.fri_params.log_blowup;
  const Goldilocks x = Goldilocks::generator() * Goldilocks::two_adic_generator(lh).exp_u64(
                                                     field::reverse_bits_len(index >> (u - lh), lh));
  std::vector<VerifierBatch<Digest>> tampered = batches;
  tampered[0].matrices[1].claims[0].point = BinomialExtension(x);
  const auto result = this->verify_keeping_transcript(tampered, f.result.proof);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), FriError(E::OpeningPointMatchesQueryPoint{0, 1, 0}));
}

}  // namespace
}  // namespace gq::fri
