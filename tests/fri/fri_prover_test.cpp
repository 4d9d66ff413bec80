// The FRI prover driven by a scripted transcript: the round arities, the merging of smaller
// inputs, the final polynomial, the transcript order and the query answers, against a
// coefficient-level oracle of folding.
#include <gtest/gtest.h>

#include <string>

#include "fri/configurations.h"
#include "fri/prover_impl.h"
#include "fri_test_support.h"

namespace gq::fri {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using test::bit_reversed_codeword;
using test::Rng;

// Hands out scripted challenges and records every transcript operation as one letter:
// C cap, o base value, b extension challenge, g grind, i query index.
struct ScriptedChallenger {
  std::vector<BinomialExtension> betas;
  std::vector<std::size_t> indices;
  std::size_t next_beta = 0, next_index = 0;
  std::string events;
  std::vector<Goldilocks> observed;

  void observe(Goldilocks g) {
    events += 'o';
    observed.push_back(g);
  }
  void observe_ext_element(const BinomialExtension& e) {
    observe(e.c0);
    observe(e.c1);
  }
  template <class Cap>
  void observe_cap_ref(const Cap&) {
    events += 'C';
  }
  BinomialExtension sample_ext_element() {
    events += 'b';
    return betas.at(next_beta++);
  }
  std::size_t sample_bits(std::size_t bits) {
    events += 'i';
    return indices.at(next_index++) & ((std::size_t{1} << bits) - 1);
  }
  Goldilocks grind(std::size_t) {
    events += 'g';
    return Goldilocks::zero();
  }
  bool check_witness(std::size_t, Goldilocks) { return true; }
};
static_assert(detail::FriChallenger<ScriptedChallenger>);

// Coefficient k of the fold of f by `arity` at beta: sum_j beta^j f[k * arity + j].
std::vector<BinomialExtension> fold_coefficients(const std::vector<BinomialExtension>& f, const BinomialExtension& beta,
                                                 std::size_t arity) {
  std::vector<BinomialExtension> g(f.size() / arity, BinomialExtension::zero());
  for (std::size_t k = 0; k < g.size(); ++k) {
    BinomialExtension beta_j = BinomialExtension::one();
    for (std::size_t j = 0; j < arity; ++j, beta_j = beta_j * beta) g[k] += beta_j * f[k * arity + j];
  }
  return g;
}

std::vector<BinomialExtension> padded(std::vector<BinomialExtension> c, std::size_t len) {
  c.resize(len, BinomialExtension::zero());
  return c;
}

Codeword to_codeword(const std::vector<BinomialExtension>& v) { return Codeword(v.begin(), v.end()); }

template <class Mmcs>
FriProof<DigestOf<Mmcs>> prove(const FriParameters<Mmcs>& params, std::vector<Codeword> inputs,
                               ScriptedChallenger& challenger, std::vector<std::size_t>* opened_at = nullptr) {
  const InputOpener<Mmcs> opener = [&](std::span<const std::size_t> indices) {
    if (opened_at != nullptr) opened_at->insert(opened_at->end(), indices.begin(), indices.end());
    return std::vector<std::vector<hash::BatchOpening<DigestOf<Mmcs>>>>(indices.size());
  };
  return prove_fri(params, std::move(inputs), challenger, opener);
}

// The example of layer L1: inputs of log heights 14 and 12 fold with arities 2, 3, 3, 1 (from
// 14 down to 5); the height-12 input joins after the first round with weight beta^4.
TEST(FriProver, L1ArityScheduleMergingAndFinalPolynomial) {
  Rng rng(500);
  const L1Pcs pcs = l1_pcs();
  const std::vector<BinomialExtension> f = rng.exts(std::size_t{1} << 11);  // degree below 2^14 / 8
  const std::vector<BinomialExtension> h = rng.exts(std::size_t{1} << 9);   // degree below 2^12 / 8
  const std::vector<BinomialExtension> f_codeword = bit_reversed_codeword(f, 14);
  std::vector<Codeword> inputs;
  inputs.push_back(to_codeword(f_codeword));
  inputs.push_back(to_codeword(bit_reversed_codeword(h, 12)));

  ScriptedChallenger ch;
  ch.betas = rng.exts(4);
  for (std::size_t q = 0; q < 20; ++q) ch.indices.push_back(rng.word());
  // Query 0 sits at position 5 of its round-1 row of 8.
  ch.indices[0] = (ch.indices[0] & ~std::size_t{0x1F}) | (5 << 2) | 3;
  std::vector<std::size_t> opened_at;
  const auto proof = prove(pcs.fri_params, std::move(inputs), ch, &opened_at);

  // Oracle: fold the coefficients round by round.
  const auto& b = ch.betas;
  std::vector<BinomialExtension> g0 = fold_coefficients(padded(f, 1 << 14), b[0], 4);
  const std::vector<BinomialExtension> h_full = padded(h, 1 << 12);
  for (std::size_t k = 0; k < g0.size(); ++k) g0[k] += b[0].exp_u64(4) * h_full[k];
  const auto g1 = fold_coefficients(g0, b[1], 8);
  const auto g2 = fold_coefficients(g1, b[2], 8);
  const auto g3 = fold_coefficients(g2, b[3], 2);
  ASSERT_EQ(g3.size(), 32u);
  EXPECT_EQ(proof.final_poly, std::vector<BinomialExtension>(g3.begin(), g3.begin() + 4));
  for (std::size_t k = 4; k < g3.size(); ++k) ASSERT_TRUE(g3[k].is_zero()) << "the oracle's degree bound";

  // Transcript: per round cap, grind, beta; final polynomial; arities; query grind; indices.
  EXPECT_EQ(ch.events, "CgbCgbCgbCgb" + std::string(8 + 4, 'o') + "g" + std::string(20, 'i'));
  const std::vector<Goldilocks> tail(ch.observed.end() - 4, ch.observed.end());
  EXPECT_EQ(tail, (std::vector<Goldilocks>{Goldilocks(2), Goldilocks(3), Goldilocks(3), Goldilocks(1)}));
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(ch.observed[2 * k], proof.final_poly[k].c0);
    EXPECT_EQ(ch.observed[2 * k + 1], proof.final_poly[k].c1);
  }

