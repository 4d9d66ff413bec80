#pragma once
// The final-layer batch proof (Goldilocks with BLAKE3 Merkle trees) in the compact encoding: the
// bulk of the compact certificate.
//
// Bytes, field by field in declaration order (integers LEB128, field values canonical):
//   commitments: main cap; permutation cap as an option; quotient cap; random cap as an option
//   opened values: instance count, per instance trace_local; trace_next, preprocessed_local,
//     preprocessed_next as options; quotient chunks (count, then per chunk its values); random
//     as an option; permutation_local; permutation_next
//   FRI proof: commit-phase caps; commit proof-of-work witnesses; per query its input openings
//     (per batch: rows of base values, then the Merkle path) and commit-phase openings (log
//     arity as one raw byte, sibling values, Merkle path); final polynomial; query witness
//   per-instance optional global lookup sums; per-instance degree bits
// A cap is its digest count and 32 bytes per digest. The reader checks the encoding only (any
// counts are accepted); the batch verifier checks the shape.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "hash/digest.h"
#include "hash/merkle_cap.h"
#include "proof_codec/certificate_codec_error.h"
#include "stark/batch_stark_configs.h"

namespace gq::proof_codec {

using Blake3Cap = hash::MerkleCap<hash::Blake3Digest>;
using FinalLayerProof = stark::Blake3TablesConfig::Proof;

// The compact bytes of `proof`, appended to `out`. Never fails.
void append_final_layer_proof(std::vector<std::uint8_t>& out, const FinalLayerProof& proof);

// The strict reader of a proof standing alone: the whole input must be one proof exactly as
// `append_final_layer_proof` writes it (no byte left over, re-encoding gives the input).
[[nodiscard]] std::expected<FinalLayerProof, CertificateCodecError> decode_final_layer_proof(
    std::span<const std::uint8_t> bytes);

}  // namespace gq::proof_codec
