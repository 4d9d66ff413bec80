// Compact certificates of real final-layer proofs: round trips, the strict reader's refusals with
// their error kinds, and damage that must never stop the process.

#include "proof_codec/compact_certificate.h"

#include <gtest/gtest.h>

#include <random>

#include "final_layer_fixtures.h"
#include "proof_codec/detail/record_writer.h"
#include "test_bytes.h"
#include "support/goldilocks_order.h"

namespace gq::proof_codec {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using test::bytes_of;
using test::certificate_of;
using test::hex;
using test::hex_of;
using E = CertificateCodecError;
using Bytes = std::vector<std::uint8_t>;

using gq::test::p;

std::optional<E> decode_error(std::span<const std::uint8_t> bytes) {
  const auto r = decode_compact_certificate(bytes);
  return r ? std::nullopt : std::optional<E>(r.error());
}

// The bytes of the five digest limbs and the main cap: the offset of the permutation tag.
std::size_t permutation_tag_offset(const CompactCertificate& c) {
  Bytes head;
  detail::RecordWriter<detail::Leb128Form> w(head);
  for (const Goldilocks& limb : c.verifier_key_digest) w.goldilocks(limb);
  w.digest_sequence(c.proof.commitments.main_commitment.cap);
  return head.size();
}

TEST(CompactCertificateTest, RealCertificatesRoundTripAndStillVerify) {
  for (const auto* proved : {&test::mixed_proof(), &test::tiny_proof()}) {
    const CompactCertificate c = certificate_of(proved->proof);
    const Bytes bytes = bytes_of(c);
    SCOPED_TRACE(bytes.size());
    ASSERT_GE(bytes.size(), 9u);
    EXPECT_EQ(hex_of(Bytes(bytes.end() - 9, bytes.end())), "0502030c0000040000");
    const auto decoded = decode_compact_certificate(bytes);
    ASSERT_TRUE(decoded.has_value()) << debug_name(decoded.error());
    EXPECT_TRUE(*decoded == c);
    EXPECT_EQ(bytes_of(*decoded), bytes);
    EXPECT_EQ(test::verify_text(*proved, decoded->proof), "ok");
  }
}

TEST(CompactCertificateTest, TheProofAloneRoundTripsStrictly) {
  const FinalLayerProof& proof = test::mixed_proof().proof;
  Bytes bytes;
  append_final_layer_proof(bytes, proof);
  const auto decoded = decode_final_layer_proof(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(*decoded == proof);
  bytes.push_back(0);
  EXPECT_EQ(decode_final_layer_proof(bytes).error(), E::DeserializeUnexpectedEnd);
  bytes.resize(bytes.size() - 2);
  EXPECT_EQ(decode_final_layer_proof(bytes).error(), E::DeserializeUnexpectedEnd);
}

TEST(CompactCertificateTest, EveryStrictPrefixAndEveryTrailingByteIsRefused) {
  const Bytes bytes = bytes_of(certificate_of(test::tiny_proof().proof));
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    ASSERT_EQ(decode_error(std::span(bytes).first(n)), E::DeserializeUnexpectedEnd) << "prefix of " << n;
  }
  for (unsigned extra = 0; extra < 256; ++extra) {
    Bytes longer = bytes;
    longer.push_back(static_cast<std::uint8_t>(extra));
    ASSERT_EQ(decode_error(longer), E::DeserializeUnexpectedEnd) << "trailing " << extra;
  }
  // The larger certificate, cut at spread-out places and near its end.
  const Bytes mixed = bytes_of(certificate_of(test::mixed_proof().proof));
  for (std::size_t n = 0; n < mixed.size(); n += (mixed.size() - n > 300 ? 97 : 1)) {
    ASSERT_EQ(decode_error(std::span(mixed).first(n)), E::DeserializeUnexpectedEnd) << "prefix of " << n;
  }
}

// A path-dictionary entry padded with one-byte indices so that the certificate is exactly
// `target` bytes long.
CompactCertificate padded_to(std::size_t target) {
  CompactCertificate c = certificate_of(test::tiny_proof().proof);
  c.path_dictionary_1.push_back({});
  auto& indices = c.path_dictionary_1.back().indices;
  for (;;) {
    const std::size_t size = bytes_of(c).size();
    if (size == target) return c;
    if (size < target) {
      indices.resize(indices.size() + (target - size), 7);
    } else {
      indices.resize(indices.size() - 1);
    }
  }
}

TEST(CompactCertificateTest, AtMost149999BytesAreRead) {
  const CompactCertificate largest = padded_to(max_compact_certificate_bytes);
  Bytes bytes = bytes_of(largest);
  ASSERT_EQ(bytes.size(), 149'999u);
  const auto decoded = decode_compact_certificate(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(*decoded == largest);
  // One byte more is refused before parsing: a first limb of p would otherwise be DeserializeCustom.
  bytes.push_back(0);
  const Bytes p_limb = hex("81808080f0ffffffff01");
  std::copy(p_limb.begin(), p_limb.end(), bytes.begin());
  EXPECT_EQ(decode_error(bytes), E::DeserializeUnexpectedEnd);
  bytes.pop_back();
  EXPECT_EQ(decode_error(bytes), E::DeserializeCustom);
}

// Replaces the encoding of the first digest limb with `limb`.
Bytes with_first_limb(const CompactCertificate& c, const Bytes& limb) {
  Bytes bytes = bytes_of(c);
  Bytes first;
  append_leb128(first, c.verifier_key_digest[0].as_canonical_u64());
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first.size()));
  bytes.insert(bytes.begin(), limb.begin(), limb.end());
  return bytes;
}

TEST(CompactCertificateTest, MalformedFieldsGetTheirErrorKinds) {
  const CompactCertificate c = certificate_of(test::mixed_proof().proof);
  const Bytes valid = bytes_of(c);
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<E> error;
  };
  Bytes bad_tag = valid;
  bad_tag[permutation_tag_offset(c)] = 0x02;
  Bytes long_zero = valid;  // the last dictionary count, 00, written as 80 00
  long_zero.back() = 0x80;
  long_zero.push_back(0x00);
  const Case cases[] = {
      {"limb p - 1", with_first_limb(c, hex("80808080f0ffffffff01")), std::nullopt},
      {"limb p", with_first_limb(c, hex("81808080f0ffffffff01")), E::DeserializeCustom},
      {"limb 2^64 - 1", with_first_limb(c, hex("ffffffffffffffffff01")), E::DeserializeCustom},
      {"tenth byte 02", with_first_limb(c, hex("ffffffffffffffffff02")), E::DeserializeBadVarint},
      {"ten continuation bytes", with_first_limb(c, hex("80808080808080808080")), E::DeserializeBadVarint},
      {"limb with a redundant byte", with_first_limb(c, hex("8780")), E::DeserializeUnexpectedEnd},
      {"zero as 80 00", long_zero, E::DeserializeUnexpectedEnd},
      {"permutation tag 02", bad_tag, E::DeserializeBadOption},
      {"ends inside a limb", Bytes(valid.begin(), valid.begin() + 1), E::DeserializeUnexpectedEnd},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(decode_error(k.bytes), k.error);
  }
}

