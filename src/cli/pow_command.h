#pragma once
// What the front end does with the packaging's command noun and its errors: the artifact taken out
// of [%command %pow artifact] and jammed, and the packaging failure as the error line shows it.

#include <cstdint>
#include <expected>
#include <vector>

#include "certificate/certificate_error.h"
#include "noun/noun_slab.h"
#include "platform/error.h"

namespace gq::cli {

// "Glisk merge AI-PoW artifact: {}" with the certificate error's message; the certificate error is
// its first cause, followed by that error's own sources.
platform::Error glisk_merge_artifact_error(const certificate::CertificateError& error);

// The debug form of that error: GliskMergeArtifact(<the certificate error's debug form>).
std::string glisk_merge_artifact_debug(const certificate::CertificateError& error);

// The artifact inside the command noun, copied into a slab of its own and jammed: "command:
// NotCell", "invalid command wrapper", "pow: NotCell", "invalid pow wrapper" for another shape,
// "artifact exceeds 4 MiB" for an empty or larger jam.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, platform::Error> jam_pow_command(const noun::NounSlab& command);

}  // namespace gq::cli
