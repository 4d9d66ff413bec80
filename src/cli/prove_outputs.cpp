#include "cli/prove_outputs.h"

#include "cli/standard_output.h"
#include "cli/winning_attempt.h"
#include "platform/files.h"

namespace gq::cli {
namespace {

std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// OUTDIR and the pair's paths inside it.
struct OutputPaths {
  std::string dir, artifact, artifact_tmp, result, result_tmp;
  explicit OutputPaths(const std::string& out_dir)
      : dir(out_dir),
        artifact(out_dir + "/" + std::string(artifact_name)),
        artifact_tmp(artifact + ".tmp"),
        result(out_dir + "/" + std::string(result_name)),
        result_tmp(result + ".tmp") {}
};

std::expected<void, platform::Error> move_pair_into_place(const OutputPaths& p,
                                                          std::span<const std::uint8_t> artifact,
                                                          std::string_view result, OutputFiles& files) {
  // Every temporary file not yet renamed goes, a truncated one and a stale one of an earlier run
  // alike. A failure to remove one is not reported over the failure that left it: the next run
  // overwrites it.
  const auto fail = [&](platform::Error error,
                        bool artifact_renamed) -> std::expected<void, platform::Error> {
    (void)files.remove_if_present(p.result_tmp);
    if (!artifact_renamed) (void)files.remove_if_present(p.artifact_tmp);
    return std::unexpected(std::move(error));
  };
  if (auto wrote = files.write_synced(p.artifact_tmp, artifact); !wrote) return fail(wrote.error(), false);
  if (auto wrote = files.write_synced(p.result_tmp, text_bytes(result)); !wrote)
    return fail(wrote.error(), false);
  if (auto removed = files.remove_if_present(p.result); !removed) return fail(removed.error(), false);
  if (auto synced = files.sync_directory(p.dir); !synced) return fail(synced.error(), false);
  if (auto moved = files.rename(p.artifact_tmp, p.artifact); !moved) return fail(moved.error(), false);
  if (auto synced = files.sync_directory(p.dir); !synced) return fail(synced.error(), true);
  if (auto moved = files.rename(p.result_tmp, p.result); !moved) return fail(moved.error(), true);
  // Both are in place, but a success is only told once they last.
  return files.sync_directory(p.dir);
}

}  // namespace

std::expected<void, platform::Error> OutputFiles::write_synced(const std::string& path,
                                                               std::span<const std::uint8_t> bytes) {
  return platform::write_file_synced(path, bytes);
}

std::expected<void, platform::Error> OutputFiles::rename(const std::string& from, const std::string& to) {
  return platform::rename_file(from, to);
}

std::expected<void, platform::Error> OutputFiles::remove_if_present(const std::string& path) {
  return platform::remove_file_if_present(path);
}

std::expected<void, platform::Error> OutputFiles::sync_directory(const std::string& dir) {
  return platform::sync_directory(dir);
}

void OutputFiles::lock_busy() { progress("waiting for another prove run to finish writing OUTDIR"); }

std::expected<void, platform::Error> write_prove_outputs(const std::string& out_dir,
                                                         std::span<const std::uint8_t> artifact,
                                                         const ProveResult& result, OutputFiles& files,
                                                         std::FILE* out) {
  {
    // Held until both files are in place; the write phase takes milliseconds, so a second run
    // waits rather than throw away its finished proof.
    const platform::DirectoryLock lock = platform::lock_directory(out_dir, [&] { files.lock_busy(); });
    if (auto moved = move_pair_into_place(OutputPaths(out_dir), artifact, result.serialize_pretty(), files);
        !moved)
      return moved;
  }
  return write_output(out, result.serialize() + "\n");
}

}  // namespace gq::cli
