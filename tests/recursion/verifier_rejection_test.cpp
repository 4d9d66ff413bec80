// Tampered proofs against the verifier circuit: a changed value passes the build (the circuit
// is built from the honest proof's shape) and fails the run; a changed shape fails the build
// with the check that names it. The native verifier rejects every one of them too.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "verifier_circuit_support.h"

namespace gq::recursion {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using stark::test::AnyTestAir;
using test::build_verifier;
using test::fri_params_of;
using test::run_verifier;

using PublicValues = std::vector<std::vector<Goldilocks>>;

// An edit of one value that leaves the shape alone. The function changes a copy of the honest
// proof and public values in place; it gets both, since one entry of the table alters a public
// value and the others alter the proof.
struct ValueTamper {
  const char* name;
  // Must keep list lengths and the presence of optional parts as they are: the table runs against
  // a circuit built from the honest proof, and the test expects a witness conflict, not a shape
  // error.
  std::function<void(Tip5BatchProof&, PublicValues&)> tamper;
};

// Has static storage duration, so the captureless lambdas below can name it. Adding one changes a
// field element whatever its value, so no entry that uses it can turn out to be a no-op.
const Goldilocks one = Goldilocks::one();

// The indices rest on the fixture's batch: instance 0 has preprocessed columns, instance 1 a
// lookup terminal and instance 2 a next row. The entries dereference these optional parts
// unchecked, so a change of the batch may need a change here. Cap entry 15 needs a cap of at least
// sixteen digests, and query 19 needs twenty queries.
const ValueTamper value_tampers[] = {
    {"opened trace value", [](Tip5BatchProof& p, PublicValues&) { p.opened_values[1].trace_local[0] += one; }},
    {"opened next value", [](Tip5BatchProof& p, PublicValues&) { (*p.opened_values[2].trace_next)[1] += one; }},
    {"opened preprocessed value",
     [](Tip5BatchProof& p, PublicValues&) { (*p.opened_values[0].preprocessed_local)[0] += one; }},
    {"opened quotient chunk", [](Tip5BatchProof& p, PublicValues&) { p.opened_values[2].quotient_chunks[0][1] += one; }},
    {"opened permutation value", [](Tip5BatchProof& p, PublicValues&) { p.opened_values[3].permutation_next[2] += one; }},
    {"main commitment", [](Tip5BatchProof& p, PublicValues&) { p.commitments.main_commitment.cap[3][2] += one; }},
    {"quotient commitment",
     [](Tip5BatchProof& p, PublicValues&) { p.commitments.quotient_commitment.cap[0][0] += one; }},
    {"permutation commitment",
     [](Tip5BatchProof& p, PublicValues&) { (*p.commitments.permutation_commitment).cap[15][4] += one; }},
    {"public value", [](Tip5BatchProof&, PublicValues& pv) { pv[2][0] += one; }},
    {"lookup terminal", [](Tip5BatchProof& p, PublicValues&) { *p.global_lookup_sums[1] += BinomialExtension::one(); }},
    {"FRI commit-phase commitment",
     [](Tip5BatchProof& p, PublicValues&) { p.opening_proof.commit_phase_commits[0].cap[1][3] += one; }},
    {"FRI final polynomial", [](Tip5BatchProof& p, PublicValues&) { p.opening_proof.final_poly[3] += BinomialExtension::x(); }},
    {"FRI sibling value",
     [](Tip5BatchProof& p, PublicValues&) {
       // The first phase folds by 8, which leaves 2^3 - 1 = 7 siblings beside the queried value;
       // index 6 is the last of them.
       p.opening_proof.query_proofs[4].commit_phase_openings[0].sibling_values[6] += BinomialExtension::one();
     }},
    {"FRI sibling value of the last phase",
     [](Tip5BatchProof& p, PublicValues&) {
       // back() reaches the last phase however many there are, and index 0 exists even for the
       // smallest fold, since a fold by 2 still has 2 - 1 = 1 sibling.
       p.opening_proof.query_proofs[9].commit_phase_openings.back().sibling_values[0] += BinomialExtension::x();
     }},
    {"FRI opened row",
     [](Tip5BatchProof& p, PublicValues&) { p.opening_proof.query_proofs[7].input_proof[2].opened_values[0][1] += one; }},
    {"input Merkle sibling",
     [](Tip5BatchProof& p, PublicValues&) { p.opening_proof.query_proofs[0].input_proof[0].opening_proof[0][0] += one; }},
    {"commit-phase Merkle sibling",
     [](Tip5BatchProof& p, PublicValues&) {
       // The far end of the opening data: the last of the twenty queries, the last digest of its
       // phase 0 path and the last of that digest's five limbs. A check that stopped one short
       // would show here.
       p.opening_proof.query_proofs[19].commit_phase_openings[0].opening_proof.back()[4] += one;
     }},
};

// Holds one honest proof that the tests share, so that proving happens once for the suite. The
// tests read it through const references and tamper with copies; a change made to the shared proof
// would leak into the tests that run later.
class VerifierRejection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must exist before the proof: prove() reads it below, and native_accepts() later verifies
    // with the same configuration.
    config_ = new stark::Tip5TablesConfig(stark::tip5_tables_config());
    // The mixed batch (preprocessed columns, lookups, three heights) and a taller instance, so that
    // FRI folds by 8 and by 4.
    stark::test::Batch batch = stark::test::mixed_batch();
    batch.add_fibonacci(128, Goldilocks(5), Goldilocks(8));
    // The batch moves into the result, and the tests read the AIRs and public values back from
    // proved_->batch.
    proved_ = new stark::test::Proved<stark::Tip5TablesConfig>(stark::test::prove(*config_, std::move(batch)));
  }
  // Runs once after the last test of the suite and frees the two objects in the reverse order of
  // their creation.
  static void TearDownTestSuite() {
    delete proved_;
    delete config_;
  }
  // Verifies the given proof and public values against the honest AIRs and common data, so a
  // rejection comes from what the caller changed. The error itself is dropped: both tests that use
  // this ask only whether the proof is refused.
  static bool native_accepts(const Tip5BatchProof& proof, const PublicValues& pv) {
    return stark::verify_batch(*config_, std::span<const AnyTestAir>(proved_->batch.airs), proof,
                               std::span<const std::vector<Goldilocks>>(pv), proved_->common)
        .has_value();
  }

  // Static because GoogleTest makes a new fixture object for each test, while these two must
  // outlive them all.
  static stark::Tip5TablesConfig* config_;
  static stark::test::Proved<stark::Tip5TablesConfig>* proved_;
};

