// Prove-and-verify round trips of batches of test AIRs in the three configurations, rejection of
// tampered proofs with the exact error of the first failing check, and worker-count independence.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "field/parallel_dft.h"
#include "platform/pool.h"
#include "stark/batch_stark_configs.h"
#include "stark/prover.h"
#include "stark/verifier.h"
#include "test_batches.h"

namespace gq::stark {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using test::AnyTestAir;
using test::CurrentRowProgramAir;
using test::Batch;
using test::fibonacci_batch;
using test::Matrix;
using test::mixed_batch;
using test::prove;
using test::Proved;

// The verifier's answer for `airs` against the common data of `p`: "ok" or the error text.
template <class Config>
std::string verify_text(const Config& config, std::span<const AnyTestAir> airs, const Proved<Config>& p,
                        const typename Config::Proof& proof,
                        const std::vector<std::vector<Goldilocks>>& public_values) {
  // The AIRs are a parameter apart from `p`, so a test can check a proof against other AIRs while
  // the common data stays that of the proved batch.
  const auto r = verify_batch(config, airs, proof, std::span<const std::vector<Goldilocks>>(public_values),
                              p.common);
  return r ? std::string("ok") : error_message(r.error());
}

// Takes the AIRs from the proved batch, for tests that change only the proof or the public values.
template <class Config>
std::string verify_text(const Config& config, const Proved<Config>& p, const typename Config::Proof& proof,
                        const std::vector<std::vector<Goldilocks>>& public_values) {
  return verify_text(config, p.batch.airs, p, proof, public_values);
}

// Checks the proof as the prover made it, with the public values it was made for.
template <class Config>
std::string verify_text(const Config& config, const Proved<Config>& p) {
  return verify_text(config, p, p.proof, p.batch.public_values);
}

// A change to a valid layer L0 proof and the verifier's answer to it: the full error
// text, or a prefix ending in "(".
struct TamperCase {
  const char* name;
  // Changes its argument in place; expect_rejections hands it a copy of the valid proof.
  std::function<void(Tip5CompositeConfig::Proof&)> tamper;
  std::string expected;
};

// Runs the cases independently of each other: each tampers with its own copy and is verified with
// the unchanged AIRs, common data and public values, so the reported error belongs to that one
// change.
void expect_rejections(const Tip5CompositeConfig& config, const Proved<Tip5CompositeConfig>& p,
                       std::span<const TamperCase> cases) {
  for (const TamperCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps the changes from adding up and `p` valid for the next case.
    Tip5CompositeConfig::Proof q = p.proof;
    c.tamper(q);
    const std::string got = verify_text(config, p, q, p.batch.public_values);
    // The last character picks the comparison, so `expected` must not be empty. A complete error
    // text ends in a closing parenthesis and is compared whole. If the answer is shorter than the
    // prefix, such as "ok", substr returns what there is and the comparison fails without
    // throwing.
    if (c.expected.back() == '(') {
      EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// Proves and verifies one batch without lookups and one with them, then checks which optional
// parts the proof carries. The expectations hold for any of the three configurations, since they
// follow from the AIRs and not from the hash or the blowup.
template <class Config>
void expect_round_trips(const Config& config) {
  {
    SCOPED_TRACE("fibonacci");
    const Proved<Config> p = prove(config, fibonacci_batch());
    EXPECT_EQ(verify_text(config, p), "ok");
    // No instance here has a lookup, so there is no permutation batch and the commitment has to be
    // absent, not merely empty.
    EXPECT_FALSE(p.proof.commitments.permutation_commitment.has_value());
    EXPECT_FALSE(p.common.preprocessed.has_value());
    // Traces of 8 and 16 rows, 2^3 and 2^4.
    EXPECT_EQ(p.proof.degree_bits, (std::vector<std::size_t>{3, 4}));
    for (const auto& ov : p.proof.opened_values) {
      EXPECT_TRUE(ov.trace_next.has_value());
      // Degree 3 gives two quotient chunks.
      EXPECT_EQ(ov.quotient_chunks.size(), 2u);
      EXPECT_TRUE(ov.permutation_local.empty());
    }
  }
  {
    SCOPED_TRACE("mixed");
    const Proved<Config> p = prove(config, mixed_batch());
    EXPECT_EQ(verify_text(config, p), "ok");
    ASSERT_TRUE(p.proof.commitments.permutation_commitment.has_value());
    EXPECT_FALSE(p.proof.commitments.random_commitment.has_value());
    const auto& ov = p.proof.opened_values;
    // Next-row openings of the main and of the preprocessed trace are decided separately: instance
    // 0 carries none for its main trace and yet has both preprocessed rows.
    EXPECT_FALSE(ov[0].trace_next.has_value());
    EXPECT_TRUE(ov[0].preprocessed_local.has_value());
    EXPECT_TRUE(ov[0].preprocessed_next.has_value());
    EXPECT_FALSE(ov[2].preprocessed_local.has_value());
    EXPECT_TRUE(ov[2].permutation_local.empty());
    // Consumer: two "bus" registrations that may not merge, plus the local lookup.
    EXPECT_EQ(ov[1].permutation_local.size(), 2 * (p.common.lookups[1].size() + 1));
    // A sum is present just for instances that take part in a global lookup. The consumer (1) and
    // the producer (3) do, and their sums have to cancel for the batch to verify.
    EXPECT_EQ(p.proof.global_lookup_sums[0], std::nullopt);
    EXPECT_TRUE(p.proof.global_lookup_sums[1].has_value());
    EXPECT_TRUE(p.proof.global_lookup_sums[3].has_value());
    // The batch commits a single preprocessed matrix, and it belongs to instance 0.
    EXPECT_EQ(p.common.preprocessed->matrix_to_instance, std::vector<std::size_t>{0});
  }
}

TEST(BatchStarkTest, RoundTripsInConfigurationA) { expect_round_trips(tip5_tables_config()); }
TEST(BatchStarkTest, RoundTripsInConfigurationB) { expect_round_trips(tip5_composite_config(16)); }
TEST(BatchStarkTest, RoundTripsInConfigurationC) { expect_round_trips(blake3_tables_config()); }

// Proves the same batch twice, first with the pool as it stands and then limited to one worker,
// and compares the whole proofs. A result that depended on how work is split or on which task ends
// first would show up as a difference.
template <class Config>
void expect_same_proof_with_one_worker(const Config& config) {
  const Proved<Config> all = prove(config, mixed_batch());
  // Optional, so that the proof can be made inside the limited scope and still be there for the
  // comparison after it.
  std::optional<Proved<Config>> one;
  {
    // The limit lasts as long as this object, so the proof has to be made within the same block.
    platform::ScopedParallelismLimit limit(1);
    one.emplace(prove(config, mixed_batch()));
  }
  EXPECT_TRUE(all.proof == one->proof);
}

// Quotient domains of one and two points are evaluated point by point (fewer points than packed
// lanes); a trace of one row has its first and last row on the same point.
TEST(BatchStarkTest, TinyTracesRoundTrip) {
  const auto config = tip5_composite_config(16);
  Batch b;
  test::ProgramAir program;
  program.height = 2;
  b.add(program, program.trace());
  b.add_fibonacci(1, Goldilocks(4), Goldilocks(9));
  const Proved<Tip5CompositeConfig> p = prove(config, std::move(b));
  // The bits are the logarithms of the heights: 2 rows give 1 and a single row gives 0.
  EXPECT_EQ(p.proof.degree_bits, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(verify_text(config, p), "ok");
}

// Sixteen quotient chunks: in configuration L1 (blowup 8) the quotient domain is larger than the
// committed extensions and the traces are re-evaluated on it; in L0 (blowup 16) it is their prefix.
TEST(BatchStarkTest, QuotientDegreeAboveTheBlowupRoundTrips) {
  // A generic lambda, because the two configurations are different types, each with its own proof
  // type.
  const auto round_trip = [](const auto& config) {
    Batch b;
    // With 8 rows and 16 chunks the quotient needs 8 * 16 = 128 points. Blowup 8 commits only 64
    // per column, so L1 has to evaluate the trace anew; blowup 16 commits exactly 128.
    b.add(test::HighDegreeAir{}, test::HighDegreeAir::trace(8));
    b.add_fibonacci(16, Goldilocks(1), Goldilocks(2));
    const auto p = prove(config, std::move(b));
    // The chunk count is taken per instance: the Fibonacci trace keeps its two chunks although its
    // neighbour in the batch needs sixteen.
    EXPECT_EQ(p.proof.opened_values[0].quotient_chunks.size(), 16u);
    EXPECT_EQ(p.proof.opened_values[1].quotient_chunks.size(), 2u);
    EXPECT_EQ(verify_text(config, p), "ok");
  };
  {
    SCOPED_TRACE("L1");
    round_trip(tip5_tables_config());
  }
  {
    SCOPED_TRACE("L0");
    round_trip(tip5_composite_config(16));
  }
}

// Without a read of the next preprocessed row the proof carries no preprocessed values at
// zeta_next: an empty list there is refused like a wrong one.
TEST(BatchStarkTest, PreprocessedValuesAtTheNextRowAreAbsentWhenNotRead) {
  const auto config = blake3_tables_config();
  const std::vector<CurrentRowProgramAir> airs(1);
  const Matrix trace = airs[0].trace();
  // Three bits stand for 8 rows; building the common data stops the process if the preprocessed
  // trace has another height.
  const std::vector<std::size_t> bits{3};
  const auto common = build_common_data(config, std::span(airs), std::span(bits));
  const std::vector<ProverInstance<CurrentRowProgramAir>> instances{{&airs[0], &trace, {}}};
  const auto proof = prove_batch(config, std::span(instances), common);
  // One empty list: the AIR has no public values, but the verifier still expects one list per
  // instance.
  const std::vector<std::vector<Goldilocks>> public_values(1);
  const auto verify = [&](const Blake3TablesConfig::Proof& q) {
    const auto r = verify_batch(config, std::span(airs), q, std::span(public_values), common);
    return r ? std::string("ok") : error_message(r.error());
  };
  ASSERT_TRUE(proof.opened_values[0].preprocessed_local.has_value());
  EXPECT_FALSE(proof.opened_values[0].preprocessed_next.has_value());
  EXPECT_EQ(verify(proof), "ok");
  for (const std::size_t width : {0, 1}) {
    SCOPED_TRACE(width);
    auto q = proof;
    // Width 0 makes the optional present with nothing in it, which differs from an absent one. The
    // verifier looks at presence as well as at length, so both widths get the same error.
    q.opened_values[0].preprocessed_next = std::vector<BinomialExtension>(width);
    EXPECT_EQ(verify(q), "Verification(InvalidProofShape(PreprocessedWidthMismatch { air: 0 }))");
  }
}

// Batches of one height whose traces are handed over are proved without any extension of the
// main and permutation traces (committed a band of columns at a time, the quotient taken one
// trace-sized coset at a time, openings from the coefficients): the proof is the one of the
// kept extensions, word for word, in both Tip5 configurations and at blowups below, equal to
// and above the quotient degree; the traces hold their coefficients afterwards. Batches that
// cannot be proved so (several heights, or the BLAKE3 configuration) take the kept extensions.
TEST(BatchStarkTest, HandedOverTracesGiveTheSameProof) {
  // Puts preprocessed, lookup and plain instances into one batch, all with `h` rows, so that the
  // common height allows proving without kept extensions.
  const auto one_height_mixed = [](std::size_t h) {
    Batch b;
    test::ProgramAir program;
    program.height = h;
    b.add(program, program.trace());
    Matrix consumer = test::consumer_trace(h, h);
    // The producer trace is derived from the consumer trace, so it must be built before the
    // consumer trace is moved into the batch.
    Matrix producer = test::producer_trace(h, consumer);
    b.add(test::ConsumerAir{}, std::move(consumer));
    b.add_fibonacci(h, Goldilocks(2), Goldilocks(3));
    b.add(test::ProducerAir{}, std::move(producer));
    return b;
  };
  // Both traces have 8 rows here, unlike in the round trip above, so this batch too has a single
  // height.
  const auto high_degree = [] {
    Batch b;
    b.add(test::HighDegreeAir{}, test::HighDegreeAir::trace(8));
    b.add_fibonacci(8, Goldilocks(1), Goldilocks(2));
    return b;
  };
  const auto periodic = [] {
    Batch b;
    const test::PeriodicAir air;
    b.add_fibonacci(16, Goldilocks(1), Goldilocks(1));
    b.add(air, air.trace(16));
    return b;
  };
  const auto tiny = [] {
    Batch b;
    b.add_fibonacci(1, Goldilocks(4), Goldilocks(9));
    return b;
  };
  // The entries are functions and not batches because handing over changes the traces: each proof
  // needs a batch of its own, built from the same inputs. The lambdas refer to the local builders
  // above and must not outlive this test.
  const std::vector<std::pair<const char*, std::function<Batch()>>> batches = {
      {"one height, every kind of column", [&] { return one_height_mixed(16); }},
      {"tall", [&] { return one_height_mixed(512); }},
      {"quotient degree 16", high_degree},
      {"periodic columns", periodic},
      {"one row", tiny},
      {"several heights", mixed_batch}};
  // A trace of one row is too short for the final polynomials of L1 and L2.
  const auto same_proof = [&](const auto& config, bool with_one_row) {
    // Proves each batch both ways, compares the proofs, and then looks at what became of the
    // traces that were handed over.
    for (const auto& [name, make] : batches) {
      SCOPED_TRACE(name);
      if (!with_one_row && std::string(name) == "one row") continue;
      const auto kept = prove(config, make());
      const auto handed = prove_handing_over(config, make());
      EXPECT_TRUE(handed.proof == kept.proof);
      EXPECT_EQ(verify_text(config, handed), "ok");
      // Handed over in one height with Tip5 trees, the traces now hold their coefficients.
      const bool one_height = std::string(name) != "several heights";
      // True where the traces should now hold coefficients. The type test picks out the BLAKE3
      // configuration, which keeps the extensions for any batch.
      const bool streams = one_height && !std::is_same_v<std::decay_t<decltype(config)>, Blake3TablesConfig>;
      for (std::size_t i = 0; i < kept.batch.traces.size(); ++i) {
        // The kept batch still holds evaluations, so interpolating them, with shift one for the
        // plain subgroup, gives the coefficients to expect.
        const Matrix coefficients = field::coset_idft_batch(field::ParallelDft(), kept.batch.traces[i], Goldilocks::one());
        // Comparing the equality with `streams` checks both directions: traces that were streamed
        // must equal the coefficients, and the others must not. A one-row trace equals its own
        // coefficients, so it could not pass with `streams` false; it runs only in L0, where it is
        // true.
        EXPECT_EQ(handed.batch.traces[i].values() == coefficients.values(), streams) << "instance " << i;
      }
    }
  };
  {
    SCOPED_TRACE("L1");
    same_proof(tip5_tables_config(), false);
  }
  {
    SCOPED_TRACE("L0");
    same_proof(tip5_composite_config(16), true);
  }
  {
    SCOPED_TRACE("L0, large");
    same_proof(tip5_composite_config(32768), true);
  }
  {
    SCOPED_TRACE("L2");
    same_proof(blake3_tables_config(), false);
  }
  // Cosets taken in parts (as for the tallest traces), down to parts of one row, the successors of
  // a part's points in the next part: the same proof.
  const auto config = tip5_composite_config(32768);
  // For the batch of 64 rows these counts give parts of 32, 16, 8 and 1 rows. With one row per
  // part, the next row of every point lies in another part.
  for (std::size_t parts : {2, 4, 8, 64}) {
    SCOPED_TRACE(testing::Message() << parts << " parts");
    const auto kept = prove(config, one_height_mixed(64));
    // The forced count outlasts the call and affects later proofs, so both handed-over proofs are
    // made before it is set back to 0. An early return between the two calls would leave it in
    // force for the tests that follow.
    detail::force_quotient_parts_for_testing(parts);
    const auto handed = prove_handing_over(config, one_height_mixed(64));
    const auto periodic_kept = prove(config, periodic());
    const auto periodic_handed = prove_handing_over(config, periodic());
    detail::force_quotient_parts_for_testing(0);
    EXPECT_TRUE(handed.proof == kept.proof);
    EXPECT_TRUE(periodic_handed.proof == periodic_kept.proof);
  }
  // On one worker.
  const auto handed = prove_handing_over(config, one_height_mixed(64));
  // The reference proof above is made before the limit starts. The limit then holds to the end of
  // the test, so work added below would run on one worker too.
  platform::ScopedParallelismLimit limit(1);
  EXPECT_TRUE(prove_handing_over(config, one_height_mixed(64)).proof == handed.proof);
}

// Covers one Tip5 and the BLAKE3 configuration, since their commitments are built in different
// ways.
TEST(BatchStarkTest, ProofsDoNotDependOnTheWorkerCount) {
  expect_same_proof_with_one_worker(tip5_composite_config(16));
  expect_same_proof_with_one_worker(blake3_tables_config());
}

TEST(BatchStarkDeathTest, ATraceHeightMustBeAPowerOfTwo) {
  const auto config = tip5_composite_config(16);
  Batch b = fibonacci_batch();
  // The common data is built from the valid heights before the trace is swapped. Only prove_batch
  // stands inside the death check, so the stop has to come from the prover meeting 6 rows.
  const Tip5CompositeConfig::Common common =
      build_common_data(config, std::span<const AnyTestAir>(b.airs), b.degree_bits());
  b.traces[0] = test::FibonacciAir::trace(6, Goldilocks(1), Goldilocks(1));
  // Instances refer to the AIRs and traces by pointer, so `b` must stay alive and unchanged in
  // size while they are in use.
  const auto instances = b.instances();
  EXPECT_DEATH((void)prove_batch(config, std::span(instances), common), "Not a power of two");
}

TEST(BatchStarkDeathTest, CommonDataMustHoldALookupListPerInstance) {
  const auto config = tip5_composite_config(16);
  const Batch b = fibonacci_batch();
  Tip5CompositeConfig::Common common =
      build_common_data(config, std::span<const AnyTestAir>(b.airs), b.degree_bits());
  // Leaves one lookup list for two instances, the counts the message reports.
  common.lookups.pop_back();
  const auto instances = b.instances();
  // The expected text is matched as a regular expression, hence the escaped parentheses.
  EXPECT_DEATH((void)prove_batch(config, std::span(instances), common),
               "lookups and heights must be aligned per AIR \\(lookups: 1, heights: 2\\)");
}

// The prover does not stop on a trace that breaks its constraints: it still returns a proof, and
// the verifier has to refuse it. Both changes are made before proving, so commitments and openings
// agree with the wrong trace and the error comes from a later check than for a tampered proof.
TEST(BatchStarkTest, AViolatedConstraintIsNeverAccepted) {
  const auto config = tip5_composite_config(16);
  {
    SCOPED_TRACE("one Fibonacci cell");
    Batch b = mixed_batch();
    // Row 5 of the Fibonacci instance breaks the transition into row 6.
    b.traces[2].values()[5 * 3 + 1] += Goldilocks::one();
    const Proved<Tip5CompositeConfig> p = prove(config, std::move(b));
    // The openings pass, but the constraints evaluated at zeta do not match the quotient. The
    // index names the instance, here 2.
    EXPECT_EQ(verify_text(config, p), "Verification(OodEvaluationMismatch { index: Some(2) })");
  }
  {
    SCOPED_TRACE("unbalanced lookup");
    Batch b = mixed_batch();
    // One more use of value 0 claimed by the producer than the consumer makes.
    b.traces[3].values()[1] += Goldilocks::one();
    const Proved<Tip5CompositeConfig> p = prove(config, std::move(b));
    // The sums of consumer and producer no longer cancel. No single instance is at fault, so the
    // error carries no index.
    EXPECT_EQ(verify_text(config, p), "Lookup(TerminalSumNonZero)");
  }
}

TEST(BatchStarkTest, TamperedProofsAreRejectedWithTheFirstFailingCheck) {
  using Proof = Tip5CompositeConfig::Proof;
  const auto config = tip5_composite_config(16);
  const Proved<Tip5CompositeConfig> p = prove(config, mixed_batch());
  // The unchanged proof must pass first, or the rejections below would say nothing about the
  // changes.
  ASSERT_EQ(verify_text(config, p), "ok");
  // Ends in "(", so expect_rejections compares only up to there. What follows depends on which
  // part of the opening check fails first.
  const std::string opening = "Verification(InvalidOpeningArgument(";
  // The expected errors fix the order of the checks: counts and degree bits, shapes, lookup
  // presence, openings, and only then constraints and the sum of lookups. So the changed global
  // sum fails in the openings, not as a nonzero sum. The size limits add up bits: 32 for the trace
  // plus 1 for two quotient chunks is 33; 30 plus 1 would fit, but the extension at blowup 16 adds
  // 4 and gives 34.
  const TamperCase cases[] = {
      {"extra instance", [](Proof& q) { q.opened_values.push_back(q.opened_values[0]); },
       "Verification(InvalidProofShape(InstanceCountMismatch))"},
      {"missing degree bits", [](Proof& q) { q.degree_bits.pop_back(); },
       "Verification(InvalidProofShape(InstanceCountMismatch))"},
      {"random commitment", [](Proof& q) { q.commitments.random_commitment = q.commitments.main_commitment; },
       "Verification(RandomizationError)"},
      {"random values", [](Proof& q) { q.opened_values[2].random_values.emplace(); },
       "Verification(RandomizationError)"},
      {"degree bits 33", [](Proof& q) { q.degree_bits[1] = 33; },
       "Verification(InvalidProofShape(DegreeBitsTooLarge { air: Some(1), maximum: 32, got: 33 }))"},
      {"quotient domain beyond 2^32", [](Proof& q) { q.degree_bits[1] = 32; },
       "Verification(InvalidProofShape(QuotientDomainTooLarge { air: Some(1), maximum: 32, got: 33 }))"},
      {"extension beyond 2^32", [](Proof& q) { q.degree_bits[2] = 30; },
       "Verification(InvalidProofShape(QuotientDomainTooLarge { air: Some(2), maximum: 32, got: 34 }))"},
      {"trace width", [](Proof& q) { q.opened_values[2].trace_local.pop_back(); },
       "Verification(InvalidProofShape(TraceLocalWidthMismatch { air: 2, expected: 3, got: 2 }))"},
      {"missing next row", [](Proof& q) { q.opened_values[2].trace_next.reset(); },
       "Verification(InvalidProofShape(TraceNextMismatch { air: 2 }))"},
      {"short next row", [](Proof& q) { q.opened_values[2].trace_next->pop_back(); },
       "Verification(InvalidProofShape(TraceNextMismatch { air: 2 }))"},
      {"unexpected next row", [](Proof& q) { q.opened_values[1].trace_next.emplace(); },
       "Verification(InvalidProofShape(UnexpectedTraceNext { air: 1 }))"},
      {"quotient chunk count", [](Proof& q) { q.opened_values[2].quotient_chunks.pop_back(); },
       "Verification(InvalidProofShape(QuotientChunksCountMismatch { air: 2, expected: 2, got: 1 }))"},
      {"quotient chunk dimension", [](Proof& q) { q.opened_values[2].quotient_chunks[0].push_back({}); },
       "Verification(InvalidProofShape(QuotientChunkDimensionMismatch { air: 2 }))"},
      {"missing preprocessed values", [](Proof& q) { q.opened_values[0].preprocessed_next.reset(); },
       "Verification(InvalidProofShape(PreprocessedWidthMismatch { air: 0 }))"},
      {"unexpected preprocessed values",
       [](Proof& q) { q.opened_values[2].preprocessed_local = std::vector<BinomialExtension>(1); },
       "Verification(InvalidProofShape(UnexpectedPreprocessedValues { air: 2 }))"},
      // Empty lists where the prover writes none would be a second encoding of a valid proof.
      {"empty preprocessed values", [](Proof& q) { q.opened_values[2].preprocessed_local.emplace(); },
       "Verification(InvalidProofShape(UnexpectedPreprocessedValues { air: 2 }))"},
      {"empty preprocessed next values", [](Proof& q) { q.opened_values[2].preprocessed_next.emplace(); },
       "Verification(InvalidProofShape(UnexpectedPreprocessedValues { air: 2 }))"},
      {"missing global sum", [](Proof& q) { q.global_lookup_sums[1].reset(); },
       "Lookup(TerminalPresenceMismatch { air: 1, expected_present: true, got_present: false })"},
      {"unexpected global sum", [](Proof& q) { q.global_lookup_sums[2] = BinomialExtension::one(); },
       "Lookup(TerminalPresenceMismatch { air: 2, expected_present: false, got_present: true })"},
      {"missing permutation commitment", [](Proof& q) { q.commitments.permutation_commitment.reset(); },
       "Lookup(CommitmentMismatch)"},
      {"permutation lengths", [](Proof& q) { q.opened_values[1].permutation_next.pop_back(); },
       "Lookup(PermutationLengthMismatch { air: 1 })"},
      // Shape errors come before the lookup commitment check.
      {"two faults",
       [](Proof& q) {
         // On its own this reset gives Lookup(CommitmentMismatch), as in the case further up; the
         // width error of instance 3 has to win.
         q.commitments.permutation_commitment.reset();
         q.opened_values[3].trace_local.push_back({});
       },
       "Verification(InvalidProofShape(TraceLocalWidthMismatch { air: 3, expected: 2, got: 3 }))"},
      {"degree bits before the shapes",
       [](Proof& q) {
         // Instance 0 comes first in the batch, yet the error names instance 3: the degree bits of
         // the whole batch are checked before the shape of any instance.
         q.opened_values[0].trace_local.pop_back();
         q.degree_bits[3] = 33;
       },
       "Verification(InvalidProofShape(DegreeBitsTooLarge { air: Some(3), maximum: 32, got: 33 }))"},
      {"terminal presence before the lookup commitment",
       [](Proof& q) {
         // Again the lone reset would give CommitmentMismatch. The missing sum of instance 3 is
         // reported instead, because presence is checked earlier.
         q.commitments.permutation_commitment.reset();
         q.global_lookup_sums[3].reset();
       },
       "Lookup(TerminalPresenceMismatch { air: 3, expected_present: true, got_present: false })"},
      // The committed preprocessed matrix keeps the height the common data recorded.
      {"preprocessed instance of another height", [](Proof& q) { q.degree_bits[0] = 4; },
       "Verification(InvalidProofShape(PreprocessedMetadataMismatch { air: 0 }))"},
      {"main commitment", [](Proof& q) { q.commitments.main_commitment = q.commitments.quotient_commitment; },
       opening},
      {"quotient commitment",
       [](Proof& q) { q.commitments.quotient_commitment = q.commitments.main_commitment; }, opening},
      {"permutation commitment",
       [](Proof& q) { q.commitments.permutation_commitment = q.commitments.main_commitment; }, opening},
      {"opened value at zeta",
       [](Proof& q) { q.opened_values[2].trace_local[1] += BinomialExtension::one(); }, opening},
      {"opened value at zeta_next",
       [](Proof& q) { (*q.opened_values[2].trace_next)[0] += BinomialExtension::one(); }, opening},
      {"preprocessed value",
       [](Proof& q) { (*q.opened_values[0].preprocessed_local)[1] += BinomialExtension::one(); }, opening},
      {"quotient chunk value",
       [](Proof& q) { q.opened_values[1].quotient_chunks[0][1] += BinomialExtension::one(); }, opening},
      {"permutation value",
       [](Proof& q) { q.opened_values[3].permutation_local[0] += BinomialExtension::one(); }, opening},
      {"global sum", [](Proof& q) { *q.global_lookup_sums[3] += BinomialExtension::one(); }, opening},
      {"degree bits", [](Proof& q) { q.degree_bits[2] = 4; }, opening},
      {"final polynomial", [](Proof& q) { q.opening_proof.final_poly[0] += BinomialExtension::one(); },
       opening},
  };
  expect_rejections(config, p, cases);
}

// Sizes the proof controls, pushed to what a hostile proof could carry: every one is an error
// value, never a stop of the process or an allocation sized by the proof.
TEST(BatchStarkTest, StructurallyMalformedProofsAreErrorValues) {
  using Proof = Tip5CompositeConfig::Proof;
  const auto config = tip5_composite_config(16);
  const Proved<Tip5CompositeConfig> p = prove(config, mixed_batch());
  // Takes any commitment with a cap. An optional commitment has to be dereferenced by the caller,
  // which the valid mixed proof allows for the permutation commitment.
  const auto empty_cap = [](auto& cap) { cap.cap.clear(); };
  // Repeats the first entry, so the cap has a wrong length while each entry is still a genuine
  // digest. The cap must not be empty, as front() needs an element.
  const auto grown_cap = [](auto& cap) { cap.cap.push_back(cap.cap.front()); };
  const std::string opening = "Verification(InvalidOpeningArgument(";
  // Damage to the opening proof is reported under the common prefix; only the huge degree bits
  // have an exact text. Their value is 2^64 - 1, so the limit has to be applied before any bits
  // are added: one more would wrap around to 0 and look small.
  const TamperCase cases[] = {
      {"empty main cap", [&](Proof& q) { empty_cap(q.commitments.main_commitment); }, opening},
      {"grown main cap", [&](Proof& q) { grown_cap(q.commitments.main_commitment); }, opening},
      {"empty quotient cap", [&](Proof& q) { empty_cap(q.commitments.quotient_commitment); }, opening},
      {"empty permutation cap", [&](Proof& q) { empty_cap(*q.commitments.permutation_commitment); }, opening},
      {"no permutation values at all",
       [](Proof& q) {
         // Both lists are emptied in every instance, so they still agree in length and
         // PermutationLengthMismatch does not apply. The refusal is left to the openings.
         for (auto& ov : q.opened_values) {
           ov.permutation_local.clear();
           ov.permutation_next.clear();
         }
       },
       opening},
      {"permutation values without lookups",
       [](Proof& q) {
         // Instance 2 has no lookups and no permutation values in a valid proof. Equal lengths
         // again get past the length comparison.
         q.opened_values[2].permutation_local.assign(4, BinomialExtension::one());
         q.opened_values[2].permutation_next.assign(4, BinomialExtension::one());
       },
       opening},
      {"huge degree bits", [](Proof& q) { q.degree_bits[0] = std::numeric_limits<std::size_t>::max(); },
       "Verification(InvalidProofShape(DegreeBitsTooLarge { air: Some(0), maximum: 32, got: "
       "18446744073709551615 "
       "}))"},
      {"no folding rounds", [](Proof& q) { q.opening_proof.commit_phase_commits.clear(); }, opening},
      {"extra folding round",
       [](Proof& q) {
         // Leaves one more folding commitment than the queries have openings for.
         q.opening_proof.commit_phase_commits.push_back(q.opening_proof.commit_phase_commits.front());
       },
       opening},
      {"empty folding cap", [&](Proof& q) { empty_cap(q.opening_proof.commit_phase_commits.back()); },
       opening},
      {"no queries", [](Proof& q) { q.opening_proof.query_proofs.clear(); }, opening},
      {"no final polynomial", [](Proof& q) { q.opening_proof.final_poly.clear(); }, opening},
      {"no proof-of-work witnesses", [](Proof& q) { q.opening_proof.commit_pow_witnesses.clear(); }, opening},
      {"log arity 0",
       [](Proof& q) {
         // A folding step of arity 2^0 = 1 would not shrink anything. Every query is changed
         // alike, so the refusal cannot come from queries that disagree with each other.
         for (auto& query : q.opening_proof.query_proofs) query.commit_phase_openings[0].log_arity = 0;
       },
       opening},
      {"log arity 255",
       [](Proof& q) {
         // 2^255 fits no machine word, so the verifier must refuse the value before shifting by
         // it.
         for (auto& query : q.opening_proof.query_proofs) query.commit_phase_openings[0].log_arity = 255;
       },
       opening},
      {"missing input batch", [](Proof& q) { q.opening_proof.query_proofs[0].input_proof.pop_back(); },
       opening},
      {"missing opened matrix",
       [](Proof& q) { q.opening_proof.query_proofs[0].input_proof[1].opened_values.pop_back(); }, opening},
      {"short Merkle path",
       [](Proof& q) { q.opening_proof.query_proofs[0].input_proof[0].opening_proof.pop_back(); }, opening},
      {"long Merkle path",
       [](Proof& q) {
         // A reference to the path inside the copy, so the extra node lands in the proof under
         // test.
         auto& path = q.opening_proof.query_proofs[0].input_proof[0].opening_proof;
         path.push_back(path.front());
       },
       opening},
      {"short folding path",
       [](Proof& q) { q.opening_proof.query_proofs[0].commit_phase_openings[0].opening_proof.pop_back(); },
       opening},
  };
  expect_rejections(config, p, cases);
}

// Seeded random damage to any part of a valid proof: every damaged proof is rejected with an error
// value, never accepted and never a stop of the process.
TEST(BatchStarkTest, RandomlyDamagedProofsAreRejected) {
  using Proof = Tip5CompositeConfig::Proof;
  const auto config = tip5_composite_config(16);
  const Proved<Tip5CompositeConfig> p = prove(config, mixed_batch());
  // A fixed seed makes the 200 trials the same in every run, so a failing trial number can be
  // reproduced. Adding or reordering calls of `next` changes all the damage that follows.
  std::uint64_t state = 0x5EED;
  // A linear congruential step modulo 2^64. The low bits of such a generator repeat after short
  // periods, so the shift drops 33 of them and leaves 31 before the reduction. `bound` must not be
  // zero.
  const auto next = [&](std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  // Adding one changes any field element, so a bumped value is sure to differ.
  const auto bump = [](BinomialExtension& v) { v += BinomialExtension::one(); };
  // Changes, lengthens or shortens a list. On an empty list only the lengthening has an effect;
  // the other two leave the proof as it was, which the comparison at the end of the trial catches.
  const auto damage_list = [&](std::vector<BinomialExtension>& v) {
    switch (next(3)) {
      case 0:
        if (!v.empty()) bump(v[next(v.size())]);
        break;
      case 1:
        v.push_back(BinomialExtension::one());
        break;
      default:
        if (!v.empty()) v.pop_back();
    }
  };
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    Proof q = p.proof;
    // A reference into `q`. It stays valid because none of the cases below resizes the list of
    // instances.
    InstanceOpenedValues& ov = q.opened_values[next(q.opened_values.size())];
    auto& fri_proof = q.opening_proof;
    switch (next(9)) {
      case 0:
        damage_list(ov.trace_local);
        break;
      // An absent next row becomes a present but empty one, so this case changes the proof for
      // instances of either kind.
      case 1:
        if (ov.trace_next)
          damage_list(*ov.trace_next);
        else
          ov.trace_next.emplace();
        break;
      case 2:
        // Instances without a preprocessed trace get two values they should not have.
        if (ov.preprocessed_local)
          damage_list(*ov.preprocessed_local);
        else
          ov.preprocessed_local.emplace(2);
        break;
      case 3:
        damage_list(ov.quotient_chunks[next(ov.quotient_chunks.size())]);
        break;
      case 4:
        damage_list(next(2) == 0 ? ov.permutation_local : ov.permutation_next);
        break;
      case 5:
        // Draws 0 to 39, which covers values beyond the maximum of 32 as well as plausible wrong
        // ones. It can also hit the true value and leave the proof unchanged.
        q.degree_bits[next(q.degree_bits.size())] = next(40);
        break;
      case 6: {
        auto& query = fri_proof.query_proofs[next(fri_proof.query_proofs.size())];
        auto& rows = query.input_proof[next(query.input_proof.size())].opened_values;
        auto& row = rows[next(rows.size())];
        // Either changes one opened base field cell or appends one. An empty row can only be
        // appended to, since next(0) would divide by zero.
        if (next(2) == 0 && !row.empty()) {
          row[next(row.size())] += Goldilocks::one();
        } else {
          row.push_back(Goldilocks::one());
        }
        break;
      }
      case 7: {
        auto& query = fri_proof.query_proofs[next(fri_proof.query_proofs.size())];
        auto& opening = query.commit_phase_openings[next(query.commit_phase_openings.size())];
        damage_list(opening.sibling_values);
        break;
      }
      default:
        if (next(2) == 0) {
          fri_proof.query_proofs.pop_back();
        } else {
          damage_list(fri_proof.final_poly);
        }
    }
    // Some draws change nothing, such as shortening an empty list or writing the same degree bits.
    // The proof is then still valid and must not be expected to fail.
    if (q == p.proof) continue;
    EXPECT_NE(verify_text(config, p, q, p.batch.public_values), "ok");
  }
}

TEST(BatchStarkTest, PeriodicColumnsAreProvedAndTheirLengthsChecked) {
  const auto config = tip5_composite_config(16);
  Batch b;
  const test::PeriodicAir periodic;
  // Comes first, so the periodic AIR is instance 1, the index in the last error below.
  b.add_fibonacci(8, Goldilocks(1), Goldilocks(1));
  b.add(periodic, periodic.trace(8));
  const Proved<Tip5CompositeConfig> p = prove(config, std::move(b));
  EXPECT_EQ(verify_text(config, p), "ok");

  // Swaps the periodic column on the verifier's side only. The proof, the common data and the
  // first AIR stay those of the proved batch.
  const auto verify_with_period = [&](std::size_t length) {
    test::PeriodicAir other;
    other.period.assign(length, Goldilocks::one());
    const std::vector<AnyTestAir> airs{p.batch.airs[0], other};
    return verify_text(config, airs, p, p.proof, p.batch.public_values);
  };
  // The traces have 8 rows, and a period must be a power of two no longer than that: 6 breaks the
  // first rule, 16 the second.
  EXPECT_EQ(verify_with_period(6), "Verification(PeriodicColumn(LengthNotPowerOfTwo { got: 6 }))");
  EXPECT_EQ(verify_with_period(16), "Verification(PeriodicColumn(LengthTooLarge { maximum: 8, got: 16 }))");
  // A column of the right length with other values breaks the constraint at zeta.
  EXPECT_EQ(verify_with_period(4), "Verification(OodEvaluationMismatch { index: Some(1) })");
}

TEST(BatchStarkTest, TheStatementIsBound) {
  const auto config = tip5_composite_config(16);
  const Proved<Tip5CompositeConfig> p = prove(config, mixed_batch());
  {
    SCOPED_TRACE("public value");
    auto pv = p.batch.public_values;
    // The public values feed the challenges, so changing one makes the openings fail before the
    // constraints are compared.
    pv[2][2] += Goldilocks::one();
    // 36 is the length of the expected prefix, opening parenthesis included.
    EXPECT_EQ(verify_text(config, p, p.proof, pv).substr(0, 36), "Verification(InvalidOpeningArgument(");
  }
  {
    SCOPED_TRACE("public value count");
    auto pv = p.batch.public_values;
    // A wrong count is a shape error, found before any challenge is drawn from the values.
    pv[2].pop_back();
    EXPECT_EQ(verify_text(config, p, p.proof, pv),
              "Verification(InvalidProofShape(PublicValuesLengthMismatch { expected: 3, got: 2 }))");
  }
  {
    SCOPED_TRACE("instance count");
    auto pv = p.batch.public_values;
    // Drops the list of a whole instance, so the number of lists no longer matches the proof.
    pv.pop_back();
    EXPECT_EQ(verify_text(config, p, p.proof, pv), "Verification(InvalidProofShape(InstanceCountMismatch))");
  }
  {
    SCOPED_TRACE("fewer AIRs");
    // Only the AIR list is shortened; the proof, common data and public values still describe the
    // full batch.
    const std::vector<AnyTestAir> airs(p.batch.airs.begin(), p.batch.airs.end() - 1);
    EXPECT_EQ(verify_text(config, airs, p, p.proof, p.batch.public_values),
              "Verification(InvalidProofShape(InstanceCountMismatch))");
  }
}

}  // namespace
}  // namespace gq::stark
