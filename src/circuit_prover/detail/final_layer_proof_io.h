#pragma once
// The writers and readers of the final-layer proof's parts, for the certificate and metadata
// codecs. Bytes in final_layer_proof.h.

#include "circuit_prover/detail/compact_reader.h"
#include "circuit_prover/detail/record_writer.h"
#include "circuit_prover/final_layer_proof.h"

namespace gq::circuit_prover::detail {

template <class IntForm>
void write_cap(RecordWriter<IntForm>& w, const Blake3Cap& cap) {
  w.digest_sequence(cap.cap);
}

void write_final_layer_proof(RecordWriter<Leb128Form>& w, const FinalLayerProof& proof);

Blake3Cap read_cap(CompactReader& r);
FinalLayerProof read_final_layer_proof(CompactReader& r);

}  // namespace gq::circuit_prover::detail
