#include "stark/verifier.h"

#include <gtest/gtest.h>

#include "test_airs.h"

namespace gq::stark {
namespace {

using field::BinomialExtension;
using field::Goldilocks;

// The constraint check of one instance at a point, outside a proof: a point of the trace domain
// is refused before anything is divided by the vanishing polynomial there, and a wrong quotient
// is reported without an instance index (the batch verifier adds it).
TEST(ConstraintsAtZetaTest, RefusesPointsOfTheTraceDomainAndWrongQuotients) {
  const test::FibonacciAir air;
  const std::vector<BinomialExtension> local{
      BinomialExtension(Goldilocks(3)), BinomialExtension(Goldilocks(5)), BinomialExtension(Goldilocks(27))};
  const std::vector<BinomialExtension> next{
      BinomialExtension(Goldilocks(5)), BinomialExtension(Goldilocks(8)), BinomialExtension(Goldilocks(125))};
  const std::vector<Goldilocks> public_values{Goldilocks(3), Goldilocks(5), Goldilocks(8)};
  InstanceValuesAtZeta v;
  v.trace_local = local;
  v.trace_next = next;
  v.public_values = public_values;
  v.degree_bits = 3;
  v.alpha = BinomialExtension(Goldilocks(11), Goldilocks(13));

  const Goldilocks g = Goldilocks::two_adic_generator(3);
  for (const Goldilocks point : {Goldilocks::one(), g, g * g * g}) {
    v.zeta = BinomialExtension(point);
    const auto r = check_instance_constraints_at_zeta(air, {}, v);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(error_message(r.error()), "OodPointInDomain");
  }

  v.zeta = BinomialExtension(Goldilocks(5), Goldilocks(9));
  v.quotient = BinomialExtension(Goldilocks(1), Goldilocks(2));
  const auto r = check_instance_constraints_at_zeta(air, {}, v);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(error_message(r.error()), "OodEvaluationMismatch { index: None }");
}

}  // namespace
}  // namespace gq::stark
