// Jammed bytes read as a proof node under the program's limits: a node that decodes is the
// noun the bytes hold (its noun jams back to them), and its limit walk agrees.

#include "certificate/certificate_proof.h"
#include "certificate/proof_node.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  const auto node = certificate::proof_node_from_jam(bytes);
  if (!node) {
    fuzz::require_printable(node.error());
    return 0;
  }
  noun::NounSlab slab;
  slab.set_root(node->to_noun(slab));
  fuzz::require(fuzz::same_bytes(slab.jam(), bytes), "a decoded proof node jams to other bytes");
  if (auto certificate = certificate::compact_certificate_from_proof_node(*node, noun::CueLimits{});
      !certificate)
    fuzz::require_printable(certificate.error());
  return 0;
}
