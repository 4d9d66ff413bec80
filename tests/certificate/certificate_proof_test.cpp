// The certificate's proof element: a compact certificate travels through a Bytes node and back,
// every limit of the walk and every other root is refused with its label, non-canonical bytes
// with the codec's message; and the 40 digest bytes with their two encoding errors.

#include "certificate/certificate_proof.h"

#include <gtest/gtest.h>

#include "certificate/certificate_noun.h"
#include "proof_codec/final_layer_fixtures.h"
#include "recursion_driver/verifier_key_digest.h"
#include "support/goldilocks_order.h"

namespace gq::certificate {

using noun::CueLimits;
namespace {

using E = CertificateError;
using P = ProofNode;
using field::BinomialExtension;
using field::Goldilocks;
using Bytes = std::vector<std::uint8_t>;

using gq::test::p;

// Built on the first call and shared afterwards, so the tiny proof is made once. The reference
// stays valid for the whole run; callers copy the encoded bytes before damaging them.
const proof_codec::CompactCertificate& certificate() {
  static const auto c = proof_codec::test::certificate_of(proof_codec::test::tiny_proof().proof);
  return c;
}

TEST(CertificateProof, CompactCertificatesRoundTripThroughBytesNodes) {
  const auto node = compact_certificate_to_proof_node(certificate());
  ASSERT_TRUE(node.has_value());
  const auto back = compact_certificate_from_proof_node(*node, CueLimits{});
  ASSERT_TRUE(back.has_value()) << debug_string(back.error());
  // Compares whole certificates, so a field lost on the way through the bytes would show.
  EXPECT_EQ(*back, certificate());
}

TEST(CertificateProof, EncodingsOtherThanTheWritersAreRefused) {
  const Bytes bytes = proof_codec::encode_compact_certificate(certificate());
  // All three damaged encodings are expected to give this one message, even the two that are
  // longer than the original, so the text does not tell which kind of damage was met.
  const E unexpected_end{E::Deserialize{"Hit the end of buffer, expected more data"}};
  // The first limb 0x1007 is written 87 20; with a redundant continuation byte it reads the same.
  ASSERT_EQ(bytes[0], 0x87);
  // Seven bits go in each byte, low bits first, with 0x80 marking that more follow: 0x1007 has the
  // low bits 0x07, written 0x87, and the rest is 0x1007 >> 7 = 0x20.
  ASSERT_EQ(bytes[1], 0x20);
  // 0x20 gains the continuation bit and becomes 0xa0, and the extra 0x00 adds nothing, so the
  // value is still 0x1007 in three bytes instead of two.
  Bytes padded = {0x87, 0xa0, 0x00};
  // Skips the two bytes that the padded form replaces.
  padded.insert(padded.end(), bytes.begin() + 2, bytes.end());
  Bytes appended = bytes;
  appended.push_back(0);
  // A padded limb, a byte too many and a byte too few.
  for (const Bytes& b : {padded, appended, Bytes(bytes.begin(), bytes.end() - 1)}) {
    const auto r = compact_certificate_from_proof_node(P::Bytes{b}, CueLimits{});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), unexpected_end) << debug_string(r.error());
  }
}

// Wraps a Unit in `depth` Some nodes, which gives depth + 1 nodes in all. The limit lies between
// 256 wrappers, which pass, and 257.
P nested_some(std::size_t depth) {
  P node = P::Unit{};
  for (std::size_t i = 0; i < depth; ++i) node = P::Some(std::move(node));
  return node;
}

