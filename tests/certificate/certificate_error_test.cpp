// CertificateError: every variant's display text and debug form, and the sources it reports.
#include "certificate/certificate_error.h"

#include <gtest/gtest.h>

#include <variant>

#include "noun/cue.h"
#include "platform/error.h"

namespace gq::certificate {

using noun::CueError;
namespace {

using E = CertificateError;
using bridge_error::ZkProveError;
using bridge_error::ZkProveErrorKind;

// Lets the table rows below name just the cue error.
CertificateError cue_failed(CueError e) { return {E::Cue{e}}; }

// The rows stand in the order in which the variant declares its alternatives, and the loop checks
// this by index. A new alternative needs its row at the matching place, not at the end of the
// table.
TEST(CertificateError, EveryVariantDisplaysAndDebugsItsPayload) {
  // These differ in tile (8 and 16) and in difficulty_bits (0 and 1), so swapping the expected and
  // actual sides would change the text.
  const aipow::ZkParams expected{128, 8192, 256, 128, 8, 0};
  const aipow::ZkParams actual{128, 8192, 256, 128, 16, 1};
  // Numbers are expected in decimal even where the row gives them in hex: 0x7A7978 is 122 * 65,536
  // + 121 * 256 + 120 = 8,026,488. Variants without a payload debug as their bare name, without
  // parentheses.
  struct Case {
    CertificateError error;
    std::string message;
    std::string debug;
  } const cases[] = {
      {{E::Serialize{"BufferTooSmall"}}, "recursive certificate serialization: BufferTooSmall",
       "Serialize(\"BufferTooSmall\")"},
      {{E::Deserialize{"unexpected end"}}, "recursive certificate deserialization: unexpected end",
       "Deserialize(\"unexpected end\")"},
      {{E::Shape{"zk-params"}}, "recursive certificate noun has invalid shape: zk-params", "Shape(\"zk-params\")"},
      {{E::NonCanonicalProofNode{}}, "recursive certificate proof-node is not canonical", "NonCanonicalProofNode"},
      {{E::UnsupportedVersion{2}}, "unsupported AI-PoW certificate version 2", "UnsupportedVersion(2)"},
      {{E::LimitExceeded{"proof-node depth"}}, "recursive certificate noun exceeds proof-node depth limit",
       "LimitExceeded(\"proof-node depth\")"},
      {{E::PackedLengthMismatch{"hash-a", 32, 33}}, "hash-a declares 32 bytes but atom contains 33 bytes",
       "PackedLengthMismatch { tag: \"hash-a\", declared: 32, actual: 33 }"},
      {{E::InvalidTag{0x7A7978}}, "recursive certificate noun has invalid proof-node tag 8026488",
       "InvalidTag(8026488)"},
      {{E::IntegerOutOfRange{"params.tile"}}, "integer field params.tile is out of range",
       "IntegerOutOfRange { field: \"params.tile\" }"},
      {{E::NonCanonicalField{"ext2.c0"}}, "field element ext2.c0 is not canonical",
       "NonCanonicalField { field: \"ext2.c0\" }"},
      {{E::ZkParamsMismatch{expected, actual}},
       "certificate ZK params do not match trusted AI-PoW params: expected ZkParams { m: 128, k: 8192, n: 256, "
       "noise_rank: 128, tile: 8, difficulty_bits: 0 }, got ZkParams { m: 128, k: 8192, n: 256, noise_rank: 128, "
       "tile: 16, difficulty_bits: 1 }",
       "ZkParamsMismatch { expected: ZkParams { m: 128, k: 8192, n: 256, noise_rank: 128, tile: 8, "
       "difficulty_bits: 0 }, actual: ZkParams { m: 128, k: 8192, n: 256, noise_rank: 128, tile: 16, "
       "difficulty_bits: 1 } }"},
      {{E::Statement{ZkProveError::with_text(ZkProveErrorKind::PublicInputMismatch, "ticket.aux")}},
       "certificate statement metadata is not bound to trusted block state: ZK public input mismatch: ticket.aux",
       "Statement(PublicInputMismatch(\"ticket.aux\"))"},
      {{E::GliskMergeStatement{aipow::AiPowError::of(aipow::AiPowErrorKind::QuorvantaAuxBlockCommitmentMismatch)}},
       "Glisk merge statement is invalid: Quorvanta aux block commitment does not match the candidate block",
       "GliskMergeStatement(QuorvantaAuxBlockCommitmentMismatch)"},
      {{E::GliskMergePublicInputMismatch{"ticket.work"}},
       "Glisk merge recursive certificate public input mismatch: ticket.work",
       "GliskMergePublicInputMismatch(\"ticket.work\")"},
      {{E::GliskMergeUnsupportedTileShape{}},
       "Glisk merge recursive certificate params are not supported by the current recursive parameter envelope",
       "GliskMergeUnsupportedTileShape"},
      {{E::RecursiveCertificate{"canonical L0 program: bad \"k\""}},
       "recursive certificate verification failed: canonical L0 program: bad \"k\"",
       "RecursiveCertificate(\"canonical L0 program: bad \\\"k\\\"\")"},
      {{E::CompactVerifierKeyDigestMismatch{"verifier-context"}},
       "compact recursive certificate verifier-key digest mismatch: verifier-context",
       "CompactVerifierKeyDigestMismatch(\"verifier-context\")"},
      {{E::CompactVerifierKeyDigestEncoding{"compact batch verifier-key digest has 39 bytes, expected 40"}},
       "compact recursive certificate verifier-key digest encoding: compact batch verifier-key digest has 39 bytes, "
       "expected 40",
       "CompactVerifierKeyDigestEncoding(\"compact batch verifier-key digest has 39 bytes, expected 40\")"},
      {{E::JammedLengthExceeded{4'194'304, 5'000'000}},
       "jammed AI-PoW artifact is 5000000 bytes, exceeding 4194304 byte limit",
       "JammedLengthExceeded { limit: 4194304, actual: 5000000 }"},
      {{E::Cue{CueError::BadBackref}}, "jammed AI-PoW artifact cue failed: cue: Bad backref", "Cue(BadBackref)"},
      {{E::CuePanic{}}, "jammed AI-PoW artifact cue panicked", "CuePanic"},
      {{E::NonCanonicalJam{}}, "jammed AI-PoW artifact is not canonical jam", "NonCanonicalJam"},
  };
  // Adding or removing an alternative stops the build here, so the table cannot be forgotten.
  static_assert(std::variant_size_v<decltype(E::value)> == 22);
  std::size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    // The index goes up once per row, so a row left out or moved makes the rows after it fail as
    // well, up to the point where the order agrees again.
    EXPECT_EQ(c.error.value.index(), index++) << "the table follows the declaration order";
    EXPECT_EQ(error_message(c.error), c.message);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
}

// The list starts with the error that is carried, not with the certificate error's own message,
// and goes on inwards from there.
TEST(CertificateError, SourcesAreTheCarriedErrors) {
  const auto zk = ZkProveError::with_text(ZkProveErrorKind::PublicInputMismatch, "ticket.aux");
  EXPECT_EQ(source_messages({E::Statement{zk}}), std::vector<std::string>{"ZK public input mismatch: ticket.aux"});
  const auto aux = aipow::AiPowError::of(aipow::AiPowErrorKind::QuorvantaAuxCommitmentMismatch);
  // The expected text comes from aipow::error_message, so this checks what is reported as a source
  // and not how it is worded.
  EXPECT_EQ(source_messages({E::GliskMergeStatement{aux}}),
            std::vector<std::string>{aipow::error_message(aux)});
  // A parameter failure reports its ParamsError beneath it.
  const auto params = aipow::AiPowError::from_params(aipow::ParamsError::ZeroTile);
  const auto chain = source_messages({E::GliskMergeStatement{params}});
  // Stops the test before the two entries are indexed if the chain is shorter.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], aipow::error_message(params));
  EXPECT_EQ(chain[1], aipow::error_message(aipow::ParamsError::ZeroTile));
  EXPECT_EQ(source_messages({E::Cue{CueError::TruncatedBuffer}}), std::vector<std::string>{"cue: truncated buffer"});
  // None of these carries another error. RecursiveCertificate holds a message, but that is plain
  // text and not a source.
  for (const CertificateError& e : {CertificateError{E::Shape{"x"}}, CertificateError{E::CuePanic{}},
                                    CertificateError{E::RecursiveCertificate{"m"}}})
    EXPECT_TRUE(source_messages(e).empty()) << debug_string(e);
}

// The two errors share their variant and their kind and differ only in the text, HASH_A against
// HASH_B. A comparison that stopped at the variant or the kind would call them equal and fail the
// last check.
TEST(CertificateError, StatementsCompareByTheirWholeError) {
  const auto a = ZkProveError::with_text(ZkProveErrorKind::PublicInputMismatch, "HASH_A");
  const auto b = ZkProveError::with_text(ZkProveErrorKind::PublicInputMismatch, "HASH_B");
  EXPECT_EQ(CertificateError{E::Statement{a}}, CertificateError{E::Statement{a}});
  EXPECT_NE(CertificateError{E::Statement{a}}, CertificateError{E::Statement{b}});
}

// Unlike the table in declaration order, this one also checks the conversion to the platform's
// error, and it may repeat a variant: three cue errors are rendered here, each with its own text.
TEST(CertificateError, DisplayAndDebugTexts) {
  struct Case {
    CertificateError error;
    std::string display;
    std::string debug;
  };
  // The last row builds its expected texts from the aipow functions, so it fixes only what the
  // certificate error adds around them: the prefix in the display and the variant name with
  // parentheses in the debug form.
  const Case cases[] = {
      {CertificateError{E::LimitExceeded{"jam noun depth"}}, "recursive certificate noun exceeds jam noun depth limit",
       "LimitExceeded(\"jam noun depth\")"},
      {{CertificateError::JammedLengthExceeded{4194304, 5000000}},
       "jammed AI-PoW artifact is 5000000 bytes, exceeding 4194304 byte limit",
       "JammedLengthExceeded { limit: 4194304, actual: 5000000 }"},
      {cue_failed(CueError::BadBackref), "jammed AI-PoW artifact cue failed: cue: Bad backref",
       "Cue(BadBackref)"},
      {cue_failed(CueError::BackrefTooBig), "jammed AI-PoW artifact cue failed: cue: backref too big",
       "Cue(BackrefTooBig)"},
      {cue_failed(CueError::TruncatedBuffer), "jammed AI-PoW artifact cue failed: cue: truncated buffer",
       "Cue(TruncatedBuffer)"},
      {{CertificateError::CuePanic{}}, "jammed AI-PoW artifact cue panicked", "CuePanic"},
      {{E::NonCanonicalJam{}}, "jammed AI-PoW artifact is not canonical jam", "NonCanonicalJam"},
      {{CertificateError::Shape{"ai-pow nonce"}}, "recursive certificate noun has invalid shape: ai-pow nonce",
       "Shape(\"ai-pow nonce\")"},
      {{CertificateError::PackedLengthMismatch{"hash-a", 32, 33}}, "hash-a declares 32 bytes but atom contains 33 bytes",
       "PackedLengthMismatch { tag: \"hash-a\", declared: 32, actual: 33 }"},
      {{CertificateError::InvalidTag{0x7A7978}}, "recursive certificate noun has invalid proof-node tag 8026488",
       "InvalidTag(8026488)"},
      {{CertificateError::IntegerOutOfRange{"found-idx"}}, "integer field found-idx is out of range",
       "IntegerOutOfRange { field: \"found-idx\" }"},
      {{CertificateError::NonCanonicalField{"ext2.c0"}}, "field element ext2.c0 is not canonical",
       "NonCanonicalField { field: \"ext2.c0\" }"},
      {{CertificateError::GliskMergeStatement{aipow::AiPowError::of(aipow::AiPowErrorKind::BadMergePublicStatementLen, 11)}},
       "Glisk merge statement is invalid: " +
           aipow::error_message(aipow::AiPowError::of(aipow::AiPowErrorKind::BadMergePublicStatementLen, 11)),
       "GliskMergeStatement(" +
           aipow::debug_string(aipow::AiPowError::of(aipow::AiPowErrorKind::BadMergePublicStatementLen, 11)) + ")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_message(c.error), c.display);
    EXPECT_EQ(debug_string(c.error), c.debug);
    // The platform's error must give the display text as its line, unchanged.
    EXPECT_EQ(platform::Error::from(c.error).line(), c.display);
  }
}

// What cue_with_limits refuses reaches the certificate as the variant of the same name, holding the
// same value: from every refusal the codec makes, and from bytes that make it refuse.
TEST(CertificateError, CueRefusalsPassUpUnchanged) {
  using G = noun::GuardedCueError;
  // Both sides carry the same payload, so a mapping that kept the variant but lost or swapped a
  // value would fail; {1, 2} would show a limit and an actual length that changed places.
  const std::pair<G, CertificateError> cases[] = {
      {{G::LimitExceeded{"jam noun count"}}, {E::LimitExceeded{"jam noun count"}}},
      {{G::JammedLengthExceeded{1, 2}}, {E::JammedLengthExceeded{1, 2}}},
      {{G::Cue{CueError::BadBackref}}, {E::Cue{CueError::BadBackref}}},
      {{G::CuePanic{}}, {E::CuePanic{}}},
      {{G::NonCanonicalJam{}}, {E::NonCanonicalJam{}}},
  };
  // These refusals are made by hand, so the mapping is checked without needing bytes that provoke
  // each one.
  for (const auto& [refusal, expected] : cases)
    EXPECT_EQ(cue_refused(refusal), expected) << debug_string(expected);

  // 0x02 alone is the whole jam of the atom 0: a 0 bit for an atom, then a 1 bit for a length of
  // zero. The byte after it adds nothing to the value, so the input cues but is not canonical.
  const std::vector<std::uint8_t> trailing_byte{0x02, 0x00};
  const auto cued = noun::cue_with_limits(trailing_byte, noun::CueLimits{});
  // The error is read below, which needs a refusal to be there.
  ASSERT_FALSE(cued.has_value());
  EXPECT_EQ(error_message(cue_refused(cued.error())), "jammed AI-PoW artifact is not canonical jam");
  // Empty input is refused as a truncated buffer and not read as the atom 0, since even that atom
  // takes two bits.
  const auto empty = noun::cue_with_limits({}, noun::CueLimits{});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(error_message(cue_refused(empty.error())),
            "jammed AI-PoW artifact cue failed: cue: truncated buffer");
}

}  // namespace
}  // namespace gq::certificate
