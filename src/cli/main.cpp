// Process entry: one command per process. Exit 0 on success; on error, one line on standard
// error ("GSK/QUOR prover: " and the error's chain) and exit 1.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "cli/standard_output.h"

int main(int argc, char** argv) {
  // A reader that has gone away is a write error like a full disk: the command reports it on its
  // error line and exits 1, instead of being killed without a word.
  std::signal(SIGPIPE, SIG_IGN);
  auto result = gq::cli::dispatch(std::vector<std::string>(argv, argv + argc));
  // Every command flushes what it writes; this catches output left in the buffer by anything else.
  if (result) result = gq::cli::write_stdout({});
  if (!result) {
    const std::string line = gq::cli::error_line(result.error()) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return 1;
  }
  return 0;
}
