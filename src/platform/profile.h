#pragma once
// Which proof format the prover writes and accepts.
//
// `Specified` is the format every other verifier of these certificates expects, exactly as
// published, with its known soundness limits. `Hardened` adds every soundness mend of the proof
// format (extra lookup consumers, explicitly wired chained lanes, pinned commitments); its
// certificates carry a different verifier-key digest and are not accepted by a `Specified`
// verifier. The profile is read once from PROVER_PROFILE by the command entry and passed down
// explicitly: library code never reads the environment.

#include <expected>
#include <string_view>

#include "platform/error.h"

namespace gq::platform {

enum class ProverProfile : int { Specified = 0, Hardened = 1 };

std::string_view profile_name(ProverProfile profile);

// Parses a PROVER_PROFILE value: "specified" or "hardened", nothing else.
[[nodiscard]] std::expected<ProverProfile, Error> parse_prover_profile(std::string_view text);

// Reads PROVER_PROFILE: `Specified` when unset; an error when it is set to anything else than the
// two names.
[[nodiscard]] std::expected<ProverProfile, Error> prover_profile_from_env();

}  // namespace gq::platform
