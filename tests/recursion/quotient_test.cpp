// The AIR-independent pieces of the out-of-domain check against their native counterparts:
// selectors, vanishing polynomials, the recombined quotient and periodic columns.

#include <gtest/gtest.h>

#include <random>

#include "air/quotient_chunks.h"
#include "circuit/circuit_test_support.h"
#include "fri/periodic.h"
#include "recursion/periodic.h"
#include "recursion/quotient.h"
#include "stark/trace_domain.h"

namespace gq::recursion {
namespace {

using circuit::test::build_or_die;
using circuit::test::run_circuit;
using circuit::test::value_of;
using field::BinomialExtension;
using field::Goldilocks;

// Builds small circuits that take the evaluation point z as a public input, runs them with z =
// zeta, and compares witness values with native functions at the same point. Folded constants are
// read from the builder before build_or_die takes it by move, witness values from the traces
// afterwards. The denominator test needs no circuit. The second coordinate of zeta is nonzero, so
// the point lies outside the base field and outside the domains, whose vanishing polynomials are
// therefore invertible there.
const BinomialExtension zeta{Goldilocks(0x1234567890abcdefULL), Goldilocks(0x0fedcba987654321ULL)};

TEST(OodCheck, SelectorsMatchTheNativeDomain) {
  // n is the base-2 logarithm of the size, so the domains have 1, 2, 8 and 1024 points.
  for (const std::size_t n : {0u, 1u, 3u, 10u}) {
    SCOPED_TRACE(n);
    const field::TwoAdicCoset domain = stark::trace_domain(n);
    CircuitBuilder b;
    const ExprId z = b.alloc_public_inputs(1)[0];
    const SelectorTargets s = selectors_at_point_circuit(b, domain, z);
    if (n == 0) {
      // g_0 = 1: Z(x), x - 1 and x - g^-1 are one expression; the first two selectors fold to 1.
      EXPECT_EQ(b.const_value(s.is_first_row), circuit::ExtField::one());
      EXPECT_EQ(b.const_value(s.is_last_row), circuit::ExtField::one());
    }
    const ExprId z_h = vanishing_at_point_circuit(domain, z, b);
    const auto circuit = build_or_die(std::move(b));
    auto traces = run_circuit(circuit, {zeta});
    ASSERT_TRUE(traces.has_value());
    const auto native = domain.selectors_at_point(zeta);
    EXPECT_EQ(value_of(circuit, *traces, s.is_first_row), native.is_first_row);
    EXPECT_EQ(value_of(circuit, *traces, s.is_last_row), native.is_last_row);
    EXPECT_EQ(value_of(circuit, *traces, s.is_transition), native.is_transition);
    EXPECT_EQ(value_of(circuit, *traces, s.inv_vanishing), native.inv_vanishing);
    EXPECT_EQ(value_of(circuit, *traces, z_h), domain.vanishing_poly_at_point(zeta));
  }
}

TEST(OodCheck, QuotientMatchesTheNativeRecombination) {
  std::mt19937_64 rng(5);
  for (const std::size_t chunks : {0u, 1u, 2u, 8u}) {
    SCOPED_TRACE(chunks);
    // The guard matters for 0, where countr_zero would return the full bit width. With 8 chunks
    // the logarithm is 3, so a quotient domain of 2^7 = 128 points splits into 8 cosets of 16
    // points.
    const std::size_t log_chunks = chunks <= 1 ? 0 : std::countr_zero(chunks);
    const auto domains = chunks == 0 ? std::vector<field::TwoAdicCoset>{}
                                     : stark::quotient_domain(4 + log_chunks).split_domains(chunks);
    std::vector<std::vector<BinomialExtension>> values(chunks);
    CircuitBuilder b;
    const ExprId z = b.alloc_public_inputs(1)[0];
    // The values must follow the allocation order: zeta, then the two coefficients of each chunk
    // in turn. The loop extends targets and values together to keep them aligned.
    std::vector<circuit::ExtField> publics{zeta};
    std::vector<std::vector<ExprId>> targets;
    for (auto& chunk : values) {
      chunk = {BinomialExtension(Goldilocks(rng())), BinomialExtension(Goldilocks(rng()))};
      targets.push_back(b.alloc_public_inputs(2));
      publics.insert(publics.end(), chunk.begin(), chunk.end());
    }
    const ExprId q = recompose_quotient_circuit(b, domains, targets, z);
    // Without chunks the result must be expression id 0 itself, and no circuit is built or run.
    if (chunks == 0) {
      EXPECT_EQ(q, ExprId{0});
      continue;
    }
    if (chunks == 1) {
      // K_0 = 1 and zps_0 = P / Z_0 / 1 fold to the constant 1.
      EXPECT_EQ(quotient_chunk_denominators(domains), std::vector<circuit::ExtField>{circuit::ExtField::one()});
    }
    const auto circuit = build_or_die(std::move(b));
    auto traces = run_circuit(circuit, publics);
    ASSERT_TRUE(traces.has_value());
    EXPECT_EQ(value_of(circuit, *traces, q),
              air::recompose_quotient_from_chunks(std::span<const field::TwoAdicCoset>(domains), std::span(values), zeta));
  }
}

TEST(OodCheck, TwoChunkDenominators) {
  const auto domains = stark::quotient_domain(5).split_domains(2);
  const std::vector<circuit::ExtField> k = quotient_chunk_denominators(domains);
  const Goldilocks s0 = domains[0].shift(), s1 = domains[1].shift();
  ASSERT_EQ(k.size(), 2u);
  // Each denominator is the vanishing polynomial of the other coset, (x / s_j)^16 - 1, taken at
  // the coset's own shift s_i. The domain of 2^5 points splits into halves of 16, hence four
  // squarings.
  EXPECT_EQ(k[0], circuit::ExtField((s0 * s1.inverse()).exp_power_of_2(4) - Goldilocks::one()));
  EXPECT_EQ(k[1], circuit::ExtField((s1 * s0.inverse()).exp_power_of_2(4) - Goldilocks::one()));
}

TEST(OodCheck, PeriodicColumns) {
  const field::TwoAdicCoset domain = stark::trace_domain(3);
  struct Case {
    std::vector<Goldilocks> column;
    std::string error;
  };
  // An empty error marks a column that must be accepted. The domain has 8 rows, so lengths 1, 2
  // and 8 pass; 3 and 0 are not powers of two, while 16 is one and reaches the separate size
  // limit.
  const Case cases[] = {
      {{Goldilocks(9)}, ""},
      {{Goldilocks(1), Goldilocks(5)}, ""},
      {{Goldilocks(1), Goldilocks(2), Goldilocks(3), Goldilocks(4), Goldilocks(5), Goldilocks(6), Goldilocks(7),
        Goldilocks(8)},
       ""},
      {{Goldilocks(1), Goldilocks(2), Goldilocks(3)}, "Invalid proof shape: periodic column length must be a power of two, got 3"},
      {{}, "Invalid proof shape: periodic column length must be a power of two, got 0"},
      {std::vector<Goldilocks>(16, Goldilocks(1)),
       "Invalid proof shape: periodic column length 16 exceeds trace domain size 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column.size());
    CircuitBuilder b;
    const ExprId z = b.alloc_public_inputs(1)[0];
    auto v = eval_periodic_columns_circuit(b, domain, c.column, z);
    if (!c.error.empty()) {
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(error_message(v.error()), c.error);
      continue;
    }
    ASSERT_TRUE(v.has_value());
    // A column of length 1 has the same value in each row, so it must fold to a constant
    // independent of z.
    if (c.column.size() == 1) {
      EXPECT_EQ(b.const_value(*v), circuit::ExtField(c.column[0]));
    }
    const auto circuit = build_or_die(std::move(b));
    auto traces = run_circuit(circuit, {zeta});
    ASSERT_TRUE(traces.has_value());
    EXPECT_EQ(value_of(circuit, *traces, *v), fri::periodic_column_at_point(domain, c.column, zeta));
  }
}

}  // namespace
}  // namespace gq::recursion
