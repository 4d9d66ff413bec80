// The serialised final-layer batch proof: a proof that decodes encodes back to the same bytes.

#include "circuit_prover/final_layer_proof.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  const auto proof = circuit_prover::decode_final_layer_proof(bytes);
  if (!proof) {
    fuzz::require_printable(circuit_prover::error_message(proof.error()));
    return 0;
  }
  std::vector<std::uint8_t> again;
  circuit_prover::append_final_layer_proof(again, *proof);
  fuzz::require(fuzz::same_bytes(again, bytes), "a decoded final-layer proof encodes to other bytes");
  return 0;
}
