#pragma once
// The prover built beside the tests. Only its path relative to the test program's folder is
// compiled in, so that the test objects are the same in every clone of the tree.

#include <filesystem>
#include <string>

namespace gq::test {

inline const std::string& prover_binary() {
  static const std::string path =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / GQ_PROVER_BINARY_FROM_TESTS)
          .lexically_normal()
          .string();
  return path;
}

}  // namespace gq::test
