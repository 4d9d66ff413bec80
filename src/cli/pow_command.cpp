/*
 * Turns the outcome of certificate packaging into what the prove command uses: a chained platform
 * error on failure, or the jammed artifact bytes on success. The wrapper tags are checked one
 * level at a time, so the error tells which level was wrong.
 */
#include "cli/pow_command.h"

#include <fmt/format.h>

#include "cli/failures.h"
#include "cli/prove_result.h"
#include "noun/atom.h"

namespace gq::cli {

platform::Error glisk_merge_artifact_error(const certificate::CertificateError& error) {
  const std::string message = certificate::error_message(error);
  std::vector<std::string> chain = certificate::source_messages(error);
  // Putting the message first also keeps the chain from being empty, which chain.back() relies on.
  chain.insert(chain.begin(), message);
  platform::Error out(chain.back());
  // Wraps from the innermost cause outwards: for a chain A, B, C the error starts as C, then gains
  // B, then A, and last the headline.
  for (std::size_t i = chain.size() - 1; i-- > 0;) out = std::move(out).context(chain[i]);
  return std::move(out).context("Glisk merge AI-PoW artifact: " + message);
}

std::string glisk_merge_artifact_debug(const certificate::CertificateError& error) {
  return "GliskMergeArtifact(" + certificate::debug_string(error) + ")";
}

std::expected<std::vector<std::uint8_t>, platform::Error> jam_pow_command(const noun::NounSlab& command) {
  const noun::NounSpace space;
  const noun::Noun root = command.root();
  if (!root.is_cell()) return fail(fmt::format("command: {}", noun::error_message(noun::NounError::NotCell)));
  if (!noun::atom_equals_text(noun::cell_head(root, space), space, "command")) return fail("invalid command wrapper");
  const noun::Noun tail = noun::cell_tail(root, space);
  if (!tail.is_cell()) return fail(fmt::format("pow: {}", noun::error_message(noun::NounError::NotCell)));
  if (!noun::atom_equals_text(noun::cell_head(tail, space), space, "pow")) return fail("invalid pow wrapper");
  noun::NounSlab artifact;
  // The copy makes the artifact a root of its own, so the jam leaves out the command and pow tags.
  artifact.set_root(artifact.copy_into(noun::cell_tail(tail, space), space));
  std::vector<std::uint8_t> jammed = artifact.jam();
  if (jammed.empty() || jammed.size() > max_artifact_bytes) return fail("artifact exceeds 4 MiB");
  return jammed;
}

}  // namespace gq::cli
