#pragma once
// Real final-layer proofs for the encoding tests: batches of the batch STARK's test AIRs proved
// under the BLAKE3 configuration, wrapped into compact certificates, and verified natively.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "proof_codec/compact_certificate.h"
#include "stark/batch_stark_configs.h"
#include "stark/test_batches.h"
#include "stark/verifier.h"

namespace gq::proof_codec::test {

using Config = stark::Blake3TablesConfig;
using Proved = stark::test::Proved<Config>;

inline const Config& final_config() {
  static const Config config = stark::blake3_tables_config();
  return config;
}

// Instance 0 has preprocessed columns, 1 and 3 lookups, 2 neither: every optional field of the
// proof occurs both present and absent.
inline const Proved& mixed_proof() {
  static const Proved p = stark::test::prove(final_config(), stark::test::mixed_batch());
  return p;
}

// One Fibonacci instance of 8 rows: a certificate of a few kilobytes, small enough to cut at
// every byte.
inline const Proved& tiny_proof() {
  static const Proved p = [] {
    stark::test::Batch b;
    b.add_fibonacci(8, field::Goldilocks(1), field::Goldilocks(1));
    return stark::test::prove(final_config(), std::move(b));
  }();
  return p;
}

// Any five words serve as the digest for byte-level tests.
inline CompactCertificate certificate_of(const FinalLayerProof& proof) {
  CompactCertificate c;
  for (std::size_t i = 0; i < c.verifier_key_digest.size(); ++i)
    c.verifier_key_digest[i] = field::Goldilocks(0x1000 * (i + 1) + 7);
  c.proof = proof;
  c.fri_shape = final_layer_fri_shape;
  return c;
}

inline std::vector<std::uint8_t> bytes_of(const CompactCertificate& c) {
  return encode_compact_certificate(c);
}

// "ok" or the batch verifier's error text for `proof` against the batch `p` was proved from.
inline std::string verify_text(const Proved& p, const FinalLayerProof& proof) {
  const auto r =
      stark::verify_batch(final_config(), std::span<const stark::test::AnyTestAir>(p.batch.airs), proof,
                          std::span<const std::vector<field::Goldilocks>>(p.batch.public_values), p.common);
  return r ? std::string("ok") : stark::error_message(r.error());
}

}  // namespace gq::proof_codec::test
