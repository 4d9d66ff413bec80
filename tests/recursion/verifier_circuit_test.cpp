// The batch-STARK verifier circuit against the native verifier, on proofs of the stark tests'
// AIRs: the circuit runs, its transcript draws exactly the native verifier's samples, and its
// quotients, selectors, FRI folds and final values are the native ones.

#include <gtest/gtest.h>


#include "air/quotient_chunks.h"
#include "fri/fold.h"
#include "stark/trace_domain.h"
#include "verifier_circuit_support.h"

namespace gq::recursion {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using stark::test::AnyTestAir;
using stark::test::Batch;
using test::build_verifier;
using test::fri_params_of;
using test::run_verifier;
using test::value_of;

// Proves each batch natively, records the samples the native verifier draws, then runs the
// verifier circuit on the same proof and compares its probed values with native computations. The
// transcript is compared first, because zeta and the folding challenges used by the later checks
// are read from the circuit's own witnesses and only the sample comparison ties them to the native
// run. A failed ASSERT leaves just this function, so the calling test goes on to its next case.
template <class Config>
void expect_agreement(const Config& config, const stark::test::Proved<Config>& p, std::span<const Goldilocks> samples) {
  const FriVerifierParams params = fri_params_of(config);
  auto built = build_verifier(p.batch.airs, p.proof, p.common, p.batch.public_values, params);
  ASSERT_TRUE(built.has_value()) << error_message(built.error());
  auto traces = run_verifier(*built, p.proof, p.common, p.batch.public_values);
  ASSERT_TRUE(traces.has_value()) << circuit::error_message(traces.error());
  const BatchVerifierProbes& probes = built->probes;

  // The transcript: every base sample, in order.
  ASSERT_EQ(probes.samples.size(), samples.size());
  for (std::size_t k = 0; k < samples.size(); ++k)
    ASSERT_EQ(value_of(*built, *traces, probes.samples[k]), circuit::ExtField(samples[k])) << "sample " << k;

  // Quotients and vanishing values at zeta.
  const BinomialExtension zeta = value_of(*built, *traces, probes.zeta);
  for (std::size_t i = 0; i < p.batch.airs.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& ov = p.proof.opened_values[i];
    const std::size_t db = p.proof.degree_bits[i];
    // The chunk count must be a power of two. With degree bits 3 and 2 chunks, the quotient domain
    // has 2^4 points and splits into two cosets of 8.
    const std::size_t lqd = field::log2_strict(ov.quotient_chunks.size());
    const auto domains = stark::quotient_domain(db + lqd).split_domains(ov.quotient_chunks.size());
    const BinomialExtension q = air::recompose_quotient_from_chunks(std::span<const field::TwoAdicCoset>(domains),
                                                                    std::span(ov.quotient_chunks), zeta);
    EXPECT_EQ(value_of(*built, *traces, probes.quotients[i]), q);
    EXPECT_EQ(value_of(*built, *traces, probes.inv_vanishing[i]),
              stark::trace_domain(db).selectors_at_point(zeta).inv_vanishing);
  }

  // FRI: each query's fold chain, phase by phase, against the native fold of the same rows,
  // and its end at the final polynomial.
  const auto& fri = p.proof.opening_proof;
  ASSERT_EQ(probes.fri.queries.size(), fri.query_proofs.size());
  std::vector<BinomialExtension> betas;
  // Entry 0 is not used for folding, so betas[k], the challenge of phase k, is fri_challenges[k +
  // 1].
  for (std::size_t k = 1; k < probes.fri_challenges.size(); ++k)
    betas.push_back(value_of(*built, *traces, probes.fri_challenges[k]));
  for (std::size_t q = 0; q < fri.query_proofs.size(); ++q) {
    SCOPED_TRACE(q);
    const auto& probe = probes.fri.queries[q];
    std::size_t index = 0;
    for (std::size_t b = 0; b < probe.index_bits.size(); ++b)
      index |= static_cast<std::size_t>(value_of(*built, *traces, probe.index_bits[b]).c0.as_canonical_u64()) << b;
    std::size_t log_height = probe.index_bits.size();
    // The chain starts from the first reduced opening; the others join when the folded height
    // reaches theirs, so they must be listed by strictly descending height.
    BinomialExtension current = value_of(*built, *traces, probe.reduced_openings.front().value);
    std::size_t next_reduced = 1;
    const auto& openings = fri.query_proofs[q].commit_phase_openings;
    for (std::size_t k = 0; k < openings.size(); ++k) {
      const std::size_t la = openings[k].log_arity;
      std::vector<BinomialExtension> row(std::size_t{1} << la);
      // The low la bits of the index select the queried place in the row, and the siblings fill
      // the rest in order. For index 13 and la = 2, pos is 1, the siblings go to places 0, 2 and
      // 3, and the index becomes 3.
      const std::size_t pos = index & (row.size() - 1);
      for (std::size_t j = 0, s = 0; j < row.size(); ++j) row[j] = j == pos ? current : openings[k].sibling_values[s++];
      index >>= la;
      log_height -= la;
      // fold_row takes the index and height left after the fold, so both are reduced first.
      current = fri::fold_row(index, log_height, la, betas[k], row);
      if (next_reduced < probe.reduced_openings.size() &&
          probe.reduced_openings[next_reduced].log_height == log_height) {
        // Folding 2^la values uses the powers of beta below 2^la, so the joining opening gets the
        // next one: beta^4 for la = 2. The probe compared below already includes this term.
        current += betas[k].exp_power_of_2(la) *
                   value_of(*built, *traces, probe.reduced_openings[next_reduced++].value);
      }
      EXPECT_EQ(value_of(*built, *traces, probe.folded[k]), current) << "phase " << k;
    }
    // If there were no commit phases, this compares the first reduced opening directly.
    EXPECT_EQ(value_of(*built, *traces, probe.final_eval), current);
  }
}

// A batch proved in configuration L1 (Tip5 trees with cap height 4, arities up to 8, final
// polynomial of 4) and L0 (cap height 0, arity 2, final polynomial of 1).
struct AgreementCase {
  const char* name;
  // A function rather than a stored batch, so that each test gets a fresh one to hand to the
  // prover.
  Batch (*batch)();
};

Batch fibonacci() { return stark::test::fibonacci_batch(); }
Batch mixed() { return stark::test::mixed_batch(); }
Batch periodic_and_high_degree() {
  Batch b;
  stark::test::PeriodicAir periodic;
  b.add(periodic, periodic.trace(16));
  b.add(stark::test::HighDegreeAir{}, stark::test::HighDegreeAir::trace(8));
  return b;
}
Batch spread_heights() {
  // Instances of 8 and 128 rows: the short matrices are injected high up the Merkle paths.
  Batch b;
  // Heights 2^3 and 2^7 are four bits apart, so the short instance joins the fold chain only after
  // log_height has dropped by 4, which takes four phases at arity 2.
  b.add_fibonacci(8, Goldilocks(1), Goldilocks(1));
  b.add_fibonacci(128, Goldilocks(3), Goldilocks(4));
  return b;
}

const AgreementCase cases[] = {
    {"fibonacci", fibonacci},
    {"mixed: preprocessed, lookups, several heights", mixed},
    {"periodic and high degree", periodic_and_high_degree},
    {"heights 8 and 128", spread_heights},
};

TEST(VerifierCircuit, AgreesWithNativeVerifierConfigL1) {
  const stark::Tip5TablesConfig config = stark::tip5_tables_config();
  for (const AgreementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = stark::test::prove(config, c.batch());
    // The permutation must be the one the configuration's own challenger uses, or the samples
    // would differ from the prover's. The call also expects the native verifier to accept the
    // proof.
    const auto samples = test::native_samples<hash::Tip5PlainPermutation>(config.pcs, std::span<const AnyTestAir>(p.batch.airs), p.proof,
                                                          std::span<const std::vector<Goldilocks>>(p.batch.public_values),
                                                          p.common);
    expect_agreement(config, p, samples);
  }
}

TEST(VerifierCircuit, AgreesWithNativeVerifierConfigL0) {
  for (const AgreementCase& c : cases) {
    SCOPED_TRACE(c.name);
    Batch batch = c.batch();
    // This configuration depends on the tallest trace, 128 for the last case, so the height is
    // read before the batch is moved into the prover.
    std::size_t tallest = 0;
    for (const auto& t : batch.traces) tallest = std::max(tallest, t.height());
    const stark::Tip5CompositeConfig config = stark::tip5_composite_config(tallest);
    const auto p = stark::test::prove(config, std::move(batch));
    const auto samples = test::native_samples<hash::Tip5Permutation>(config.pcs, std::span<const AnyTestAir>(p.batch.airs), p.proof,
                                                     std::span<const std::vector<Goldilocks>>(p.batch.public_values),
                                                     p.common);
    expect_agreement(config, p, samples);
  }
}

}  // namespace
}  // namespace gq::recursion
