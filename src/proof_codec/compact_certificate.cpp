/*
 * Converts a certificate to its compact bytes and back. One append function and one read function
 * walk the same fields in the same order, and the format carries no field names, so a change to
 * either needs the matching change in the other. Decoding uses both: the reader builds the value
 * and the writer supplies the encoding the input is held to.
 */
#include "proof_codec/compact_certificate.h"

#include "proof_codec/detail/final_layer_proof_io.h"

namespace gq::proof_codec {

namespace {

using Writer = detail::RecordWriter<detail::Leb128Form>;
using detail::CompactReader;

void write_path_dictionary(Writer& w, std::span<const PathDictionaryEntry> entries) {
  w.sequence(entries, [&](const PathDictionaryEntry& e) {
    w.integer(e.key);
    w.sequence(std::span<const std::uint32_t>(e.indices), [&](std::uint32_t i) { w.integer(i); });
    w.sequence(std::span<const PathDictionaryNode>(e.nodes), [&](const PathDictionaryNode& n) {
      w.integer(n.index);
      w.digest_sequence(n.digests);
    });
  });
}

std::vector<PathDictionaryEntry> read_path_dictionary(CompactReader& r) {
  return r.sequence<PathDictionaryEntry>([&] {
    PathDictionaryEntry e;
    e.key = r.u64();
    e.indices = r.sequence<std::uint32_t>([&] { return r.u32(); });
    e.nodes = r.sequence<PathDictionaryNode>([&] {
      PathDictionaryNode n;
      n.index = r.u64();
      n.digests = r.digest_sequence();
      return n;
    });
    return e;
  });
}

GoldilocksBlake3FriShape read_fri_shape(CompactReader& r) {
  GoldilocksBlake3FriShape s;
  // The order of this list is the order of the integers in the bytes, and it has to agree with
  // what serialize_fri_shape writes.
  for (std::uint64_t* field : {&s.log_blowup, &s.log_final_poly_len, &s.max_log_arity, &s.num_queries,
                               &s.commit_pow_bits, &s.query_pow_bits, &s.cap_height}) {
    *field = r.u64();
  }
  return s;
}

void append_certificate(std::vector<std::uint8_t>& out, const CompactCertificate& c) {
  Writer w(out);
  // The limbs go out with no count before them; the reader takes as many as the digest type holds.
  for (const field::Goldilocks& limb : c.verifier_key_digest) w.goldilocks(limb);
  detail::write_final_layer_proof(w, c.proof);
  // Appends straight to the vector that the writer also fills, so this call must stay between the
  // proof and the dictionaries.
  serialize_fri_shape(c.fri_shape, out);
  write_path_dictionary(w, c.path_dictionary_0);
  write_path_dictionary(w, c.path_dictionary_1);
}

CompactCertificate read_certificate(CompactReader& r) {
  CompactCertificate c;
  for (field::Goldilocks& limb : c.verifier_key_digest) limb = r.goldilocks();
  c.proof = detail::read_final_layer_proof(r);
  c.fri_shape = read_fri_shape(r);
  c.path_dictionary_0 = read_path_dictionary(r);
  c.path_dictionary_1 = read_path_dictionary(r);
  return c;
}

}  // namespace

std::vector<std::uint8_t> encode_compact_certificate(const CompactCertificate& certificate) {
  std::vector<std::uint8_t> out;
  append_certificate(out, certificate);
  return out;
}

std::expected<CompactCertificate, CertificateCodecError> decode_compact_certificate(
    std::span<const std::uint8_t> bytes) {
  // Checked before any parsing, so an oversized input costs no decoding work.
  if (bytes.size() > max_compact_certificate_bytes)
    return std::unexpected(CertificateCodecError::DeserializeUnexpectedEnd);
  // The writer is passed along with the reader because input that differs from the writer's own
  // encoding is refused: 85 00 reads as 5 in LEB128, but 5 is written as 05.
  return detail::decode_exact<CompactCertificate>(bytes, read_certificate, append_certificate);
}

}  // namespace gq::proof_codec