stark::Tip5TablesConfig* VerifierRejection::config_ = nullptr;
stark::test::Proved<stark::Tip5TablesConfig>* VerifierRejection::proved_ = nullptr;

// Builds the circuit once from the honest proof, then feeds it one tampered copy after another.
// What is under test is the run: the build has already succeeded and never sees a changed value.
TEST_F(VerifierRejection, ChangedValuesFailTheRun) {
  const auto& p = *proved_;
  auto built = build_verifier(p.batch.airs, p.proof, p.common, p.batch.public_values, fri_params_of(*config_));
  ASSERT_TRUE(built.has_value()) << error_message(built.error());
  // The control: without an honest run that passes, a circuit that refuses everything would
  // satisfy the loop below.
  ASSERT_TRUE(run_verifier(*built, p.proof, p.common, p.batch.public_values).has_value());
  for (const ValueTamper& t : value_tampers) {
    SCOPED_TRACE(t.name);
    // Fresh copies for each entry, so that one change is in force at a time. If they piled up, an
    // entry that the circuit fails to notice would hide behind an earlier one.
    Tip5BatchProof proof = p.proof;
    PublicValues pv = p.batch.public_values;
    t.tamper(proof, pv);
    // Shows that the change matters to the native verifier as well, so that the circuit is held to
    // the same verdict.
    EXPECT_FALSE(native_accepts(proof, pv));
    auto run = run_verifier(*built, proof, p.common, pv);
    // Fatal, because the next line reads run.error(), which exists only after a failure.
    ASSERT_FALSE(run.has_value());
    // The kind is pinned so that a run stopped for some other reason does not count as a
    // rejection.
    EXPECT_EQ(run.error().kind, circuit::CircuitError::Kind::WitnessConflict) << circuit::error_message(run.error());
  }
}

// The preprocessed commitment belongs to the verifier's common data and not to the proof, so it
// cannot be an entry of the table above and is changed here on its own.
TEST_F(VerifierRejection, ChangedPreprocessedCommitmentFailsTheRun) {
  const auto& p = *proved_;
  auto built = build_verifier(p.batch.airs, p.proof, p.common, p.batch.public_values, fri_params_of(*config_));
  ASSERT_TRUE(built.has_value());
  Tip5BatchCommon common = {p.common.lookups, p.common.preprocessed, std::nullopt};
  common.preprocessed->commitment.cap[5][1] += one;
  // Calls the verifier directly because native_accepts() would take the honest common data of the
  // fixture.
  EXPECT_FALSE(stark::verify_batch(*config_, std::span<const AnyTestAir>(p.batch.airs), p.proof,
                                   std::span<const std::vector<Goldilocks>>(p.batch.public_values), common)
                   .has_value());
  // The circuit was built with the honest common data and runs with the changed one. That the run
  // fails shows that the commitment is taken from the argument passed here.
  auto run = run_verifier(*built, p.proof, common, p.batch.public_values);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().kind, circuit::CircuitError::Kind::WitnessConflict);
}

