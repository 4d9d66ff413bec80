#include "cli/standard_output.h"

#include <cerrno>

#include "platform/files.h"

namespace gq::cli {

std::expected<void, platform::Error> write_output(std::FILE* stream, std::string_view text) {
  errno = 0;
  // An empty view may carry a null pointer, which fwrite must not be handed;
  // the flush below still reports a stream that cannot be written.
  const bool written =
      text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (written && std::fflush(stream) == 0) return {};
  const int err = errno != 0 ? errno : EIO;
  std::clearerr(stream);
  return std::unexpected(
      platform::Error(platform::os_error_text(err)).context("cannot write standard output"));
}

std::expected<void, platform::Error> write_stdout(std::string_view text) {
  return write_output(stdout, text);
}

}  // namespace gq::cli
