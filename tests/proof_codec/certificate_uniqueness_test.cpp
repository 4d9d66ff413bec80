// One statement, one certificate: a valid certificate changed in any of the ways that used to
// leave it valid (a field word written as w + p, a non-zero proof-of-work witness where no work
// is asked, an empty list standing for an absent one, a cap with extra entries) is refused,
// either by the reader or by the batch verifier.

#include <gtest/gtest.h>

#include <functional>

#include "final_layer_fixtures.h"
#include "proof_codec/compact_certificate.h"
#include "proof_codec/compact_encoding.h"

namespace gq::proof_codec {
namespace {

using field::Goldilocks;
using test::bytes_of;
using test::certificate_of;
using Bytes = std::vector<std::uint8_t>;

// The certificate's bytes after `edit`, decoded again, then verified: "ok", the verifier's
// error text, or "decode: " and the reader's error kind.
std::string outcome(const std::function<void(CompactCertificate&)>& edit) {
  CompactCertificate c = certificate_of(test::mixed_proof().proof);
  edit(c);
  const auto decoded = decode_compact_certificate(bytes_of(c));
  if (!decoded) return "decode: " + std::string(debug_name(decoded.error()));
  return test::verify_text(test::mixed_proof(), decoded->proof);
}

TEST(CertificateUniquenessTest, AlteredCertificatesNoLongerVerify) {
  const std::string opening = "Verification(InvalidOpeningArgument(";
  const struct {
    const char* name;
    std::function<void(CompactCertificate&)> edit;
    std::string expected;
  } cases[] = {
      {"unchanged", [](CompactCertificate&) {}, "ok"},
      {"commit witness 1 with no work asked",
       [](CompactCertificate& c) { c.proof.opening_proof.commit_pow_witnesses.front() = Goldilocks::one(); },
       opening + "InvalidPowWitness))"},
      {"query witness 1 with no work asked",
       [](CompactCertificate& c) { c.proof.opening_proof.query_pow_witness = Goldilocks::one(); },
       opening + "InvalidPowWitness))"},
      {"empty preprocessed values of an instance without any",
       [](CompactCertificate& c) { c.proof.opened_values[2].preprocessed_local.emplace(); },
       "Verification(InvalidProofShape(UnexpectedPreprocessedValues { air: 2 }))"},
      {"empty next preprocessed values of an instance without any",
       [](CompactCertificate& c) { c.proof.opened_values[3].preprocessed_next.emplace(); },
       "Verification(InvalidProofShape(UnexpectedPreprocessedValues { air: 3 }))"},
      {"main cap with an extra entry",
       [](CompactCertificate& c) {
         auto& cap = c.proof.commitments.main_commitment.cap;
         cap.push_back(cap.front());
       },
       opening + "InputError(CapMismatch)))"},
      // The transcript observes the extra digest, so the query indices move and the first input
      // opening already fails; the length check itself is shown on the commitment scheme alone.
      {"folding cap with an extra entry",
       [](CompactCertificate& c) {
         auto& cap = c.proof.opening_proof.commit_phase_commits.front().cap;
         cap.push_back(cap.back());
       },
       opening + "InputError(CapMismatch)))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.edit), c.expected);
  }
}

// The offset of a one-byte field value in the certificate's bytes: the first byte that differs
// when the value is 0 and when it is 1.
std::size_t offset_of(const std::function<Goldilocks&(CompactCertificate&)>& field) {
  CompactCertificate c = certificate_of(test::mixed_proof().proof);
  field(c) = Goldilocks::zero();
  const Bytes zero = bytes_of(c);
  field(c) = Goldilocks::one();
  const Bytes one = bytes_of(c);
  return static_cast<std::size_t>(std::mismatch(zero.begin(), zero.end(), one.begin()).first - zero.begin());
}

// A field word w + p stands for w in arithmetic but is not the canonical encoding: the reader
// refuses it, so the word written w and the word written w + p are not two valid certificates.
TEST(CertificateUniquenessTest, FieldWordsAtOrAboveTheModulusAreRefused) {
  const CompactCertificate c = certificate_of(test::mixed_proof().proof);
  const Bytes valid = bytes_of(c);
  const std::function<Goldilocks&(CompactCertificate&)> fields[] = {
      [](CompactCertificate& k) -> Goldilocks& { return k.proof.opening_proof.query_pow_witness; },
      [](CompactCertificate& k) -> Goldilocks& { return k.proof.opening_proof.commit_pow_witnesses.back(); },
  };
  for (const auto& field : fields) {
    const std::size_t at = offset_of(field);
    ASSERT_EQ(valid[at], 0x00);  // the witnesses are 0
    Bytes raised = valid;
    raised.erase(raised.begin() + static_cast<std::ptrdiff_t>(at));
    Bytes p_word;
    append_leb128(p_word, Goldilocks::order);  // 0 + p
    raised.insert(raised.begin() + static_cast<std::ptrdiff_t>(at), p_word.begin(), p_word.end());
    EXPECT_EQ(decode_compact_certificate(raised).error(), CertificateCodecError::DeserializeCustom);
  }
  // A digest limb as well.
  Bytes raised = valid;
  Bytes limb;
  append_leb128(limb, c.verifier_key_digest[0].as_canonical_u64());
  raised.erase(raised.begin(), raised.begin() + static_cast<std::ptrdiff_t>(limb.size()));
  Bytes high;
  append_leb128(high, c.verifier_key_digest[0].as_canonical_u64() + Goldilocks::order);
  raised.insert(raised.begin(), high.begin(), high.end());
  EXPECT_EQ(decode_compact_certificate(raised).error(), CertificateCodecError::DeserializeCustom);
}

}  // namespace
}  // namespace gq::proof_codec
