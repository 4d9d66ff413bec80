// The marker-varint proof metadata: what decodes is valid to re-encode, and its second encoding
// decodes to the same metadata (integers may come in longer forms than the writer's).

#include "fuzz/fuzz_support.h"
#include "proof_codec/proof_metadata_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  const auto metadata = proof_codec::decode_proof_metadata(bytes);
  if (!metadata) {
    fuzz::require_printable(proof_codec::error_message(metadata.error()));
    return 0;
  }
  std::vector<std::uint8_t> again;
  proof_codec::encode_proof_metadata(*metadata, again);
  const auto twice = proof_codec::decode_proof_metadata(again);
  fuzz::require(twice.has_value() && *twice == *metadata, "re-encoded proof metadata decodes to other metadata");
  return 0;
}
