// The serialised final-layer batch proof: a proof that decodes encodes back to the same bytes.

#include "fuzz/fuzz_support.h"
#include "proof_codec/final_layer_proof.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  const auto proof = proof_codec::decode_final_layer_proof(bytes);
  if (!proof) {
    fuzz::require_printable(proof_codec::error_message(proof.error()));
    return 0;
  }
  std::vector<std::uint8_t> again;
  proof_codec::append_final_layer_proof(again, *proof);
  fuzz::require(fuzz::same_bytes(again, bytes), "a decoded final-layer proof encodes to other bytes");
  return 0;
}