  ASSERT_EQ(proof.commit_phase_commits.size(), 4u);
  ASSERT_EQ(proof.query_proofs.size(), 20u);
  EXPECT_EQ(opened_at.size(), 20u);
  // Query 0's answers: each round's row without the queried value.
  const std::size_t index = ch.indices[0] & ((1 << 14) - 1);
  EXPECT_EQ(opened_at[0], index);
  const std::vector<std::vector<BinomialExtension>> codewords = {
      f_codeword, bit_reversed_codeword(padded(g0, 1 << 9), 12),
      bit_reversed_codeword(padded(g1, 1 << 6), 9), bit_reversed_codeword(padded(g2, 1 << 3), 6)};
  const std::size_t arities[] = {2, 3, 3, 1};
  std::size_t i = index;
  for (std::size_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    const auto& opening = proof.query_proofs[0].commit_phase_openings[r];
    EXPECT_EQ(opening.log_arity, arities[r]);
    const std::size_t arity = std::size_t{1} << arities[r];
    const std::size_t row = i >> arities[r];
    std::vector<BinomialExtension> expected;
    for (std::size_t j = 0; j < arity; ++j)
      if (j != (i & (arity - 1))) expected.push_back(codewords[r][row * arity + j]);
    EXPECT_EQ(opening.sibling_values, expected);
    if (r == 1) {
      EXPECT_EQ(i & 7, 5u);  // siblings are the row's entries 0, 1, 2, 3, 4, 6, 7
    }
    i = row;
  }
}

// Layer L0: arity 2 throughout, every smaller input merged in the round that reaches its
// length (the one of the final length in the last round), one final coefficient.
TEST(FriProver, L0HalvesAndMergesDownToOneCoefficient) {
  Rng rng(501);
  const L0Pcs pcs = l0_pcs(1024);
  ASSERT_EQ(pcs.fri_params.log_blowup, 4u);
  const std::vector<BinomialExtension> f = rng.exts(16), h = rng.exts(4), k = rng.exts(1);
  std::vector<Codeword> inputs;
  inputs.push_back(to_codeword(bit_reversed_codeword(f, 8)));
  inputs.push_back(to_codeword(bit_reversed_codeword(h, 6)));
  inputs.push_back(to_codeword(bit_reversed_codeword(k, 4)));
  ScriptedChallenger ch;
  ch.betas = rng.exts(4);
  ch.indices.assign(15, 77);
  const auto proof = prove(pcs.fri_params, std::move(inputs), ch);

  std::vector<BinomialExtension> g = padded(f, 256);
  const std::vector<std::vector<BinomialExtension>> merged = {{}, padded(h, 64), {}, padded(k, 16)};
  for (std::size_t r = 0; r < 4; ++r) {
    g = fold_coefficients(g, ch.betas[r], 2);
    if (!merged[r].empty())
      for (std::size_t j = 0; j < g.size(); ++j) g[j] += ch.betas[r].square() * merged[r][j];
  }
  EXPECT_EQ(proof.final_poly, std::vector<BinomialExtension>{g[0]});
  EXPECT_EQ(proof.commit_phase_commits.size(), 4u);
  for (const auto& q : proof.query_proofs)
    for (const auto& o : q.commit_phase_openings) {
      EXPECT_EQ(o.log_arity, 1u);
      EXPECT_EQ(o.sibling_values.size(), 1u);
    }
}

