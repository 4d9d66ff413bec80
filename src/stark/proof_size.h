#pragma once
// The payload size of a batch proof: the bytes of its field elements, extension values and digests,
// without any framing. A figure for benchmarks and reports until proofs have a wire encoding.

#include <cstddef>

#include "field/binomial_extension.h"

namespace gq::stark {

template <class Proof>
std::size_t proof_payload_bytes(const Proof& proof) {
  std::size_t n = 0;
  const auto cap_bytes = [](const auto& cap) { return cap.cap.size() * sizeof(cap.cap[0]); };
  n += cap_bytes(proof.commitments.main_commitment) + cap_bytes(proof.commitments.quotient_commitment);
  if (proof.commitments.permutation_commitment) n += cap_bytes(*proof.commitments.permutation_commitment);
  const std::size_t ext = sizeof(field::BinomialExtension);
  for (const auto& ov : proof.opened_values) {
    n += ext * ov.trace_local.size();
    if (ov.trace_next) n += ext * ov.trace_next->size();
    if (ov.preprocessed_local) n += ext * ov.preprocessed_local->size();
    if (ov.preprocessed_next) n += ext * ov.preprocessed_next->size();
    for (const auto& c : ov.quotient_chunks) n += ext * c.size();
    n += ext * (ov.permutation_local.size() + ov.permutation_next.size());
  }
  n += ext * proof.global_lookup_sums.size() + 8 * proof.degree_bits.size();
  const auto& fri = proof.opening_proof;
  for (const auto& cap : fri.commit_phase_commits) n += cap_bytes(cap);
  n += 8 * fri.commit_pow_witnesses.size() + ext * fri.final_poly.size() + 8;
  for (const auto& q : fri.query_proofs) {
    for (const auto& batch : q.input_proof) {
      for (const auto& row : batch.opened_values) n += 8 * row.size();
      n += batch.opening_proof.size() * sizeof(batch.opening_proof[0]);
    }
    for (const auto& o : q.commit_phase_openings) {
      n += 1 + ext * o.sibling_values.size() + o.opening_proof.size() * sizeof(o.opening_proof[0]);
    }
  }
  return n;
}

}  // namespace gq::stark
