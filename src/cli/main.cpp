// Process entry: one command per process. Exit 0 on success; on error, one line on standard
// error ("GSK/QUOR prover: " and the error's chain) and exit 1.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "platform/profile.h"

namespace {

// Arguments must be UTF-8 text; anything else is refused before dispatch.
bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c : c & (0x7f >> len);
    for (std::size_t j = 1; j < len; ++j) {
      const auto d = static_cast<unsigned char>(s[i + j]);
      if ((d & 0xc0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3f);
    }
    static constexpr std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

std::expected<void, gq::platform::Error> start(const std::vector<std::string>& args) {
  if (auto r = gq::platform::configure_logging_from_env(); !r) return r;
  if (auto n = gq::platform::configured_worker_count(); !n) return std::unexpected(n.error());
  if (auto p = gq::platform::prover_profile_from_env(); !p) return std::unexpected(p.error());
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!valid_utf8(args[i])) {
      return std::unexpected(gq::platform::Error("command-line argument " + std::to_string(i) + " is not valid UTF-8"));
    }
  }
  return gq::cli::dispatch(args);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto result = start(args);
  std::fflush(stdout);
  if (!result) {
    const std::string line = gq::cli::error_line(result.error()) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return 1;
  }
  return 0;
}
