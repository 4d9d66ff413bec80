// Shape checks of the FRI verification and of the batch verifier on targets built by hand, and
// the lookup challenges' bus numbering.

#include <gtest/gtest.h>

#include "circuit/ops/tip5_perm.h"
#include "recursion_test_support.h"
#include "recursion/batch_stark_verifier.h"
#include "stark/lookup_setup.h"
#include "stark/test_batches.h"

namespace gq::recursion {
namespace {

using test::tip5_builder;


// FRI targets with the given log arities and one query whose openings match them (unless told
// otherwise), a final polynomial of `final_len` coefficients.
FriProofTargets fri_targets(CircuitBuilder& b, const std::vector<std::size_t>& arities, std::size_t final_len,
                            bool with_openings = true) {
  // The targets carry no values, only allocated inputs, since these tests stop at shape checks
  // while the circuit is being built.
  FriProofTargets f;
  for (std::size_t k = 0; k < arities.size(); ++k) {
    f.commit_phase_commits.push_back({b.alloc_public_inputs(5)});
    f.commit_pow_witnesses.push_back(b.alloc_public_inputs(1)[0]);
  }
  QueryProofTargets q;
  q.input_proof.push_back({{b.alloc_private_inputs(1)}});
  if (with_openings) {
    // Each sibling takes two base inputs, so a phase of log arity 1 has 2 and one of log arity 2
    // has 6. A log arity of 32 would allocate billions, which is why the tests with such phases
    // turn the openings off.
    for (const std::size_t la : arities)
      q.commit_phase_openings.push_back({b.alloc_private_inputs(2 * ((std::size_t{1} << la) - 1)), la});
  }
  f.query_proofs.push_back(q);
  f.final_poly = b.alloc_public_inputs(final_len);
  f.log_arities = arities;
  f.query_pow_witness = b.alloc_public_inputs(1)[0];
  return f;
}

// With merkle false the permutation config keeps its default, and commitments are not checked. The
// query count matches the single query that fri_targets builds.
FriVerifierParams params(std::size_t log_blowup, std::size_t log_final, bool merkle = true) {
  FriVerifierParams p;
  if (merkle) p.permutation_config = PermOpConfig(circuit::Tip5Config::goldilocks_w16_r5());
  p.log_blowup = log_blowup;
  p.log_final_poly_len = log_final;
  p.num_queries = 1;
  return p;
}

// Gives each call a fresh challenger and turns the result into text, with "ok" for success.
// Expression id 0 stands in for every challenge, as only their number matters to the shape checks.
// The builder is shared between calls and may keep growing.
std::string entry_error(CircuitBuilder& b, const FriProofTargets& f, const FriVerifierParams& p,
                        std::span<const OpeningRound> rounds, std::size_t challenge_count) {
  CircuitChallenger challenger;
  std::vector<ExprId> challenges(challenge_count, ExprId{0});
  auto r = verify_fri_entry(b, challenges, challenger, rounds, f, p);
  return r ? std::string("ok") : error_message(r.error());
}

TEST(FriVerifierShape, EntryBounds) {
  CircuitBuilder b = tip5_builder();
  // L = 32 + 32 = 64 passes the entry (the next check is the openings' count); 65 does not.
  const FriProofTargets l64 = fri_targets(b, {32, 32}, 1, false);
  // Two phases need three challenges, one for each phase and one more.
  EXPECT_EQ(entry_error(b, l64, params(0, 0), {}, 3),
            "Invalid proof shape: query 0: commit-phase opening count must equal number of phases: expected 2, got 0");
  const FriProofTargets l65 = fri_targets(b, {32, 33}, 1, false);
  EXPECT_EQ(entry_error(b, l65, params(0, 0), {}, 3),
            "Invalid proof shape: log_max_height 65 exceeds base field bit width 64");
  // The same targets also lack openings, so getting the query count error shows that this check
  // comes before the openings are looked at. The short challenge vector below is caught early in
  // the same way.
  FriVerifierParams two_queries = params(0, 0);
  two_queries.num_queries = 2;
  EXPECT_EQ(entry_error(b, l64, two_queries, {}, 3),
            "Invalid proof shape: FRI proof has 1 queries but verifier params require at least 2");
  EXPECT_EQ(entry_error(b, l64, params(0, 0), {}, 2),
            "Invalid proof shape: FRI challenge vector is too short: expected at least 3, got 2");
}

// The shape errors are values: a test compares the kind and numbers, and the text is built from
// them in one place.
TEST(FriVerifierShape, ShapeErrorsAreValues) {
  using K = FriShapeErrorKind;
  CircuitBuilder b = tip5_builder();
  const FriProofTargets l64 = fri_targets(b, {32, 32}, 1, false);
  FriVerifierParams two_queries = params(0, 0);
  two_queries.num_queries = 2;
  CircuitChallenger challenger;
  const std::vector<ExprId> challenges(3, ExprId{0});
  const auto r = verify_fri_entry(b, challenges, challenger, {}, l64, two_queries);
  ASSERT_FALSE(r.has_value());
  // The numbers are stored in the order in which the message prints them: 1 query found, then 2
  // required.
  EXPECT_EQ(r.error(), RecursionVerificationError::fri_shape(K::TooFewQueries, {1, 2}));
  EXPECT_EQ(debug_string(r.error()),
            "InvalidProofShape(\"FRI proof has 1 queries but verifier params require at least 2\")");

  struct Case {
    FriShapeError error;
    const char* message;
  };
  // The meaning of the numbers depends on the kind. In the second entry they are query 1, phase 0,
  // expected 3 and got 2. Only the commitment failure carries a builder error, whose own text
  // follows the prefix.
  const Case cases[] = {
      {{K::NoQueries, {}, std::nullopt}, "FRI proof must have at least one query"},
      {{K::LogArityMismatch, {1, 0, 3, 2}, std::nullopt},
       "query 1 phase 0: log_arity disagrees with global FRI schedule: expected 3, got 2"},
      {{K::FinalPolyLogLengthNotUsizePower, {64}, std::nullopt},
       "FRI final polynomial log-length 64 cannot be represented as a usize power of two"},
      {{K::BatchMmcs, {1}, circuit::CircuitBuilderError::invalid_merkle_cap("empty commitment cap")},
       "MMCS verification failed for batch 1: Invalid Merkle cap: empty commitment cap"},
      {{K::BatchOpenedColumnsMismatch, {2, 3}, std::nullopt},
       "batch 2 mat 3: opened_values columns must match point_values columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(error_message(c.error), c.message);
  }
}

TEST(FriVerifierShape, PhaseFoldingToHeightZeroIsRefused) {
  // log blowup and final length 0: the one phase folds a codeword of 2 values to 1.
  CircuitBuilder b = tip5_builder();
  const FriProofTargets f = fri_targets(b, {1}, 1);
  const ExprId z = b.alloc_public_inputs(1)[0];
  // One matrix of log height 1, opened at z in a single column. It matches the query height L = 1,
  // so the height checks pass and the phase check is reached.
  std::vector<OpeningRound> rounds{
      {{b.alloc_public_inputs(5)}, {{stark::trace_domain(1), {{z, {b.alloc_private_inputs(1)[0]}}}}}}};
  EXPECT_EQ(entry_error(b, f, params(0, 0), rounds, 2),
            "Invalid proof shape: FRI commit phase 0 folds to log height 0 and cannot be checked against its commitment");
  // Without Merkle checks the chain is only folded, and builds.
  EXPECT_EQ(entry_error(b, f, params(0, 0, false), rounds, 2), "ok");
}

TEST(FriVerifierShape, FinalPolynomialAndHeights) {
  CircuitBuilder b = tip5_builder();
  const ExprId z = b.alloc_public_inputs(1)[0];
  // Takes the log size before blowup. With a log blowup of 3, the matrix stands at log_size + 3 in
  // the query domain.
  auto round = [&](std::size_t log_size) {
    return std::vector<OpeningRound>{
        {{b.alloc_public_inputs(5)}, {{stark::trace_domain(log_size), {{z, {b.alloc_private_inputs(1)[0]}}}}}}};
  };
  // L = 2 + 1 + 3 = 6.
  const FriProofTargets f = fri_targets(b, {2}, 2);
  // Log size 4 gives height 7, above L = 6.
  EXPECT_EQ(entry_error(b, f, params(3, 1), round(4), 2),
            "Invalid proof shape: matrix log-height 7 exceeds global FRI query height 6");
  // Log size 3 gives exactly 6, so the heights are fine and the length of the final polynomial is
  // the one thing wrong.
  const FriProofTargets wrong_final = fri_targets(b, {2}, 4);
  EXPECT_EQ(entry_error(b, wrong_final, params(3, 1), round(3), 2),
            "Invalid proof shape: Final polynomial length mismatch: expected 2^1 = 2, got 4");
  // Log size 2 gives height 5, which fits under L but leaves nothing to start the fold at the top
  // height.
  EXPECT_EQ(entry_error(b, f, params(3, 1), round(2), 2),
            "Invalid proof shape: First reduced opening must be at max height 6, got 5");
}

using stark::test::AnyTestAir;

TEST(BatchVerifierShape, BatchLevelChecks) {
  const std::vector<AnyTestAir> none;
  const std::vector<AnyTestAir> two{stark::test::FibonacciAir{}, stark::test::FibonacciAir{}};
  // The spans borrow from the two vectors above, which must therefore outlive the table.
  struct Case {
    const char* name;
    std::span<const AnyTestAir> airs;
    std::size_t lookup_lists;
    std::optional<std::size_t> bad_matrix;
    std::string expected;
  };
  const Case cases[] = {
      {"no instance", none, 0, std::nullopt, "Invalid proof shape: batch-STARK verification requires at least one instance"},
      {"lookup lists", two, 1, std::nullopt,
       "Invalid proof shape: common-data lookups length must equal number of AIR instances: expected 2, got 1"},
      {"matrix of instance 2", two, 2, 2,
       "Invalid proof shape: common-data matrix_to_instance entry 2 out of bounds for 2 instances"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CircuitBuilder b = tip5_builder();
    BatchStarkProofTargets proof;
    // The per-instance lists are sized to the number of AIRs, so that each case breaks only the
    // property it names.
    std::vector<std::vector<ExprId>> public_values(c.airs.size());
    proof.opened_values.resize(c.airs.size());
    proof.degree_bits.resize(c.airs.size(), 3);
    proof.lookup_terminals.resize(c.airs.size());
    CommonDataTargets common;
    common.lookups.resize(c.lookup_lists);
    // Two matrices are mapped, the first to instance 0 and the second to the bad entry. With two
    // instances the valid entries are 0 and 1, so 2 is the first value out of range.
    if (c.bad_matrix) common.preprocessed = PreprocessedTargets{{}, {std::nullopt, std::nullopt}, {0, *c.bad_matrix}};
    // The count must be the same after the refusal: these checks run before any expression is
    // added to the circuit.
    const std::size_t before = b.exprs().size();
    auto r = verify_batch_stark_circuit<AnyTestAir>(c.airs, b, proof, public_values, FriVerifierParams{}, common,
                                                    circuit::Tip5Config::goldilocks_w16_r5());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(error_message(r.error()), c.expected);
    EXPECT_EQ(b.exprs().size(), before);
  }
}

TEST(BatchVerifierShape, LookupChallengesShareBuses) {
  const stark::test::Batch batch = stark::test::mixed_batch();
  const auto lookups = stark::collect_common_lookups(std::span<const AnyTestAir>(batch.airs), 0);
  CircuitBuilder b = tip5_builder();
  CircuitChallenger challenger;
  challenger.observe(b, b.alloc_public_inputs(1)[0]);
  // Returns one list per instance, with two challenges for each lookup in order. Lookup l of an
  // instance therefore uses entries 2l and 2l + 1.
  const auto challenges = derive_lookup_challenges_circuit(b, challenger, lookups);
  ASSERT_EQ(challenges.size(), 4u);
  // Consumer (instance 1): its local lookup, then "bus"; producer (instance 3): "bus".
  ASSERT_EQ(lookups[1].size(), 2u);
  ASSERT_EQ(lookups[3].size(), 1u);
  EXPECT_TRUE(challenges[0].empty());
  EXPECT_TRUE(challenges[2].empty());
  // Entry 2 belongs to the consumer's second lookup. Both sides of a bus must use the identical
  // expression, or their contributions could not cancel. The local lookup in entry 0 must get a
  // different one.
  EXPECT_EQ(challenges[1][2], challenges[3][0]);
  EXPECT_NE(challenges[1][0], challenges[1][2]);
  // Every lookup's second challenge is b.
  EXPECT_EQ(challenges[1][1], challenges[3][1]);
  // Counts all samples drawn for the batch. Drawing afresh for each lookup, instead of sharing,
  // would raise the number and move every later challenge.
  EXPECT_EQ(challenger.samples().size(), 4u);
  // No lookup anywhere: nothing is sampled.
  CircuitChallenger quiet;
  // Three instances without lookups still get three lists, all empty, so callers can index by
  // instance. The transcript must stay untouched in this case.
  const std::vector<std::vector<air::Lookup>> empty(3);
  EXPECT_EQ(derive_lookup_challenges_circuit(b, quiet, empty), std::vector<std::vector<ExprId>>(3));
  EXPECT_TRUE(quiet.samples().empty());
}

}  // namespace
}  // namespace gq::recursion
