#pragma once
// The write phase of `prove`: artifact.jam and result.json moved into OUTDIR so that a result.json
// there always describes the artifact.jam beside it, then the result line on standard output.
//
// Under an advisory lock on OUTDIR (a second run into the same OUTDIR waits until the first has
// written its pair; runs into other OUTDIRs never wait), in this order:
//   1. artifact.jam.tmp and result.json.tmp are written in full and flushed to the disk, so that a
//      full disk fails before either output changes;
//   2. an earlier result.json is removed, so that it never stands beside an artifact it does not
//      describe, and OUTDIR is flushed;
//   3. artifact.jam.tmp is renamed to artifact.jam and OUTDIR flushed, then result.json.tmp to
//      result.json and OUTDIR flushed.
// A rename or removal lasts through a power failure only once its directory is flushed, and the
// disk may keep them in another order: each flush makes the change before it last before the
// next one is made, so that after a power failure OUTDIR too holds one of the states below, and
// a success is reported only once the pair is on the disk.
// A failure removes every temporary file not yet renamed (a truncated one, a stale one of an
// earlier run) and returns the file-system error. OUTDIR then holds what it held before (a
// failure in 1 or of the removal), the earlier artifact.jam alone (the flush after the removal or
// the first rename failed after an earlier result.json was removed), the new artifact.jam alone
// (the flush after the first rename, or the second rename, failed) or the new pair, not known to
// be on the disk (the last flush failed); a process killed between the steps leaves one of the
// same states, with the temporary files it had written.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "cli/prove_result.h"
#include "platform/error.h"

namespace gq::cli {

// The file operations of the write phase, each one virtual so that a test can fail any of them.
// This base class performs them.
class OutputFiles {
 public:
  virtual ~OutputFiles() = default;
  // Writes the whole file and flushes it to the disk.
  [[nodiscard]] virtual std::expected<void, platform::Error> write_synced(
      const std::string& path, std::span<const std::uint8_t> bytes);
  [[nodiscard]] virtual std::expected<void, platform::Error> rename(const std::string& from,
                                                                    const std::string& to);
  // Succeeds when nothing is left at `path`.
  [[nodiscard]] virtual std::expected<void, platform::Error> remove_if_present(const std::string& path);
  // Flushes the directory `dir` (OUTDIR) to the disk.
  [[nodiscard]] virtual std::expected<void, platform::Error> sync_directory(const std::string& dir);
  // Called once when another run holds OUTDIR's lock, before waiting for it: writes a progress line.
  virtual void lock_busy();
};

// The names inside OUTDIR.
inline constexpr std::string_view artifact_name = "artifact.jam";
inline constexpr std::string_view result_name = "result.json";

// Steps 23 to 25: the pair written as above (the result pretty), then the result's compact line
// and a newline on `out`, the command's standard output.
[[nodiscard]] std::expected<void, platform::Error> write_prove_outputs(const std::string& out_dir,
                                                                       std::span<const std::uint8_t> artifact,
                                                                       const ProveResult& result,
                                                                       OutputFiles& files, std::FILE* out);

}  // namespace gq::cli