TEST(CertificateProof, TheWalkBoundsEveryNode) {
  // Tight limits, chosen so that each can be crossed without crossing the one checked before it.
  CueLimits small;
  // A list of two Bytes nodes makes three nodes with the list itself, over this count but within
  // the list length of 2.
  small.max_noun_count = 2;
  // Maps are held to this bound as well. The three-entry list and map would also break the node
  // count, yet the length error is expected, so the length is checked before the children are
  // counted.
  small.max_list_length = 2;
  small.max_vector_length = 4;
  // Four u64s take 4 * 8 = 32 bytes and two ext2s take 2 * 2 * 8 = 32, both over 24 although their
  // element counts are within 4.
  small.max_atom_bytes = 24;
  const P bytes_ok = P::Bytes{Bytes(3, 1)};
  // Most of these roots are not bytes at all, yet they report a limit or a field error: the walk
  // covers the whole tree before the kind of the root is judged. 150,000 bytes pass the walk and
  // meet the certificate's own cap, while 1,000,001 already fail the default vector limit. A
  // coordinate equal to p is refused, since canonical values end at p - 1.
  struct Case {
    const char* name;
    P node;
    CueLimits limits;
    E error;
  } const cases[] = {
      {"a unit root", P::Unit{}, {}, E{E::Shape{"compact recursive certificate must be bytes"}}},
      {"a list of bytes", P::List{{bytes_ok}}, {}, E{E::Shape{"compact recursive certificate must be bytes"}}},
      {"150,000 bytes", P::Bytes{Bytes(150'000, 0)}, {}, E{E::LimitExceeded{"compact recursive certificate bytes"}}},
      {"1,000,001 bytes", P::Bytes{Bytes(1'000'001, 0)}, {}, E{E::LimitExceeded{"bytes length"}}},
      {"depth 257", nested_some(257), {}, E{E::LimitExceeded{"proof-node depth"}}},
      {"three nodes under a count of 2", P::List{{bytes_ok, bytes_ok}}, small,
       E{E::LimitExceeded{"proof-node count"}}},
      {"a list of three under 2", P::List{{P::Unit{}, P::Unit{}, P::Unit{}}}, small,
       E{E::LimitExceeded{"proof-node list length"}}},
      {"a map of three under 2", P::Map{{{P::Unit{}, P::Unit{}}, {P::Unit{}, P::Unit{}}, {P::Unit{}, P::Unit{}}}},
       small, E{E::LimitExceeded{"proof-node map length"}}},
      {"five bytes under 4", P::Bytes{Bytes(5, 0)}, small, E{E::LimitExceeded{"bytes length"}}},
      {"four u64s over 24 atom bytes", P::U64s{{1, 2, 3, 4}}, small, E{E::LimitExceeded{"atom bytes"}}},
      {"five i64s", P::I64s{{1, 2, 3, 4, 5}}, small, E{E::LimitExceeded{"i64s length"}}},
      {"five u64s", P::U64s{{1, 2, 3, 4, 5}}, small, E{E::LimitExceeded{"u64s length"}}},
      {"two ext2s over 24 atom bytes", P::Ext2s{{BinomialExtension{}, BinomialExtension{}}}, small,
       E{E::LimitExceeded{"atom bytes"}}},
      {"ext2 c0 = p", P::Ext2{{Goldilocks(p), Goldilocks(0)}}, {}, E{E::NonCanonicalField{"ext2.c0"}}},
      {"ext2 c1 = p + 1", P::Ext2{{Goldilocks(0), Goldilocks(p + 1)}}, {}, E{E::NonCanonicalField{"ext2.c1"}}},
      {"ext2s c1 = p in a list",
       P::List{{P::Ext2s{{BinomialExtension{Goldilocks(1), Goldilocks(2)}, BinomialExtension{Goldilocks(1), Goldilocks(p)}}}}},
       {}, E{E::NonCanonicalField{"ext2s.c1"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto r = compact_certificate_from_proof_node(k.node, k.limits);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), k.error) << debug_string(r.error());
  }
  // 256 nested nodes are within the depth limit: the walk passes them and the root's kind fails.
  EXPECT_EQ(compact_certificate_from_proof_node(nested_some(256), {}).error(),
            E{E::Shape{"compact recursive certificate must be bytes"}});
}

TEST(CertificateProof, DigestBytesAreFiveCanonicalLimbs) {
  // The limbs cover a small value, one above p that still fits in 64 bits, the largest canonical
  // value, zero, and one whose eight bytes all differ.
  const std::array<Goldilocks, 5> digest = {Goldilocks(1), Goldilocks(p + 5), Goldilocks(p - 1), Goldilocks(0),
                                            Goldilocks(0x0102030405060708)};
  const auto bytes = recursion_driver::verifier_key_digest_bytes(digest);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[8], 5);  // reduced before it is written
  // Limb 4 starts at byte 4 * 8 = 32 and is written low byte first, so 0x08 leads and 0x01 closes
  // the 40 bytes.
  EXPECT_EQ(bytes[32], 0x08);
  EXPECT_EQ(bytes[39], 0x01);
  // The second limb comes back as 5, not p + 5, because the writer reduced it.
  EXPECT_EQ(parse_verifier_key_digest(bytes).value(), (DigestLimbs{1, 5, p - 1, 0, 0x0102030405060708}));

  EXPECT_EQ(parse_verifier_key_digest(std::span(bytes).first(39)).error(),
            E{E::CompactVerifierKeyDigestEncoding{"compact batch verifier-key digest has 39 bytes, expected 40"}});
  auto wrong = bytes;
  // Limb 2 occupies bytes 16 to 23 and is overwritten with p itself, the smallest value that is
  // not canonical.
  for (std::size_t b = 0; b < 8; ++b) wrong[16 + b] = static_cast<std::uint8_t>(p >> (8 * b));
  for (std::size_t b = 0; b < 8; ++b) wrong[24 + b] = 0xff;  // a later limb above p is not reached
  EXPECT_EQ(parse_verifier_key_digest(wrong).error(),
            E{E::CompactVerifierKeyDigestEncoding{
                "compact batch verifier-key digest limb 2 is not canonical Goldilocks: 18446744069414584321"}});
}

}  // namespace
}  // namespace gq::certificate
