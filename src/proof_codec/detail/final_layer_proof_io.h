#pragma once
// The writers and readers of the final-layer proof's parts, for the certificate and metadata
// codecs. Bytes in final_layer_proof.h.

#include "proof_codec/detail/compact_reader.h"
#include "proof_codec/detail/record_writer.h"
#include "proof_codec/final_layer_proof.h"

namespace gq::proof_codec::detail {

template <class IntForm>
void write_cap(RecordWriter<IntForm>& w, const Blake3Cap& cap) {
  w.digest_sequence(cap.cap);
}

void write_final_layer_proof(RecordWriter<Leb128Form>& w, const FinalLayerProof& proof);

Blake3Cap read_cap(CompactReader& r);
FinalLayerProof read_final_layer_proof(CompactReader& r);

}  // namespace gq::proof_codec::detail
