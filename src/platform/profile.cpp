/*
 * Maps the two profiles to their names and back, and picks the profile from the environment, with
 * the parser deciding on whatever value is set.
 */
#include "platform/profile.h"

#include <cstdlib>

#include <fmt/format.h>

#include "platform/printable.h"

namespace gq::platform {

std::string_view profile_name(ProverProfile profile) {
  return profile == ProverProfile::Hardened ? "hardened" : "specified";
}

std::expected<ProverProfile, Error> parse_prover_profile(std::string_view text) {
  if (text == "specified") return ProverProfile::Specified;
  if (text == "hardened") return ProverProfile::Hardened;
  return std::unexpected(Error(
      fmt::format("invalid PROVER_PROFILE value \"{}\": expected specified or hardened", echo_value(text))));
}

std::expected<ProverProfile, Error> prover_profile_from_env() {
  const char* text = std::getenv("PROVER_PROFILE");
  // Only an unset variable selects the default; one set to an empty value goes to the parser and
  // is an error.
  if (text == nullptr) return ProverProfile::Specified;
  return parse_prover_profile(text);
}

}  // namespace gq::platform
