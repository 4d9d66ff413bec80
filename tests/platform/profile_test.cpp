/*
 * Checks that profile names convert to enum values and back, and that PROVER_PROFILE selects a
 * profile by the same names.
 */
#include "platform/profile.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace gq::platform {
namespace {

// Matching is exact: other case, a trailing space and the empty string are all refused.
TEST(Profile, ParsesTheTwoNamesAndNothingElse) {
  EXPECT_EQ(*parse_prover_profile("specified"), ProverProfile::Specified);
  EXPECT_EQ(*parse_prover_profile("hardened"), ProverProfile::Hardened);
  for (const char* bad : {"", "Hardened", "SPECIFIED", "hardened ", "strict"}) {
    SCOPED_TRACE(bad);
    auto r = parse_prover_profile(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              std::string("invalid PROVER_PROFILE value \"") + bad + "\": expected specified or hardened");
  }
  EXPECT_EQ(profile_name(ProverProfile::Specified), "specified");
  EXPECT_EQ(profile_name(ProverProfile::Hardened), "hardened");
}

// The variable belongs to the whole process, so it is cleared before the first check and again at
// the end.
TEST(Profile, EnvironmentDefaultsToSpecified) {
  ::unsetenv("PROVER_PROFILE");
  EXPECT_EQ(*prover_profile_from_env(), ProverProfile::Specified);
  ::setenv("PROVER_PROFILE", "hardened", 1);
  EXPECT_EQ(*prover_profile_from_env(), ProverProfile::Hardened);
  ::setenv("PROVER_PROFILE", "loose", 1);
  // An unknown value is an error and does not fall back to Specified.
  EXPECT_FALSE(prover_profile_from_env());
  ::unsetenv("PROVER_PROFILE");
}

}  // namespace
}  // namespace gq::platform
