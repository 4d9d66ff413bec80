// The artifact noun: its writer and the strict readers of the certificate inside it.
#include "certificate/certificate_noun.h"

#include <bit>

#include "aipow_zk/chips/blake3_compression.h"
#include "noun/atom.h"

namespace gq::certificate {

using noun::Noun;
using noun::NounSlab;
using noun::NounSpace;
using noun::atom_from_le_bytes;
using noun::atom_from_text;
using noun::atom_from_u64;
using noun::cell_head;
using noun::cell_tail;
using noun::create_tuple;
using noun::direct_atom;
using noun::make_cell;
using noun::one_word;

namespace {

using E = CertificateError;
using aipow_zk::CompositePublicInputs;
using aipow_zk::Digest8;
using aipow_zk::chips::blake3_cv_from_bytes;
using aipow_zk::chips::blake3_cv_to_bytes;

using namespace certificate_failures;

// An atom below 2^32, else IntegerOutOfRange(label).
std::expected<std::uint32_t, CertificateError> read_u32(Noun noun, const NounSpace& space, std::string_view label) {
  // An empty result and a word that is too large give the same error, and the test for empty must
  // come first because the second test dereferences. 4294967295 is accepted, 4294967296 is
  // refused.
  const auto v = one_word(noun, space);
  if (!v || *v > 0xffffffffu) return fail(E::IntegerOutOfRange{label});
  return static_cast<std::uint32_t>(*v);
}

// Goes through the 32-byte form and then converts to digest words, the reverse of the
// blake3_cv_to_bytes step in public_inputs_noun. A failure of the byte reader is passed on
// unchanged and already carries the label.
std::expected<Digest8, CertificateError> read_digest(Noun noun, const NounSpace& space, std::string_view label,
                                                     std::uint64_t max_atom_bytes) {
  const auto bytes = read_atom_bytes32(noun, space, label, max_atom_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  return blake3_cv_from_bytes(*bytes);
}

// Checks only the shape and that each value fits 32 bits; whether the parameters are the trusted
// ones is not decided here. The first bad field in tuple order is the one reported.
std::expected<aipow::ZkParams, CertificateError> read_zk_params(Noun noun, const NounSpace& space) {
  const auto e = tuple_elements<6>(noun, space);
  if (!e) return fail(E::Shape{"zk-params"});
  // The labels run parallel to the tuple that build_artifact_noun writes, so a reordering has to
  // be made in both places.
  constexpr std::string_view labels[6] = {"params.m",    "params.k",    "params.n",
                                          "params.noise-rank", "params.tile", "params.difficulty-bits"};
  std::array<std::uint32_t, 6> v{};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto x = read_u32((*e)[i], space, labels[i]);
    if (!x) return std::unexpected(x.error());
    v[i] = *x;
  }
  // Filled by position: the member order of ZkParams must stay the order of the labels above, or
  // values would silently change places, since all six have the same type.
  return aipow::ZkParams{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Reads the seven elements that public_inputs_noun writes: cumsum, jackpot, then five digests. The
// shapes of the outer tuple and both inner ones are checked before any value is read, so a
// malformed tuple is reported ahead of a bad number. Among the values, jackpot is read before
// cumsum although it comes second in the noun.
std::expected<CompositePublicInputs, CertificateError> read_public_inputs(Noun noun, const NounSpace& space,
                                                                          std::uint64_t max_atom_bytes) {
  const auto e = tuple_elements<7>(noun, space);
  if (!e) return fail(E::Shape{"ai-pow-public-inputs"});
  const auto cumsum = tuple_elements<4>((*e)[0], space);
  if (!cumsum) return fail(E::Shape{"public-inputs.cumsum"});
  const auto jackpot = tuple_elements<16>((*e)[1], space);
  if (!jackpot) return fail(E::Shape{"public-inputs.jackpot"});
  CompositePublicInputs out;
  for (std::size_t i = 0; i < 16; ++i) {
    const auto w = read_u32((*jackpot)[i], space, "jackpot");
    if (!w) return std::unexpected(w.error());
    out.jackpot[i] = *w;
  }
  constexpr std::string_view cumsum_labels[4] = {"cumsum.0", "cumsum.1", "cumsum.2", "cumsum.3"};
  for (std::size_t i = 0; i < 4; ++i) {
    // A signed value travels as the 64-bit two's complement pattern, so the full word is read
    // first and reinterpreted below.
    const auto bits = read_atom_u64_le((*cumsum)[i], space, cumsum_labels[i], max_atom_bytes);
    if (!bits) return std::unexpected(bits.error());
    const auto v = std::bit_cast<std::int64_t>(*bits);
    // Leaves one accepted number for each 32-bit value. For -1 that is 18446744073709551615, which
    // reads back as -1. The 32-bit pattern 4294967295 stays positive after the cast, exceeds
    // INT32_MAX and is refused. The check also makes the narrowing cast below lossless.
    if (v < INT32_MIN || v > INT32_MAX) return fail(E::IntegerOutOfRange{cumsum_labels[i]});
    out.cumsum[i] = static_cast<std::int32_t>(v);
  }
  constexpr std::string_view hash_labels[5] = {"hash-a", "hash-b", "job-key", "commitment-hash", "hash-jackpot"};
  // Labels and targets are paired by index, so both arrays must keep the order in which the writer
  // emits the digests.
  Digest8* hashes[5] = {&out.hash_a, &out.hash_b, &out.job_key, &out.commitment_hash, &out.hash_jackpot};
  for (std::size_t i = 0; i < 5; ++i) {
    // The digests follow cumsum and jackpot, so index 0 is tuple element 2 (hash-a) and index 4 is
    // element 6 (hash-jackpot).
    const auto d = read_digest((*e)[2 + i], space, hash_labels[i], max_atom_bytes);
    if (!d) return std::unexpected(d.error());
    *hashes[i] = *d;
  }
  return out;
}

// An atom is a number, so zero bytes at the high end of the 32 leave no trace in it; the reader
// has to know the width from the field's position.
Noun bytes_atom(NounSlab& slab, const aipow::Bytes32& bytes) { return atom_from_le_bytes(slab, bytes); }

// Writes the layout that read_public_inputs expects; the order of the elements is the only thing
// that identifies them, so the two functions must change together.
Noun public_inputs_noun(NounSlab& slab, const CompositePublicInputs& p) {
  std::array<Noun, 4> cumsum;
  // Widening to 64 bits before the cast extends the sign, which the reader's range check depends
  // on: 5 stays 5, and -1 becomes 18446744073709551615. That number needs all 64 bits and is too
  // wide for a direct atom, hence atom_from_u64.
  for (std::size_t i = 0; i < 4; ++i)
    cumsum[i] = atom_from_u64(slab, std::bit_cast<std::uint64_t>(std::int64_t{p.cumsum[i]}));
  std::array<Noun, 16> jackpot;
  // A 32-bit word always fits a direct atom, so nothing is allocated for it.
  for (std::size_t i = 0; i < 16; ++i) jackpot[i] = direct_atom(p.jackpot[i]);
  return create_tuple(slab, {create_tuple(slab, cumsum), create_tuple(slab, jackpot),
                             bytes_atom(slab, blake3_cv_to_bytes(p.hash_a)), bytes_atom(slab, blake3_cv_to_bytes(p.hash_b)),
                             bytes_atom(slab, blake3_cv_to_bytes(p.job_key)),
                             bytes_atom(slab, blake3_cv_to_bytes(p.commitment_hash)),
                             bytes_atom(slab, blake3_cv_to_bytes(p.hash_jackpot))});
}

}  // namespace

// Encodes first and then shares the byte path below, so a certificate held as a struct meets the
// same size limit as one that arrives as bytes.
std::expected<ProofNode, CertificateError> compact_certificate_to_proof_node(
    const proof_codec::CompactCertificate& certificate) {
  return compact_certificate_bytes_to_proof_node(proof_codec::encode_compact_certificate(certificate));
}

std::expected<ProofNode, CertificateError> compact_certificate_bytes_to_proof_node(std::vector<std::uint8_t> bytes) {
  // A certificate of exactly the maximum size is accepted. The bytes are only measured here, not
  // decoded, and are then moved into the node.
  if (bytes.size() > proof_codec::max_compact_certificate_bytes)
    return fail(E::LimitExceeded{"compact recursive certificate bytes"});
  return ProofNode(ProofNode::Bytes{std::move(bytes)});
}

// Does everything that can fail before the slab exists: encoding the statement, writing the nonce,
// decoding the header and checking the inclusion. Past that point only nouns are built, so an
// error never leaves a half-built artifact. The parameters, index, trace height, commitments and
// public inputs are written as given, without being checked against the statement.
std::expected<NounSlab, CertificateError> build_artifact_noun(const NonceStatement& statement,
                                                              const aipow::AuxInclusion& inclusion,
                                                              const aipow::ZkParams& zk_params,
                                                              std::uint32_t found_idx, std::uint64_t trace_height,
                                                              const CertificateCommitments& commitments,
                                                              const CompositePublicInputs& public_inputs,
                                                              const ProofNode& proof) {
  auto statement_bytes = encode_nonce_statement(statement.statement, statement.aux);
  if (!statement_bytes) return std::unexpected(statement_bytes.error());
  auto nonce = write_dense_nonce(*statement_bytes, inclusion.coinbase_tx, inclusion.merkle_branch);
  if (!nonce) return std::unexpected(nonce.error());
  auto header = aipow::GliskHeader::decode(statement.statement.header_bytes);
  if (!header) return fail(E::GliskMergeStatement{header.error()});
  // Refuses to package a statement whose aux commitment the given inclusion does not prove against
  // the decoded header. It needs that header, so it must follow the decoding.
  if (auto included = aipow::verify_aux_inclusion(*header, statement.statement.expected_aux_commitment, inclusion);
      !included)
    return fail(E::GliskMergeStatement{included.error()});

  NounSlab slab;
  // The length is stored beside the bytes because the atom alone loses high zero bytes: the three
  // bytes 05 00 00 become the atom 5, and only the length 3 allows them to be restored.
  const Noun nonce_noun = make_cell(slab, direct_atom(nonce->size()), atom_from_le_bytes(slab, *nonce));
  const Noun params = create_tuple(slab, {direct_atom(zk_params.m), direct_atom(zk_params.k),
                                          direct_atom(zk_params.n), direct_atom(zk_params.noise_rank),
                                          direct_atom(zk_params.tile), direct_atom(zk_params.difficulty_bits)});
  const Noun commitment_cell =
      make_cell(slab, bytes_atom(slab, commitments.h_a_chunk), bytes_atom(slab, commitments.h_b_chunk));
  // Seven elements in the order decode_certificate_fields indexes them, from the version at 0 to
  // the proof at 6.
  const Noun certificate = create_tuple(
      slab, {direct_atom(certificate_version), params, direct_atom(found_idx), direct_atom(trace_height),
             commitment_cell, public_inputs_noun(slab, public_inputs), proof.to_noun(slab)});
  // The nouns live in the slab, so returning it with its root set hands the caller the artifact
  // together with its storage.
  slab.set_root(create_tuple(slab, {atom_from_text(slab, artifact_tag), nonce_noun, certificate}));
  return slab;
}

// The cell test must come before the head and tail are taken, since an atom has neither.
std::expected<std::pair<Noun, Noun>, CertificateError> expect_cell(Noun noun, const NounSpace& space,
                                                                   std::string_view label) {
  if (!noun.is_cell()) return fail(E::Shape{label});
  return std::pair{cell_head(noun, space), cell_tail(noun, space)};
}

// Splits without interpreting any element, so a caller can take the proof at index 6 separately
// from the fields. The label lets the caller name the noun in the shape error.
std::expected<std::array<Noun, 7>, CertificateError> decode_certificate_tuple(Noun noun, const NounSpace& space,
                                                                             std::string_view label) {
  const auto elements = tuple_elements<7>(noun, space);
  if (!elements) return fail(E::Shape{label});
  return *elements;
}

// Decodes elements 0 to 5 and leaves the proof at index 6 untouched for the caller. Reading stops
// at the first failure, so the order of the steps decides which error is reported when several
// fields are bad.
std::expected<CertificateFields, CertificateError> decode_certificate_fields(const std::array<Noun, 7>& e,
                                                                             const NounSpace& space,
                                                                             std::uint64_t max_atom_bytes) {
  CertificateFields out;
  const auto version = one_word(e[0], space);
  if (!version) return fail(E::IntegerOutOfRange{"version"});
  // Checked before the other fields, so a different version is reported as such and not as a
  // malformed field of this one. A version that does not fit one word has already failed as out of
  // range.
  if (*version != certificate_version) return fail(E::UnsupportedVersion{*version});
  out.version = *version;

  auto params = read_zk_params(e[1], space);
  if (!params) return std::unexpected(params.error());
  out.zk_params = *params;

  const auto found = read_u32(e[2], space, "found-idx");
  if (!found) return std::unexpected(found.error());
  out.found_idx = *found;

  // Unlike found-idx, the height keeps the whole word and is not limited to 32 bits; no other
  // condition is put on it here.
  const auto height = one_word(e[3], space);
  if (!height) return fail(E::IntegerOutOfRange{"trace-height"});
  out.trace_height = *height;

  const auto commitments = expect_cell(e[4], space, "ai-pow-commitments");
  if (!commitments) return std::unexpected(commitments.error());
  const auto h_a = read_atom_bytes32(commitments->first, space, "commitments.h-a-chunk", max_atom_bytes);
  if (!h_a) return std::unexpected(h_a.error());
  const auto h_b = read_atom_bytes32(commitments->second, space, "commitments.h-b-chunk", max_atom_bytes);
  if (!h_b) return std::unexpected(h_b.error());
  // Filled by position, with the h-a chunk first, as in the cell the writer builds.
  out.commitments = {*h_a, *h_b};

  auto inputs = read_public_inputs(e[5], space, max_atom_bytes);
  if (!inputs) return std::unexpected(inputs.error());
  out.public_inputs = *inputs;
  return out;
}

// For callers that want only the fields: a noun that is not a seven-element tuple fails before any
// field is read, and the proof element is dropped without being examined.
std::expected<CertificateFields, CertificateError> decode_certificate(Noun noun, const NounSpace& space,
                                                                     std::uint64_t max_atom_bytes) {
  const auto elements = decode_certificate_tuple(noun, space, "ai-pow-certificate");
  if (!elements) return std::unexpected(elements.error());
  return decode_certificate_fields(*elements, space, max_atom_bytes);
}

// Stops at the first difference, so the label names the earliest mismatch in this order even when
// several values differ. The cumsum values take no part in the comparison.
std::expected<void, CertificateError> check_public_inputs(const CompositePublicInputs& certificate,
                                                          const CompositePublicInputs& expected,
                                                          bool compare_jackpot) {
  // Hides the function of the same name from certificate_failures inside this body and builds the
  // same error.
  const auto mismatch = [](std::string_view label) { return fail(E::GliskMergePublicInputMismatch{label}); };
  if (certificate.hash_a != expected.hash_a) return mismatch("public-inputs.hash-a");
  if (certificate.hash_b != expected.hash_b) return mismatch("public-inputs.hash-b");
  if (certificate.job_key != expected.job_key) return mismatch("public-inputs.job-key");
  if (certificate.commitment_hash != expected.commitment_hash) return mismatch("public-inputs.commitment-hash");
  // With compare_jackpot false the jackpot words may differ freely, but the hash-jackpot digest
  // below is still compared.
  if (compare_jackpot && certificate.jackpot != expected.jackpot) return mismatch("public-inputs.jackpot");
  if (certificate.hash_jackpot != expected.hash_jackpot) return mismatch("public-inputs.hash-jackpot");
  return {};
}

}  // namespace gq::certificate
