#pragma once
// SerializedStarkCommon: the preprocessed part of a final-layer batch's common data, as the
// proof metadata carries it: the commitment cap of all preprocessed traces, per instance its
// optional meta (matrix index, width, degree bits; absent without preprocessed columns), and per
// preprocessed matrix the instance that owns it. It is the batch's own verifier-key record; the
// prover data of the commitment is never part of it.
//
// Bytes (both metadata forms): the cap; the instance count and per instance 00, or 01 followed by
// matrix_index, width and degree_bits; the matrix count and the owners.

#include <optional>

#include "proof_codec/final_layer_proof.h"
#include "stark/batch_stark_common.h"

namespace gq::proof_codec {

using SerializedStarkCommon = stark::PreprocessedVerifierKey<Blake3Cap>;
using FinalLayerCommon = stark::Blake3TablesConfig::Common;

// The preprocessed part of `common`; absent for a batch without preprocessed data.
inline std::optional<SerializedStarkCommon> serialized_stark_common(const FinalLayerCommon& common) {
  return common.preprocessed;
}

}  // namespace gq::proof_codec
