#pragma once
// MerkleCap: the commitment of a Merkle tree, the digests of one layer left to right. Its length
// is a power of two (1 when the effective cap height is 0). Transcripts observe it digest by
// digest; verifiers check openings against it.

#include <cstddef>
#include <vector>

namespace gq::hash {

template <class Digest>
struct MerkleCap {
  std::vector<Digest> cap;

  std::size_t size() const { return cap.size(); }
  const Digest& operator[](std::size_t i) const { return cap[i]; }
  friend bool operator==(const MerkleCap&, const MerkleCap&) = default;
};

}  // namespace gq::hash
