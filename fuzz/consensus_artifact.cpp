// A jammed artifact read as the matrix-free verifier reads it: the root with the larger nonce
// maximum, the nonce as MoE when it begins with "AIM1" (dense otherwise), then the certificate with
// its proof element. A dense artifact that decodes here decodes the same way through the dense
// readers whenever its nonce is within their maximum.

#include <cstring>

#include "bridge/artifact_consensus.h"
#include "certificate/artifact.h"
#include "fuzz/fuzz_support.h"
#include "noun/cue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  const noun::CueLimits limits;
  const auto decoded = bridge::cue_and_decode_artifact(bytes, limits);
  if (!decoded) {
    fuzz::require_printable(decoded.error());
    return 0;
  }
  const auto* dense = std::get_if<certificate::DenseNonce>(&decoded->nonce);
  if (dense == nullptr) return 0;
  auto slab = noun::cue_with_limits(bytes, limits);
  fuzz::require(slab.has_value(), "a decoded artifact does not cue again");
  const auto parts = certificate::read_artifact_root(slab->root(), noun::NounSpace{},
                                                     certificate::max_moe_nonce_bytes, limits.max_atom_bytes);
  fuzz::require(parts.has_value(), "a decoded artifact's root does not read again");
  if (parts->nonce.size() > certificate::max_dense_nonce_bytes) return 0;
  const auto again = certificate::decode_artifact_noun(slab->root(), noun::NounSpace{}, limits);
  fuzz::require(again.has_value() && again->fields == decoded->fields,
                "a dense artifact decodes apart through the dense readers");
  return 0;
}