// An edit that changes a length or the presence of a part, with the text the build must then give.
struct ShapeTamper {
  const char* name;
  std::function<void(Tip5BatchProof&, PublicValues&)> tamper;
  // Compared as a whole, so the counts inside the text are checked too.
  std::string expected;
};

// Each text names the check that fires first. Dropping a local column of instance 2, which has
// three, gives "2 / 3" against "3 / 3". Two pairs of entries share a text because one check covers
// both: the short terminal and degree-bit lists, and the two random parts. Caps of 3 and 12
// digests are refused because neither count is a power of two.
const ShapeTamper shape_tampers[] = {
    {"one query fewer", [](Tip5BatchProof& p, PublicValues&) { p.opening_proof.query_proofs.pop_back(); },
     "Invalid proof shape: FRI proof has 19 queries but verifier params require at least 20"},
    {"a quotient chunk fewer", [](Tip5BatchProof& p, PublicValues&) { p.opened_values[2].quotient_chunks.pop_back(); },
     "Invalid proof shape: Instance quotient chunk count mismatch: expected 2, got 1"},
    {"a quotient chunk of three values",
     [](Tip5BatchProof& p, PublicValues&) { p.opened_values[2].quotient_chunks[0].push_back({}); },
     "Invalid proof shape: Invalid quotient chunk length: expected 2"},
    {"a trace column fewer", [](Tip5BatchProof& p, PublicValues&) { p.opened_values[2].trace_local.pop_back(); },
     "Invalid proof shape: Instance has incorrect trace width: expected 3 / 3, got 2 / 3"},
    {"a next row where none is read",
     [](Tip5BatchProof& p, PublicValues&) { p.opened_values[1].trace_next = std::vector<BinomialExtension>(2); },
     "Invalid proof shape: Instance has incorrect trace width: expected 2 / 0, got 2 / 2"},
    {"a preprocessed column fewer",
     [](Tip5BatchProof& p, PublicValues&) { p.opened_values[0].preprocessed_next->pop_back(); },
     "Invalid proof shape: Instance has incorrect preprocessed width: expected 2, got 2 / 1"},
    {"preprocessed openings where none are carried",
     [](Tip5BatchProof& p, PublicValues&) { p.opened_values[2].preprocessed_local = std::vector<BinomialExtension>{}; },
     "Invalid proof shape: Instance 2 has preprocessed openings it does not carry"},
    {"preprocessed next row dropped", [](Tip5BatchProof& p, PublicValues&) { p.opened_values[0].preprocessed_next.reset(); },
     "Invalid proof shape: Missing preprocessed next columns"},
    {"lookup terminal dropped", [](Tip5BatchProof& p, PublicValues&) { p.global_lookup_sums[1].reset(); },
     "Invalid proof shape: Lookup terminal presence does not match the AIR's declared lookups"},
    {"lookup terminal list short", [](Tip5BatchProof& p, PublicValues&) { p.global_lookup_sums.pop_back(); },
     "Invalid proof shape: Mismatch between number of AIRs, instances, public values, degree bits, or lookup "
     "terminals: lookup terminal count must equal the number of AIR instances"},
    {"degree bits list short", [](Tip5BatchProof& p, PublicValues&) { p.degree_bits.pop_back(); },
     "Invalid proof shape: Mismatch between number of AIRs, instances, public values, degree bits, or lookup "
     "terminals: lookup terminal count must equal the number of AIR instances"},
    {"permutation commitment dropped",
     [](Tip5BatchProof& p, PublicValues&) { p.commitments.permutation_commitment.reset(); },
     "Invalid proof shape: Mismatch between lookup commitment and lookup data"},
    {"random commitment", [](Tip5BatchProof& p, PublicValues&) { p.commitments.random_commitment = Tip5Cap{}; },
     "Missing random opened values for existing random commitment"},
    {"random opened values",
     [](Tip5BatchProof& p, PublicValues&) { p.opened_values[0].random_values = std::vector<BinomialExtension>{}; },
     "Missing random opened values for existing random commitment"},
    {"final polynomial too long",
     [](Tip5BatchProof& p, PublicValues&) { p.opening_proof.final_poly.push_back({}); },
     "Invalid proof shape: Final polynomial length mismatch: expected 2^2 = 4, got 5"},
    {"log arity of one query",
     [](Tip5BatchProof& p, PublicValues&) {
       // Arity and sibling list change together: log arity 2 goes with 2^2 - 1 = 3 siblings, so
       // the opening agrees with itself and what remains wrong is its disagreement with the
       // schedule, which has 3.
       auto& o = p.opening_proof.query_proofs[1].commit_phase_openings[0];
       o.log_arity = 2;
       o.sibling_values.resize(3);
     },
     "Invalid proof shape: query 1 phase 0: log_arity disagrees with global FRI schedule: expected 3, got 2"},
    {"a sibling value fewer",
     [](Tip5BatchProof& p, PublicValues&) { p.opening_proof.query_proofs[3].commit_phase_openings[0].sibling_values.pop_back(); },
     "Invalid proof shape: query 3 phase 0: sibling coefficient count must be (2^log_arity - 1) * EF::DIMENSION = 14, got 12"},
    {"commit-phase cap of three digests",
     [](Tip5BatchProof& p, PublicValues&) { p.opening_proof.commit_phase_commits[0].cap.resize(3); },
     "Invalid proof shape: Commit-phase MMCS verification failed for query 0, phase 0: Invalid Merkle cap: "
     "commitment cap entry count 3 is not a power of two"},
    {"main cap of twelve digests",
     [](Tip5BatchProof& p, PublicValues&) { p.commitments.main_commitment.cap.resize(12); },
     "Invalid proof shape: MMCS verification failed for batch 0: Invalid Merkle cap: commitment cap entry count 12 "
     "is not a power of two"},
    {"empty quotient cap", [](Tip5BatchProof& p, PublicValues&) { p.commitments.quotient_commitment.cap.clear(); },
     "Invalid proof shape: MMCS verification failed for batch 1: Invalid Merkle cap: empty commitment cap"},
    {"a commit phase fewer",
     [](Tip5BatchProof& p, PublicValues&) {
       // The phase goes from every query, from the commitments and from the witnesses. Were one of
       // these lists left longer, a mismatch of counts could be reported before the height.
       for (auto& q : p.opening_proof.query_proofs) q.commit_phase_openings.pop_back();
       p.opening_proof.commit_phase_commits.pop_back();
       p.opening_proof.commit_pow_witnesses.pop_back();
     },
     "Invalid proof shape: matrix log-height 10 exceeds global FRI query height 9"},
};

