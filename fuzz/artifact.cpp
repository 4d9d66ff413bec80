// A jammed artifact read as every verifier reads it before any trusted value is looked at: the
// root, the dense nonce and the certificate with its proof element. What decodes is built again
// into the same bytes whenever its coinbase is included in its header's block (and its trace
// height is one the writer takes).

#include "certificate/artifact.h"
#include "certificate/certificate_proof.h"
#include "fuzz/fuzz_support.h"
#include "noun/cue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  const noun::CueLimits limits;
  auto slab = noun::cue_with_limits(bytes, limits);
  if (!slab) {
    fuzz::require_printable(certificate::cue_refused(slab.error()));
    return 0;
  }
  const noun::NounSpace space;
  const auto artifact = certificate::decode_artifact_noun(slab->root(), space, limits);
  if (!artifact) {
    fuzz::require_printable(artifact.error());
    return 0;
  }
  const auto parts = certificate::read_artifact_root(slab->root(), space, certificate::max_moe_nonce_bytes,
                                                     limits.max_atom_bytes);
  fuzz::require(parts.has_value(), "a decoded artifact's root does not read again");
  const auto with_proof = certificate::decode_certificate_with_proof(parts->certificate, space, limits);
  if (!with_proof) {
    fuzz::require_printable(with_proof.error());
    return 0;
  }
  if (auto compact = certificate::compact_certificate_from_proof_node(with_proof->second, limits); !compact)
    fuzz::require_printable(compact.error());
  const certificate::CertificateFields& f = artifact->fields;
  // The writer takes trace heights below 2^63 only (a larger one is a fatal error there).
  if (f.trace_height > noun::direct_max) return 0;
  auto rebuilt =
      certificate::build_artifact_noun(artifact->nonce.statement, artifact->nonce.inclusion(), f.zk_params,
                                       static_cast<std::uint32_t>(f.found_idx), f.trace_height, f.commitments,
                                       f.public_inputs, with_proof->second);
  if (!rebuilt) {
    fuzz::require_printable(rebuilt.error());
    return 0;
  }
  fuzz::require(fuzz::same_bytes(rebuilt->jam(), bytes), "a decoded artifact is built into other bytes");
  return 0;
}
