/*
 * Pins the FRI settings and cap heights of the three layers, and checks that FriParameters hands
 * its settings and commitment scheme back unchanged.
 */
#include "fri/fri_parameters.h"

#include <gtest/gtest.h>

namespace gq::fri {
namespace {

TEST(FriSettings, LayerValues) {
  struct Case {
    const char* name;
    FriSettings settings;
    FriSettings expected;
  };
  // The L0 bound is inclusive: 16384 still gets the larger blowup with 15 queries, while 16385
  // gets 30 queries.
  const Case cases[] = {
      {"L0 small trace", l0_fri_settings(16384), {4, 0, 1, 15, 0, 0}},
      {"L0 tiny trace", l0_fri_settings(8192), {4, 0, 1, 15, 0, 0}},
      {"L0 large trace", l0_fri_settings(32768), {2, 0, 1, 30, 0, 0}},
      {"L0 just above the bound", l0_fri_settings(16385), {2, 0, 1, 30, 0, 0}},
      {"L1", l1_fri_settings, {3, 2, 3, 20, 0, 0}},
      {"L2", l2_fri_settings, {5, 2, 3, 12, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.settings, c.expected);
    // Every layer buys the same 60 bits of query soundness.
    EXPECT_EQ(c.settings.log_blowup * c.settings.num_queries, 60u);
  }
  EXPECT_EQ(l0_cap_height, 0u);
  EXPECT_EQ(l1_cap_height, 4u);
  EXPECT_EQ(l2_cap_height, 4u);
}

TEST(FriParameters, CarriesTheSettingsAndTheCommitPhaseScheme) {
  struct FakeMmcs {
    int cap_height;
  };
  const FriParameters<FakeMmcs> params{l1_fri_settings, {4}};
  EXPECT_EQ(params.settings(), l1_fri_settings);
  // The final height adds the L1 blowup 3 and the final polynomial's log length 2.
  EXPECT_EQ(params.log_final_height(), 5u);
  EXPECT_EQ(params.mmcs.cap_height, 4);
}

}  // namespace
}  // namespace gq::fri
