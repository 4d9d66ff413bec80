// How a proof enters a verifier circuit: the public-input order and its index arithmetic, the
// private inputs, the flattened values matching the allocated targets, and the small target
// operations.

#include <gtest/gtest.h>

#include <variant>

#include "circuit/circuit_test_support.h"
#include "recursion/public_inputs.h"

namespace gq::recursion {
namespace {

using field::BinomialExtension;
using field::Goldilocks;

// Seeds are spread ten apart, so digests of different seeds share no element: seed 2 gives 20 to
// 24. A value found at the wrong place can be traced to its digest.
hash::Tip5Digest digest(std::uint64_t seed) {
  hash::Tip5Digest d;
  for (std::size_t i = 0; i < 5; ++i) d[i] = Goldilocks(seed * 10 + i);
  return d;
}

// Entry i is the digest of seed + i, so a cap of one entry built from seed 50 equals the digest of
// 50, which the constants test relies on.
Tip5Cap cap_of(std::size_t entries, std::uint64_t seed) {
  Tip5Cap cap;
  for (std::size_t i = 0; i < entries; ++i) cap.cap.push_back(digest(seed + i));
  return cap;
}

// A proof of the layer-L1 shape: one instance of 4 columns read on two rows, a permutation
// commitment, caps of one digest, `phases` fold phases of arity 2 with two queries, a final
// polynomial of one coefficient, one lookup terminal; common data with a preprocessed commitment.
struct Template {
  Tip5BatchProof proof;
  Tip5BatchCommon common;
};

// The values are markers and would not pass a real verification; what counts is how many there are
// and where they stand. Switching off lookups or the preprocessed part removes each of its groups
// together, in the proof as well as in the common data, so the template stays consistent.
Template l1_template(std::size_t phases, bool lookups = true, bool preprocessed = true) {
  Template t;
  Tip5BatchProof& p = t.proof;
  p.commitments.main_commitment = cap_of(1, 1);
  if (lookups) p.commitments.permutation_commitment = cap_of(1, 2);
  p.commitments.quotient_commitment = cap_of(1, 3);
  stark::InstanceOpenedValues ov;
  ov.trace_local.assign(4, BinomialExtension::one());
  ov.trace_next = std::vector<BinomialExtension>(4, BinomialExtension::x());
  if (preprocessed) {
    ov.preprocessed_local = std::vector<BinomialExtension>(2);
    ov.preprocessed_next = std::vector<BinomialExtension>(2);
  }
  ov.quotient_chunks.assign(2, std::vector<BinomialExtension>(2));
  if (lookups) {
    ov.permutation_local.assign(4, BinomialExtension::one());
    ov.permutation_next.assign(4, BinomialExtension::one());
  }
  p.opened_values.push_back(ov);
  // Each phase adds a cap of one digest and one proof-of-work witness, 5 + 1 = 6 public inputs,
  // which is the factor 6 in the index formulas below.
  for (std::size_t k = 0; k < phases; ++k) {
    p.opening_proof.commit_phase_commits.push_back(cap_of(1, 10 + k));
    p.opening_proof.commit_pow_witnesses.push_back(Goldilocks(k));
  }
  for (std::size_t q = 0; q < 2; ++q) {
    fri::QueryProof<hash::Tip5Digest> query;
    query.input_proof.push_back({{std::vector<Goldilocks>(4, Goldilocks(q))}, {digest(90)}});
    for (std::size_t k = 0; k < phases; ++k) {
      // The leading 1 is the base-2 logarithm of the arity, so a fold of two needs one sibling
      // value. Its coefficients 7 and 8 differ so that a swap would be noticed.
      query.commit_phase_openings.push_back({1, {BinomialExtension{Goldilocks(7), Goldilocks(8)}}, {digest(91)}});
    }
    p.opening_proof.query_proofs.push_back(query);
  }
  p.opening_proof.final_poly = {BinomialExtension{Goldilocks(5), Goldilocks(6)}};
  p.opening_proof.query_pow_witness = Goldilocks(4);
  // The list keeps one entry per instance even without lookups; the entry is then empty instead of
  // missing.
  p.global_lookup_sums = {lookups ? std::optional<BinomialExtension>(BinomialExtension::x()) : std::nullopt};
  p.degree_bits = {3};
  t.common.lookups.resize(1);
  if (preprocessed) {
    t.common.preprocessed = stark::PreprocessedVerifierKey<Tip5Cap>{cap_of(1, 50), {stark::PreprocessedInstanceMeta{0, 2, 3}}, {0}};
  }
  return t;
}

// std::get throws if the expression is of another kind, so each use also checks that the target
// really is a public input.
std::uint64_t public_index(const CircuitBuilder& b, ExprId e) { return std::get<circuit::PublicExpr>(b.expr(e)).index; }

// The fixed part is 5 statement elements, 60 public values and three caps of 5, which end at index
// 79. Then come 6 * k for the phases, one final coefficient, one query witness, one lookup
// terminal and 5 preprocessed elements, 6 * k + 88 in all.
TEST(PublicInputs, LayerOneIndexArithmetic) {
  for (const std::size_t k : {1u, 3u, 10u}) {
    SCOPED_TRACE(k);
    const Template t = l1_template(k);
    CircuitBuilder b;
    // The statement is allocated before the proof, so it takes indexes 0 to 4 and shifts all proof
    // targets by five.
    const auto statement = b.alloc_public_inputs(5);
    const std::vector<std::size_t> counts{60};
    const BatchVerifierTargets targets = allocate_proof_targets(b, t.proof, t.common, counts);
    EXPECT_EQ(b.public_input_count(), 6 * k + 88);
    EXPECT_EQ(public_index(b, statement[4]), 4u);
    EXPECT_EQ(public_index(b, targets.public_values[0][0]), 5u);
    EXPECT_EQ(public_index(b, targets.public_values[0][59]), 64u);
    EXPECT_EQ(public_index(b, targets.proof.commitments.main_trace[0][0]), 65u);
    EXPECT_EQ(public_index(b, (*targets.proof.commitments.permutation)[0][0]), 70u);
    EXPECT_EQ(public_index(b, targets.proof.commitments.quotient_chunks[0][4]), 79u);
    EXPECT_EQ(public_index(b, targets.proof.fri_proof.commit_phase_commits[0][0][0]), 80u);
    // The witnesses follow after the caps of all phases and are not interleaved with them: for k =
    // 3 the caps fill 80 to 94 and the witnesses 95 to 97.
    EXPECT_EQ(public_index(b, targets.proof.fri_proof.commit_pow_witnesses[0]), 80 + 5 * k);
    EXPECT_EQ(public_index(b, targets.proof.fri_proof.final_poly[0]), 80 + 6 * k);
    EXPECT_EQ(public_index(b, targets.proof.fri_proof.query_pow_witness), 81 + 6 * k);
    EXPECT_EQ(public_index(b, *targets.proof.lookup_terminals[0]), 82 + 6 * k);
    EXPECT_EQ(public_index(b, targets.common.preprocessed->commitment[0][0]), 83 + 6 * k);
    EXPECT_EQ(targets.proof.fri_proof.log_arities, std::vector<std::size_t>(k, 1));

    // The flattened values fill exactly the inputs allocated after the statement digest.
    std::vector<std::vector<Goldilocks>> pv{std::vector<Goldilocks>(60, Goldilocks(1))};
    const FlattenedProofValues values = flatten_proof_values(pv, t.proof, t.common);
    // The flattened list leaves out the statement, whose five values the caller has to put in
    // front.
    EXPECT_EQ(values.public_values.size(), b.public_input_count() - 5);
    EXPECT_EQ(values.private_values.size(), b.private_input_count());
  }
}

// A missing group takes up no indexes. With no statement and no public values, the main cap fills
// 0 to 4 and the quotient cap follows at 5, where the permutation cap would otherwise be. The
// whole proof then takes 24 inputs.
TEST(PublicInputs, OptionalGroupsLeaveNoGap) {
  const Template t = l1_template(2, /*lookups=*/false, /*preprocessed=*/false);
  CircuitBuilder b;
  const std::vector<std::size_t> counts{0};
  const auto targets = allocate_proof_targets(b, t.proof, t.common, counts);
  EXPECT_FALSE(targets.proof.commitments.permutation.has_value());
  EXPECT_EQ(public_index(b, targets.proof.commitments.quotient_chunks[0][0]), 5u);
  EXPECT_FALSE(targets.proof.lookup_terminals[0].has_value());
  EXPECT_FALSE(targets.common.preprocessed.has_value());
  // The query witness is the last public input.
  EXPECT_EQ(public_index(b, targets.proof.fri_proof.query_pow_witness), b.public_input_count() - 1);
}

// As constants, the commitment's five elements become part of the circuit and leave the public
// inputs. Flattening must be told the same binding as allocation, or it would yield five values
// too many.
TEST(PublicInputs, PreprocessedCommitmentAsConstants) {
  const Template t = l1_template(2);
  CircuitBuilder b;
  const std::vector<std::size_t> counts{0};
  const auto targets = allocate_proof_targets(b, t.proof, t.common, counts, PreprocessedBinding::Constants);
  // From the layer-one total of 100 for two phases, this takes off the 60 public values, the 5
  // statement elements and the 5 commitment elements, which leaves 30.
  EXPECT_EQ(b.public_input_count(), 6 * 2 + 88 - 60 - 5 - 5);
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(b.const_value(targets.common.preprocessed->commitment[0][i]), circuit::ExtField(digest(50)[i]));
  const std::vector<std::vector<Goldilocks>> pv{{}};
  EXPECT_EQ(flatten_proof_values(pv, t.proof, t.common, PreprocessedBinding::Constants).public_values.size(),
            b.public_input_count());
}

// Opened values come first: 4 local, 4 next, 2 and 2 preprocessed, 2 chunks of 2 quotient values,
// then the permutation values from 16 on. A sibling differs from these: it enters as two
// base-field coefficients, each a private input of its own.
TEST(PublicInputs, PrivateOrderAndSiblingCoefficients) {
  const Template t = l1_template(1);
  CircuitBuilder b;
  const std::vector<std::size_t> counts{0};
  const auto targets = allocate_proof_targets(b, t.proof, t.common, counts);
  const std::vector<std::vector<Goldilocks>> pv{{}};
  const auto values = flatten_proof_values(pv, t.proof, t.common);
  auto private_index = [&](ExprId e) { return std::get<circuit::PrivateInputExpr>(b.expr(e)).index; };
  const auto& ov = targets.proof.opened_values[0];
  EXPECT_EQ(private_index(ov.trace_local[0]), 0u);
  EXPECT_EQ(private_index(ov.trace_next[0]), 4u);
  EXPECT_EQ(private_index((*ov.preprocessed_local)[0]), 8u);
  EXPECT_EQ(private_index(ov.quotient_chunks[0][0]), 12u);
  EXPECT_EQ(private_index(ov.permutation_local[0]), 16u);
  const auto& sibling = targets.proof.fri_proof.query_proofs[0].commit_phase_openings[0].sibling_values;
  ASSERT_EQ(sibling.size(), 2u);
  EXPECT_EQ(private_index(sibling[1]), private_index(sibling[0]) + 1);
  // The sibling 7 + 8x must arrive as 7 and then 8; the opposite order would give another element.
  EXPECT_EQ(values.private_values[private_index(sibling[0])], circuit::base_value(7));
  EXPECT_EQ(values.private_values[private_index(sibling[1])], circuit::base_value(8));
}

// The arities are read from the queries' openings, so without queries the list is empty even
// though the proof still has two fold phases.
TEST(PublicInputs, ZeroQueries) {
  Template t = l1_template(2);
  t.proof.opening_proof.query_proofs.clear();
  CircuitBuilder b;
  const std::vector<std::size_t> counts{0};
  const auto targets = allocate_proof_targets(b, t.proof, t.common, counts);
  EXPECT_TRUE(targets.proof.fri_proof.log_arities.empty());
  EXPECT_TRUE(targets.proof.fri_proof.query_proofs.empty());
}

// Coefficients are joined in pairs: inputs 1 to 6 become three elements, and the middle one is
// made from the third and fourth, 3 + 4x. Five inputs cannot fill three pairs and are refused,
// whereas a width of zero with no inputs is valid and gives an empty list.
TEST(PublicInputs, UnflattenPermutationOpenings) {
  CircuitBuilder b;
  const auto six = b.alloc_public_inputs(6);
  auto three = unflatten_permutation_openings(b, 3, six);
  ASSERT_TRUE(three.has_value());
  ASSERT_EQ(three->size(), 3u);
  const auto circuit = circuit::test::build_or_die(std::move(b));
  std::vector<circuit::ExtField> publics;
  for (std::uint64_t i = 0; i < 6; ++i) publics.push_back(circuit::base_value(i + 1));
  auto traces = circuit::test::run_circuit(circuit, publics);
  ASSERT_TRUE(traces.has_value());
  EXPECT_EQ(circuit::test::value_of(circuit, *traces, (*three)[1]), (circuit::ExtField{Goldilocks(3), Goldilocks(4)}));

  CircuitBuilder c;
  auto five = unflatten_permutation_openings(c, 3, c.alloc_public_inputs(5));
  ASSERT_FALSE(five.has_value());
  EXPECT_EQ(error_message(five.error()),
            "Invalid proof shape: flattened permutation opening length (5) must equal aux_width (3) * DIMENSION (2) = 6");
  EXPECT_TRUE(unflatten_permutation_openings(c, 0, {})->empty());
}

TEST(PublicInputs, NextPointFactorAndDigestValues) {
  // The factor is the generator of the subgroup of size 2^n, so n = 0 gives 1, and 32 is the
  // largest size the field supports.
  for (const std::size_t n : {0u, 1u, 5u, 32u})
    EXPECT_EQ(domain_next_point_factor(Goldilocks::one(), n), circuit::ExtField(Goldilocks::two_adic_generator(n)));
  // Stepping to the next point multiplies by the generator whatever the coset's shift, so a shift
  // of 7 must give the same factor as a shift of one.
  EXPECT_EQ(domain_next_point_factor(Goldilocks(7), 4), circuit::ExtField(Goldilocks::two_adic_generator(4)));
  const std::vector<hash::Tip5Digest> digests{digest(1), digest(2)};
  const auto values = digests_to_circuit_values(digests, 2);
  ASSERT_EQ(values.size(), 10u);
  // Digests are laid end to end, five elements each, so position 6 is the second element of the
  // second digest, 21.
  EXPECT_EQ(values[6], circuit::ExtField(digest(2)[1]));
  // The second argument has to equal the circuit's extension degree of 2; any mismatch ends the
  // process instead of returning an error, hence a death test.
  EXPECT_DEATH((void)digests_to_circuit_values(digests, 5), "coefficients match extension degree");
  EXPECT_DEATH((void)domain_next_point_factor(Goldilocks::one(), 33), "bits <= Self::TWO_ADICITY");
}

}  // namespace
}  // namespace gq::recursion
