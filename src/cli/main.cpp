// Process entry: one command per process. Exit 0 on success; on error, one line on standard
// error ("GSK/QUOR prover: " and the error's chain) and exit 1.

#include <string>
#include <vector>

#include "cli/dispatch.h"

int main(int argc, char** argv) { return gq::cli::run_entry(std::vector<std::string>(argv, argv + argc)); }
