// Writers and readers of the final-layer proof: one function per record, the reader of each the
// mirror of its writer.
#include "proof_codec/final_layer_proof.h"

#include "proof_codec/detail/final_layer_proof_io.h"

namespace gq::proof_codec {

namespace detail {

namespace {

using field::BinomialExtension;
using Writer = RecordWriter<Leb128Form>;
using ExtRow = std::vector<BinomialExtension>;
using BatchOpening = hash::BatchOpening<hash::Blake3Digest>;
using CommitPhaseOpening = fri::CommitPhaseOpening<hash::Blake3Digest>;
using QueryProof = fri::QueryProof<hash::Blake3Digest>;
using FriProof = fri::FriProof<hash::Blake3Digest>;
using Commitments = stark::BatchStarkCommitments<Blake3Cap>;

// An absent cap is 00, while a present cap without digests is 01 00, so the two stay distinct
// through a round trip.
void write_optional_cap(Writer& w, const std::optional<Blake3Cap>& cap) {
  w.optional(cap, [&](const Blake3Cap& c) { write_cap(w, c); });
}
void write_optional_row(Writer& w, const std::optional<ExtRow>& row) {
  w.optional(row, [&](const ExtRow& v) { w.extension_sequence(v); });
}

// The bytes carry no field names, so this order must match read_commitments exactly; only the two
// optional caps have a tag.
void write_commitments(Writer& w, const Commitments& c) {
  write_cap(w, c.main_commitment);
  write_optional_cap(w, c.permutation_commitment);
  write_cap(w, c.quotient_commitment);
  write_optional_cap(w, c.random_commitment);
}

// permutation_local and permutation_next have the same form on the wire, so exchanging them in
// both writer and reader would still round-trip while changing the meaning of existing bytes.
void write_opened_values(Writer& w, const stark::InstanceOpenedValues& ov) {
  w.extension_sequence(ov.trace_local);
  write_optional_row(w, ov.trace_next);
  write_optional_row(w, ov.preprocessed_local);
  write_optional_row(w, ov.preprocessed_next);
  // The span is spelled out because template deduction does not look through the conversion from
  // vector. Chunks of 3 and 1 values write 02, then 03 and three values, then 01 and one value.
  w.sequence(std::span<const ExtRow>(ov.quotient_chunks),
             [&](const ExtRow& chunk) { w.extension_sequence(chunk); });
  write_optional_row(w, ov.random_values);
  w.extension_sequence(ov.permutation_local);
  w.extension_sequence(ov.permutation_next);
}

// Each row carries its own count, so rows of different lengths need no padding.
void write_batch_opening(Writer& w, const BatchOpening& opening) {
  w.sequence(std::span<const std::vector<field::Goldilocks>>(opening.opened_values),
             [&](const std::vector<field::Goldilocks>& row) { w.goldilocks_sequence(row); });
  w.digest_sequence(opening.opening_proof);
}

void write_commit_phase_opening(Writer& w, const CommitPhaseOpening& opening) {
  // A raw byte, not LEB128: 128 is the single byte 80 here, where LEB128 would give 80 01. The
  // reader must therefore use u8().
  w.byte(opening.log_arity);
  w.extension_sequence(opening.sibling_values);
  w.digest_sequence(opening.opening_proof);
}

void write_query_proof(Writer& w, const QueryProof& query) {
  w.sequence(std::span<const BatchOpening>(query.input_proof),
             [&](const BatchOpening& o) { write_batch_opening(w, o); });
  w.sequence(std::span<const CommitPhaseOpening>(query.commit_phase_openings),
             [&](const CommitPhaseOpening& o) { write_commit_phase_opening(w, o); });
}

// The sequences are counted independently, and nothing here compares the number of caps, witnesses
// or queries.
void write_fri_proof(Writer& w, const FriProof& proof) {
  w.sequence(std::span<const Blake3Cap>(proof.commit_phase_commits),
             [&](const Blake3Cap& c) { write_cap(w, c); });
  w.goldilocks_sequence(proof.commit_pow_witnesses);
  w.sequence(std::span<const QueryProof>(proof.query_proofs),
             [&](const QueryProof& q) { write_query_proof(w, q); });
  // The count is in extension elements, not field values: three coefficients write 03 and then six
  // integers.
  w.extension_sequence(proof.final_poly);
  w.goldilocks(proof.query_pow_witness);
}

std::optional<Blake3Cap> read_optional_cap(CompactReader& r) {
  // An empty result means either tag 00 or a failure inside the cap; only ok() tells them apart.
  return r.optional<Blake3Cap>([&] { return read_cap(r); });
}
std::optional<ExtRow> read_optional_row(CompactReader& r) {
  return r.optional<ExtRow>([&] { return r.extension_sequence(); });
}

// Separate assignments fix the order of the reads; as arguments of one function call they could be
// evaluated in another order.
Commitments read_commitments(CompactReader& r) {
  Commitments c;
  c.main_commitment = read_cap(r);
  c.permutation_commitment = read_optional_cap(r);
  c.quotient_commitment = read_cap(r);
  c.random_commitment = read_optional_cap(r);
  return c;
}

// Needs no check between fields: after an error, sequences come back empty and options absent. The
// record may then be partial, and decode_exact drops it once it sees the error.
stark::InstanceOpenedValues read_opened_values(CompactReader& r) {
  stark::InstanceOpenedValues ov;
  ov.trace_local = r.extension_sequence();
  ov.trace_next = read_optional_row(r);
  ov.preprocessed_local = read_optional_row(r);
  ov.preprocessed_next = read_optional_row(r);
  // A chunk cut short by an error is not added, because sequence() tests ok() before storing each
  // element.
  ov.quotient_chunks = r.sequence<ExtRow>([&] { return r.extension_sequence(); });
  ov.random_values = read_optional_row(r);
  ov.permutation_local = r.extension_sequence();
  ov.permutation_next = r.extension_sequence();
  return ov;
}

BatchOpening read_batch_opening(CompactReader& r) {
  BatchOpening opening;
  // Even an empty row takes one byte, its count 00, so a huge claimed count runs out of input
  // instead of looping on.
  opening.opened_values = r.sequence<std::vector<field::Goldilocks>>([&] { return r.goldilocks_sequence(); });
  opening.opening_proof = r.digest_sequence();
  return opening;
}

CommitPhaseOpening read_commit_phase_opening(CompactReader& r) {
  CommitPhaseOpening opening;
  // Accepts any byte from 00 to ff; the arity is not range-checked at this level.
  opening.log_arity = r.u8();
  opening.sibling_values = r.extension_sequence();
  opening.opening_proof = r.digest_sequence();
  return opening;
}

QueryProof read_query_proof(CompactReader& r) {
  QueryProof query;
  query.input_proof = r.sequence<BatchOpening>([&] { return read_batch_opening(r); });
  query.commit_phase_openings = r.sequence<CommitPhaseOpening>([&] { return read_commit_phase_opening(r); });
  return query;
}

// Mirrors write_fri_proof; the final witness is a lone field value with no count before it.
FriProof read_fri_proof(CompactReader& r) {
  FriProof proof;
  proof.commit_phase_commits = r.sequence<Blake3Cap>([&] { return read_cap(r); });
  proof.commit_pow_witnesses = r.goldilocks_sequence();
  proof.query_proofs = r.sequence<QueryProof>([&] { return read_query_proof(r); });
  proof.final_poly = r.extension_sequence();
  proof.query_pow_witness = r.goldilocks();
  return proof;
}

}  // namespace

void write_final_layer_proof(Writer& w, const FinalLayerProof& proof) {
  write_commitments(w, proof.commitments);
  w.sequence(std::span<const stark::InstanceOpenedValues>(proof.opened_values),
             [&](const stark::InstanceOpenedValues& ov) { write_opened_values(w, ov); });
  write_fri_proof(w, proof.opening_proof);
  // The count covers instances without a sum too, so positions are kept: absent, x, absent is 03
  // 00 01, the two parts of x, 00.
  w.sequence(std::span<const std::optional<BinomialExtension>>(proof.global_lookup_sums),
             [&](const std::optional<BinomialExtension>& s) {
               w.optional(s, [&](const BinomialExtension& x) { w.extension(x); });
             });
  w.sequence(std::span<const std::size_t>(proof.degree_bits), [&](std::size_t bits) { w.integer(bits); });
}

// A cap adds no bytes of its own around its digest sequence. A count of zero gives an empty cap,
// and after an error the cap holds the digests read before it.
Blake3Cap read_cap(CompactReader& r) { return Blake3Cap{r.digest_sequence()}; }

FinalLayerProof read_final_layer_proof(CompactReader& r) {
  FinalLayerProof proof;
  proof.commitments = read_commitments(r);
  proof.opened_values = r.sequence<stark::InstanceOpenedValues>([&] { return read_opened_values(r); });
  proof.opening_proof = read_fri_proof(r);
  // The inner option also returns absent on failure, but the outer sequence stops before storing
  // it, so an error never appears as a missing sum.
  proof.global_lookup_sums = r.sequence<std::optional<BinomialExtension>>(
      [&] { return r.optional<BinomialExtension>([&] { return r.extension(); }); });
  // If std::size_t were narrower than 64 bits, a larger value would be cut here and then fail
  // decode_exact's re-encoding comparison.
  proof.degree_bits = r.sequence<std::size_t>([&] { return static_cast<std::size_t>(r.u64()); });
  return proof;
}

}  // namespace detail

// Appends after whatever `out` already holds and does not clear it, so a proof can follow other
// fields in one buffer.
void append_final_layer_proof(std::vector<std::uint8_t>& out, const FinalLayerProof& proof) {
  detail::RecordWriter<detail::Leb128Form> w(out);
  detail::write_final_layer_proof(w, proof);
}

std::expected<FinalLayerProof, CertificateCodecError> decode_final_layer_proof(
    std::span<const std::uint8_t> bytes) {
  // The reader alone would take degree bits 5 written as 85 00; writing the value back gives 05,
  // so the comparison rejects that input.
  return detail::decode_exact<FinalLayerProof>(bytes, detail::read_final_layer_proof,
                                               append_final_layer_proof);
}

}  // namespace gq::proof_codec
