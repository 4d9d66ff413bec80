#pragma once
// CueLimits: the bounds under which outside jammed bytes are decoded. The defaults are the
// values every caller in this program passes. Decoders check every declared length against
// them before they allocate.

#include <cstdint>

namespace gq::noun {

struct CueLimits {
  std::uint64_t max_noun_depth = 256;           // deepest item level; the root is level 1
  std::uint64_t max_noun_count = 1'000'000;     // items in the stream; proof nodes decoded
  std::uint64_t max_list_length = 1'000'000;    // entries of a proof-node list or map
  std::uint64_t max_atom_bytes = 1'048'576;     // bytes of one atom
  std::uint64_t max_vector_length = 1'000'000;  // declared elements of a proof-node vector or byte string
  std::uint64_t max_jammed_bytes = 4'194'304;   // length of the jammed input
  std::uint64_t max_cumulative_atom_bytes = 67'108'864;  // bytes of all proof-node payload atoms

  friend bool operator==(const CueLimits&, const CueLimits&) = default;
};

}  // namespace gq::noun
