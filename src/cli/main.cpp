// Process entry: one command per process. Exit 0 on success; on error, one line on standard
// error ("GSK/QUOR prover: " and the error's chain) and exit 1.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "noun/noun_slab.h"

int main(int argc, char** argv) {
  // WAFT_ARENA_STATS set, even empty: the arena's statistics line on standard error at each 2 GiB.
  if (std::getenv("WAFT_ARENA_STATS") != nullptr)
    gq::noun::set_arena_stats_observer([](const gq::noun::ArenaStats& stats) {
      const std::string line = gq::noun::arena_stats_line(stats);
      std::fwrite(line.data(), 1, line.size(), stderr);
    });
  return gq::cli::run_entry(std::vector<std::string>(argv, argv + argc));
}