// Unlike the value test, this one builds anew for each entry, since the shape of the tampered
// proof is what the build reads. No run follows.
TEST_F(VerifierRejection, ChangedShapesFailTheBuild) {
  const auto& p = *proved_;
  for (const ShapeTamper& t : shape_tampers) {
    SCOPED_TRACE(t.name);
    Tip5BatchProof proof = p.proof;
    PublicValues pv = p.batch.public_values;
    t.tamper(proof, pv);
    EXPECT_FALSE(native_accepts(proof, pv));
    auto built = build_verifier(p.batch.airs, proof, p.common, pv, fri_params_of(*config_));
    ASSERT_FALSE(built.has_value());
    // Equality with the full text, so an entry caught by another check than the expected one fails
    // here.
    EXPECT_EQ(error_message(built.error()), t.expected);
  }
}

// With proof-of-work bits the witnesses are observed and their sampled bits connected to zero.
TEST(VerifierProofOfWork, GroundWitnessesPassAndOthersFail) {
  fri::FriSettings settings = fri::l1_fri_settings;
  // With 3 bits a changed witness still passes its own check about once in 8 tries, and with the 5
  // bits of the query witness about once in 32. That is why the loop below may need more than one
  // step.
  settings.commit_pow_bits = 3;
  settings.query_pow_bits = 5;
  const stark::Tip5TablesConfig config{fri::L1Challenger{}, fri::make_pcs<fri::L1Mmcs>(settings, fri::l1_cap_height)};
  const auto p = stark::test::prove(config, stark::test::fibonacci_batch());
  // The build gets the FRI parameters of this configuration, so the circuit asks for the same
  // number of bits as the prover ground for.
  auto built = build_verifier(p.batch.airs, p.proof, p.common, p.batch.public_values, fri_params_of(config));
  ASSERT_TRUE(built.has_value()) << error_message(built.error());
  ASSERT_TRUE(run_verifier(*built, p.proof, p.common, p.batch.public_values).has_value());
  const std::function<void(Tip5BatchProof&)> tampers[] = {
      [](Tip5BatchProof& t) { t.opening_proof.query_pow_witness += one; },
      [](Tip5BatchProof& t) { t.opening_proof.commit_pow_witnesses[0] += one; },
  };
  for (const auto& tamper : tampers) {
    // Starts again from the honest proof, so that the second case changes the commit-phase witness
    // alone.
    Tip5BatchProof proof = p.proof;
    // Some later witness may pass by chance; step until the native check fails.
    do tamper(proof);
    while (stark::verify_batch(config, std::span<const AnyTestAir>(p.batch.airs), proof,
                               std::span<const std::vector<Goldilocks>>(p.batch.public_values), p.common)
               .has_value());
    // Runs the very proof the native verifier has just refused; a witness it still accepted would
    // say nothing about the circuit.
    auto run = run_verifier(*built, proof, p.common, p.batch.public_values);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error().kind, circuit::CircuitError::Kind::WitnessConflict);
  }
}

}  // namespace
}  // namespace gq::recursion
