#include "bridge/memory_estimate.h"

#include <gtest/gtest.h>

#include <limits>

namespace gq::bridge {
namespace {

constexpr aipow::MatmulParams smallest{.m = 16, .k = 1024, .n = 32, .noise_rank = 32, .tile = 4};

// What the estimate must keep whatever its constants: it grows with every part of the shape,
// the address space covers the resident set and the workers, and sizes at the limits of the
// types saturate instead of wrapping to a small figure that would let any job through.
TEST(MemoryEstimate, GrowsWithTheShapeAndNeverWraps) {
  const MemoryEstimate base = estimate_prove_memory(smallest, 8192, 8);
  EXPECT_GE(base.address_space_bytes, base.resident_bytes);

  aipow::MatmulParams wider = smallest;
  wider.k = 1 << 20;
  struct Case {
    const char* name;
    MemoryEstimate larger;
  } const cases[] = {
      {"more rows", estimate_prove_memory(smallest, 1 << 20, 8)},
      {"larger matrices", estimate_prove_memory(wider, 8192, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GT(c.larger.resident_bytes, base.resident_bytes);
    EXPECT_GT(c.larger.address_space_bytes, base.address_space_bytes);
  }
  const MemoryEstimate more_workers = estimate_prove_memory(smallest, 8192, 64);
  EXPECT_EQ(more_workers.resident_bytes, base.resident_bytes);
  EXPECT_GT(more_workers.address_space_bytes, base.address_space_bytes);

  constexpr auto top = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  const aipow::MatmulParams huge{.m = most, .k = most, .n = most, .noise_rank = 1, .tile = 1};
  EXPECT_EQ(estimate_prove_memory(huge, 8192, 8).resident_bytes, top);
  EXPECT_EQ(estimate_prove_memory(smallest, top / 2, 8).resident_bytes, top);
  EXPECT_EQ(
      estimate_prove_memory(smallest, 8192, std::numeric_limits<std::size_t>::max()).address_space_bytes,
      top);
}

// The figures the constants were calibrated on: the estimate stays above every measured peak
// (the whole fixture run; L0 alone at the two tallest heights, plus the process's base), and the
// tallest job `prove` accepts, with small matrices, still fits the 24 GiB machine it was measured
// on with room to spare, so that it is not refused there.
TEST(MemoryEstimate, StaysAboveTheMeasuredPeaksAndLetsTallJobsFit) {
  constexpr double gib = double(std::uint64_t{1} << 30);
  struct Case {
    std::uint64_t rows;
    double measured_gib;
  } const cases[] = {{8192, 3.62}, {131072, 5.40}, {262144, 8.54 + 0.25}, {524288, 16.91 + 0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const MemoryEstimate e = estimate_prove_memory(smallest, c.rows, 8);
    EXPECT_GE(double(e.resident_bytes) / gib, c.measured_gib);
    EXPECT_LE(double(e.resident_bytes) / gib, c.measured_gib * 1.4);
    EXPECT_LE(double(e.address_space_bytes) / gib, 22.0);
  }
}

}  // namespace
}  // namespace gq::bridge