// An input no longer than the final codeword needs no round.
TEST(FriProver, InputOfTheFinalLengthNeedsNoRound) {
  const L0Pcs pcs = l0_pcs(1024);
  const BinomialExtension c{Goldilocks(3), Goldilocks(4)};
  std::vector<Codeword> inputs;
  inputs.push_back(Codeword(16, c));
  ScriptedChallenger ch;
  ch.indices.assign(15, 9);
  std::vector<std::size_t> opened_at;
  const auto proof = prove(pcs.fri_params, std::move(inputs), ch, &opened_at);
  EXPECT_TRUE(proof.commit_phase_commits.empty());
  EXPECT_EQ(proof.final_poly, std::vector<BinomialExtension>{c});
  for (const auto& q : proof.query_proofs) EXPECT_TRUE(q.commit_phase_openings.empty());
  EXPECT_EQ(opened_at, std::vector<std::size_t>(15, 9));
  EXPECT_EQ(ch.events, "oog" + std::string(15, 'i')) << "final coefficient, no arity, grind, indices";
}

TEST(FriProver, EntryChecksAbortBeforeTheTranscript) {
  const L1Pcs pcs = l1_pcs();
  auto run = [&](FriSettings settings, std::vector<std::size_t> log_lengths) {
    FriParameters<L1Mmcs> params{settings, L1Mmcs(4)};
    std::vector<Codeword> inputs;
    for (std::size_t l : log_lengths) inputs.push_back(Codeword(std::size_t{1} << l, BinomialExtension::zero()));
    ScriptedChallenger ch;
    prove(params, std::move(inputs), ch);
  };
  FriSettings no_queries = l1_fri_settings, no_arity = l1_fri_settings;
  no_queries.num_queries = 0;
  no_arity.max_log_arity = 0;
  EXPECT_DEATH(run(l1_fri_settings, {}), "assertion failed: !inputs.is_empty\\(\\)");
  EXPECT_DEATH(run(no_queries, {9}), "num_queries must be at least 1 for FRI soundness");
  EXPECT_DEATH(run(no_arity, {9}), "max_log_arity must be at least 1 to guarantee folding progress");
  EXPECT_DEATH(run(l1_fri_settings, {8, 9}), "Inputs are not sorted in descending order of length.");
  EXPECT_DEATH(run(l1_fri_settings, {9, 5}),
               "assertion failed: log_min_height > params.log_final_poly_len \\+ params.log_blowup");
  const auto odd_length = [&] {
    FriParameters<L1Mmcs> params{l1_fri_settings, L1Mmcs(4)};
    std::vector<Codeword> inputs;
    inputs.push_back(Codeword(96, BinomialExtension::zero()));
    ScriptedChallenger ch;
    prove(params, std::move(inputs), ch);
  };
  EXPECT_DEATH(odd_length(), "Not a power of two");
}

// Two inputs of one length would give a round of arity 1 that never shrinks the codeword, and
// an input shorter than the final codeword would never be merged: both abort instead of
// looping forever or dropping the input from the proof.
TEST(FriProver, InputsThatCannotBeFoldedAbort) {
  const auto run = [](const FriSettings& settings, std::vector<std::size_t> log_lengths) {
    FriParameters<L1Mmcs> params{settings, L1Mmcs(0)};
    std::vector<Codeword> inputs;
    for (std::size_t l : log_lengths) inputs.push_back(Codeword(std::size_t{1} << l, BinomialExtension::zero()));
    ScriptedChallenger ch;
    ch.betas.assign(8, BinomialExtension::one());
    ch.indices.assign(30, 0);
    prove(params, std::move(inputs), ch);
  };
  EXPECT_DEATH(run(l1_fri_settings, {9, 9}), "a folding round must fold by at least 2");
  EXPECT_DEATH(run(l0_fri_settings(1 << 20), {8, 1}), "a reduced opening shorter than the final codeword was never merged");
}

}  // namespace
}  // namespace gq::fri
