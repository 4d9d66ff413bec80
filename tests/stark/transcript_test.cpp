// The transcript of a batch proof, replayed here step by step from the documented order with the
// challenger's primitives alone (observe one value, observe a cap, sample an extension element).
// Prover and verifier share their transcript code, so a round trip cannot notice an order that
// both got wrong; this replay can: the opened values must be the traces' polynomials at the
// replayed zeta and zeta_next, the global sums must come from permutation traces built with the
// replayed lookup challenges, and the opening proof must pass the FRI verifier when the claims
// are observed in the documented batch, matrix, point and column order.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "air/lookup_permutation_trace.h"
#include "fri/configurations.h"
#include "fri/periodic.h"
#include "fri/verifier.h"
#include "stark/batch_stark_configs.h"
#include "stark/trace_domain.h"
#include "test_batches.h"

namespace gq::stark {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using test::Matrix;

template <class Challenger>
void observe_lifted(Challenger& ch, std::uint64_t v) {
  ch.observe(Goldilocks(v));
  ch.observe(Goldilocks::zero());
}

template <class Challenger>
void observe_ext(Challenger& ch, const BinomialExtension& v) {
  ch.observe(v.c0);
  ch.observe(v.c1);
}

// The polynomial through each column of `m` on the subgroup of its height, at z.
std::vector<BinomialExtension> at_point(const Matrix& m, const BinomialExtension& z) {
  return fri::interpolate_coset(m, Goldilocks::one(), z);
}

template <class Config>
void expect_documented_transcript(const Config& config) {
  const test::Proved<Config> p = test::prove(config, test::mixed_batch());
  const auto& proof = p.proof;
  const auto& batch = p.batch;
  const auto& lookups = p.common.lookups;
  const std::size_t n = batch.airs.size();
  ASSERT_EQ(n, 4u);

  // Program (degree 2), consumer and Fibonacci (degree 3), producer (degree 2).
  const std::vector<std::size_t> quotient_degree{1, 2, 2, 1};
  const std::vector<std::size_t> preprocessed_width{2, 0, 0, 0};
  for (std::size_t i = 0; i < n; ++i)
    ASSERT_EQ(proof.opened_values[i].quotient_chunks.size(), quotient_degree[i]);

  typename Config::Challenger ch = config.challenger;
  observe_lifted(ch, n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t d = field::log2_strict(batch.traces[i].height());
    observe_lifted(ch, d);  // extended degree bits: no blinding
    observe_lifted(ch, d);
    observe_lifted(ch, batch.airs[i].width());
    observe_lifted(ch, quotient_degree[i]);
  }
  ch.observe_cap_ref(proof.commitments.main_commitment);
  for (const auto& pv : batch.public_values)
    for (const Goldilocks v : pv) ch.observe(v);
  for (const std::size_t w : preprocessed_width) observe_lifted(ch, w);
  ASSERT_TRUE(p.common.preprocessed.has_value());
  ch.observe_cap_ref(p.common.preprocessed->commitment);

  // Lookup challenges: alpha_l, beta_l; bus ids by first appearance (a local lookup always takes
  // a fresh one); bus k is alpha_l + (k + 1) beta_l^W, W the widest tuple.
  const BinomialExtension alpha_l = ch.sample_ext_element();
  const BinomialExtension beta_l = ch.sample_ext_element();
  std::map<std::string, std::size_t> ids;
  std::size_t next_id = 0, widest = 1;
  std::vector<std::vector<std::size_t>> bus(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (const air::Lookup& l : lookups[i]) {
      for (const auto& tuple : l.elements) widest = std::max(widest, tuple.size());
      if (!l.name) {
        bus[i].push_back(next_id++);
      } else if (auto it = ids.find(*l.name); it != ids.end()) {
        bus[i].push_back(it->second);
      } else {
        ids.emplace(*l.name, next_id);
        bus[i].push_back(next_id++);
      }
    }
  }
  BinomialExtension beta_w = BinomialExtension::one();
  for (std::size_t k = 0; k < widest; ++k) beta_w *= beta_l;
  std::vector<std::vector<BinomialExtension>> challenges(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (const std::size_t id : bus[i]) {
      challenges[i].push_back(alpha_l + BinomialExtension(Goldilocks(id + 1)) * beta_w);
      challenges[i].push_back(beta_l);
    }
  }

  ASSERT_TRUE(proof.commitments.permutation_commitment.has_value());
  ch.observe_cap_ref(*proof.commitments.permutation_commitment);
  for (const auto& s : proof.global_lookup_sums)
    if (s) observe_ext(ch, *s);
  (void)ch.sample_ext_element();  // alpha
  ch.observe_cap_ref(proof.commitments.quotient_commitment);
  const BinomialExtension zeta = ch.sample_ext_element();

  std::vector<BinomialExtension> zeta_next(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t d = field::log2_strict(batch.traces[i].height());
    zeta_next[i] = zeta * Goldilocks::two_adic_generator(d);
  }

  // The openings of the committed traces are their polynomials at the replayed points.
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const InstanceOpenedValues& ov = proof.opened_values[i];
    EXPECT_EQ(ov.trace_local, at_point(batch.traces[i], zeta));
    if (ov.trace_next) {
      EXPECT_EQ(*ov.trace_next, at_point(batch.traces[i], zeta_next[i]));
    }
    if (const auto prep = batch.airs[i].preprocessed_trace()) {
      ASSERT_TRUE(ov.preprocessed_local && ov.preprocessed_next);
      EXPECT_EQ(*ov.preprocessed_local, at_point(*prep, zeta));
      EXPECT_EQ(*ov.preprocessed_next, at_point(*prep, zeta_next[i]));
    }
    if (lookups[i].empty()) {
      EXPECT_FALSE(proof.global_lookup_sums[i].has_value());
      continue;
    }
    const air::LookupPermutationTrace perm = air::generate_lookup_permutation(
        batch.traces[i].as_view(), std::nullopt, batch.public_values[i], lookups[i], challenges[i]);
    EXPECT_EQ(proof.global_lookup_sums[i], perm.terminal);
    const field::MatrixView<Goldilocks> base = field::as_base_view(perm.trace.as_view());
    const Matrix perm_base(std::vector<Goldilocks>(base.values().begin(), base.values().end()), base.width());
    EXPECT_EQ(ov.permutation_local, at_point(perm_base, zeta));
    EXPECT_EQ(ov.permutation_next, at_point(perm_base, zeta_next[i]));
  }

