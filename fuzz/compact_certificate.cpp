// The compact recursive certificate bytes: a certificate that decodes encodes back to the same
// bytes (the reader accepts only the writer's own encoding).

#include "fuzz/fuzz_support.h"
#include "proof_codec/compact_certificate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  const auto certificate = proof_codec::decode_compact_certificate(bytes);
  if (!certificate) {
    fuzz::require_printable(proof_codec::error_message(certificate.error()));
    return 0;
  }
  fuzz::require(fuzz::same_bytes(proof_codec::encode_compact_certificate(*certificate), bytes),
                "a decoded compact certificate encodes to other bytes");
  return 0;
}
