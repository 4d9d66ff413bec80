// The 164-byte public proof params and the checks read from them: params that decode encode
// back; the dense decode, the envelope, the index lists and the offsets fail only as values.

#include "aipow/public_proof_params.h"

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  const aipow::GliskHeader header;
  const auto params = fuzz::require_round_trip(aipow::PublicProofParams::decode(header, bytes), bytes,
                                               "decoded public params encode to other bytes");
  if (!params) return 0;
  if (auto dense = aipow::PublicProofParams::decode_dense(header, bytes); !dense)
    fuzz::require_printable(dense.error());
  if (auto envelope = params->check_dense_envelope(); !envelope) fuzz::require_printable(envelope.error());
  if (auto rows = params->row_indices(64); !rows) fuzz::require_printable(rows.error());
  if (auto cols = params->column_indices(64); !cols) fuzz::require_printable(cols.error());
  if (auto offsets = aipow::check_pattern_offsets(params->config, params->row_offset, params->col_offset);
      !offsets)
    fuzz::require_printable(offsets.error());
  return 0;
}
