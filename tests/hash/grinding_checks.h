#pragma once
// The grinding property both transcripts must keep, checked from a given transcript state.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "field/goldilocks.h"
#include "platform/pool.h"

namespace gq::hash::test {

// Grinding from `base` finds the same witness with one worker and with all, leaving the same
// transcript; a verifier starting from `base` accepts that witness and continues as the prover's
// transcript does; every smaller candidate fails the check.
template <class Challenger>
void expect_grind_finds_the_smallest_witness(const Challenger& base, std::size_t bits) {
  using field::Goldilocks;
  Challenger many = base;
  const Goldilocks w = many.grind(bits);
  Challenger one = base;
  Goldilocks w1;
  {
    platform::ScopedParallelismLimit limit(1);
    w1 = one.grind(bits);
  }
  EXPECT_EQ(w1, w);
  EXPECT_EQ(one, many);

  Challenger verifier = base;
  EXPECT_TRUE(verifier.check_witness(bits, w));
  EXPECT_EQ(verifier, many);  // the prover's transcript continues as the verifier's
  for (std::uint64_t smaller = 0; smaller < w.as_canonical_u64(); ++smaller) {
    Challenger v = base;
    ASSERT_FALSE(v.check_witness(bits, Goldilocks(smaller))) << smaller;
  }
}

}  // namespace gq::hash::test