TEST(CompactCertificateTest, EveryOptionTagOfTheProofIsStrict) {
  // Each optional field of a real proof, its tag turned to 02 in place: the writer's bytes for the
  // field are found by encoding the proof with the field absent and present.
  CompactCertificate c = certificate_of(test::mixed_proof().proof);
  FinalLayerProof& q = c.proof;
  std::vector<std::optional<std::vector<BinomialExtension>>*> fields = {
      &q.opened_values[2].trace_next, &q.opened_values[2].preprocessed_local,
      &q.opened_values[0].preprocessed_next, &q.opened_values[1].random_values};
  for (auto* field : fields) {
    const auto kept = *field;
    field->reset();
    const Bytes absent = bytes_of(c);
    field->emplace();
    const Bytes present = bytes_of(c);
    *field = kept;
    // The first differing byte is the tag.
    const auto at = std::mismatch(absent.begin(), absent.end(), present.begin()).first - absent.begin();
    ASSERT_EQ(absent[at], 0x00);
    ASSERT_EQ(present[at], 0x01);
    Bytes bad = present;
    bad[at] = 0x02;
    EXPECT_EQ(decode_error(bad), E::DeserializeBadOption);
  }
}

TEST(CompactCertificateTest, NonEmptyPathDictionariesRoundTrip) {
  CompactCertificate c = certificate_of(test::tiny_proof().proof);
  hash::Blake3Digest d{};
  d.fill(0xab);
  c.path_dictionary_0.push_back({300, {0, 1, 0xffffffff}, {{5, {d, d}}, {~std::uint64_t{0}, {}}}});
  c.path_dictionary_1.push_back({0, {}, {}});
  const Bytes bytes = bytes_of(c);
  const auto decoded = decode_compact_certificate(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(*decoded == c);
  // An index of the dictionary is a 32-bit value: a fifth byte above 0f is too long.
  Bytes wide = bytes;
  const Bytes max_u32 = hex("ffffffff0f");
  const auto at = std::search(wide.begin(), wide.end(), max_u32.begin(), max_u32.end());
  ASSERT_NE(at, wide.end());
  *(at + 4) = 0x1f;
  EXPECT_EQ(decode_error(wide), E::DeserializeBadVarint);
}

TEST(CompactCertificateTest, StoredWordsAboveTheModulusAreWrittenCanonically) {
  CompactCertificate c = certificate_of(test::tiny_proof().proof);
  CompactCertificate raised = c;
  raised.verifier_key_digest[1] = Goldilocks(c.verifier_key_digest[1].as_canonical_u64() + p);
  BinomialExtension& v = raised.proof.opened_values[0].trace_local[0];
  if (v.c0.as_canonical_u64() < 0xffffffff) v.c0 = Goldilocks(v.c0.as_canonical_u64() + p);
  raised.proof.opening_proof.query_pow_witness = Goldilocks(p);
  EXPECT_EQ(bytes_of(raised), bytes_of(c));
  const auto decoded = decode_compact_certificate(bytes_of(raised));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(*decoded == raised);
}

TEST(CompactCertificateTest, ProofEdgeLayouts) {
  // No instances: fields 2, 4 and 5 are single zero bytes.
  FinalLayerProof empty;
  Bytes bytes;
  append_final_layer_proof(bytes, empty);
  EXPECT_EQ(hex_of(bytes),
            "00"
            "00"
            "00"
            "00"
            "00"
            "00"
            "00"
            "00"
            "00"
            "00"
            "00"
            "00");
  // A log arity is one raw byte: 80 reads as 128 and the following fields stay in place.
  FinalLayerProof q = test::tiny_proof().proof;
  q.opening_proof.query_proofs[0].commit_phase_openings.push_back({0x80, {BinomialExtension::one()}, {}});
  bytes.clear();
  append_final_layer_proof(bytes, q);
  const auto decoded = decode_final_layer_proof(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->opening_proof.query_proofs[0].commit_phase_openings.back().log_arity, 0x80);
  EXPECT_TRUE(*decoded == q);
}

TEST(CompactCertificateTest, RandomByteDamageNeverStopsTheReader) {
  const Bytes valid = bytes_of(certificate_of(test::mixed_proof().proof));
  std::mt19937_64 rng(20240611);
  std::size_t accepted = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes bytes = valid;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
    const auto r = decode_compact_certificate(bytes);
    if (r) {
      ++accepted;
      // Whatever is accepted is the writer's own encoding of what was read.
      ASSERT_EQ(bytes_of(*r), bytes) << "seed round " << round;
    }
  }
  // Digest bytes take most flips, so some damaged certificates still decode.
  EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace gq::proof_codec