  // The claims in batch order (main, quotient, preprocessed, permutation), observed value by value,
  // then FRI on the same transcript.
  using Round = fri::VerifierBatch<fri::DigestOf<typename Config::Mmcs>>;
  std::vector<Round> rounds;
  const auto domain = [&](std::size_t i) {
    return trace_domain(field::log2_strict(batch.traces[i].height()));
  };
  Round main{proof.commitments.main_commitment, {}};
  Round quotient{proof.commitments.quotient_commitment, {}};
  Round prep{p.common.preprocessed->commitment, {}};
  Round perm{*proof.commitments.permutation_commitment, {}};
  for (std::size_t i = 0; i < n; ++i) {
    const InstanceOpenedValues& ov = proof.opened_values[i];
    fri::MatrixClaims m{domain(i), {{zeta, ov.trace_local}}};
    if (ov.trace_next) m.claims.push_back({zeta_next[i], *ov.trace_next});
    main.matrices.push_back(std::move(m));
    for (const auto& chunk : ov.quotient_chunks) quotient.matrices.push_back({domain(i), {{zeta, chunk}}});
    if (ov.preprocessed_local) {
      prep.matrices.push_back(
          {domain(i), {{zeta, *ov.preprocessed_local}, {zeta_next[i], *ov.preprocessed_next}}});
    }
    if (!ov.permutation_local.empty()) {
      perm.matrices.push_back(
          {domain(i), {{zeta, ov.permutation_local}, {zeta_next[i], ov.permutation_next}}});
    }
  }
  rounds = {std::move(main), std::move(quotient), std::move(prep), std::move(perm)};
  for (const Round& r : rounds)
    for (const fri::MatrixClaims& m : r.matrices)
      for (const fri::PointClaim& c : m.claims)
        for (const BinomialExtension& v : c.values) observe_ext(ch, v);
  const auto fri_result =
      fri::verify_fri(config.pcs, std::span<const Round>(rounds), proof.opening_proof, ch);
  EXPECT_TRUE(fri_result.has_value()) << error_message(fri_result.error());
}

TEST(BatchTranscriptTest, FollowsTheDocumentedOrderInEveryConfiguration) {
  {
    SCOPED_TRACE("L1");
    expect_documented_transcript(tip5_tables_config());
  }
  {
    SCOPED_TRACE("L0");
    expect_documented_transcript(tip5_composite_config(16));
  }
  {
    SCOPED_TRACE("L2");
    expect_documented_transcript(blake3_tables_config());
  }
}

}  // namespace
}  // namespace gq::stark
