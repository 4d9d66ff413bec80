/*
 * Pins the exact text that batch verification errors are rendered to. A single table pairs error
 * values with their expected strings, and one loop sends each through two routes: error_message on
 * the error itself, and the message of the platform error built from it. Proof shape, verification
 * and lookup errors all go through the same type, so the outer words of a text show which family
 * the error came from. The cases share no state and their order does not matter.
 */
#include "stark/verification_error.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace gq::stark {
namespace {

using PSE = ProofShapeError;
using VE = VerificationError;
using PCE = PeriodicColumnLengthError;

// The table is written by hand, so a new error kind is covered only once a row is added for it.
// Error fields are filled by position, which makes the texts pin field order too: {0, 2478, 2477}
// has to come out as air 0, expected 2478, got 2477, and swapping two of them would change the
// string. An optional index prints as Some(2) or None, while a plain one prints as the bare
// number, as in air: 3.
TEST(VerificationErrorTest, RendersEveryKindOnOneLine) {
  // Equals 2^64 - 2^32 + 1, which fits the unsigned 64-bit literal and is then widened to 128
  // bits. It lies above the signed 64-bit maximum, so rendering it through a signed 64-bit type
  // would give a negative number instead of these 20 digits.
  const unsigned __int128 goldilocks_order = 18446744069414584321ULL;
  const struct {
    const char* name;
    // Rows are copy-initialized, so each error family must convert to this type implicitly. A
    // shape error ends up two levels deep, as Verification(InvalidProofShape(...)), and a lookup
    // error one level deep, as Lookup(...).
    BatchVerifyError error;
    // Long texts are split into adjacent literals that the compiler joins, so a blank before the
    // split belongs to the expected string.
    const char* text;
  } cases[] = {
      {"width", PSE{PSE::TraceLocalWidthMismatch{0, 2478, 2477}},
       "Verification(InvalidProofShape(TraceLocalWidthMismatch { air: 0, expected: 2478, got: 2477 }))"},
      {"count", PSE{PSE::InstanceCountMismatch{}}, "Verification(InvalidProofShape(InstanceCountMismatch))"},
      {"degree bits", PSE{PSE::DegreeBitsTooLarge{2, 32, 40}},
       "Verification(InvalidProofShape(DegreeBitsTooLarge { air: Some(2), maximum: 32, got: 40 }))"},
      {"degree bits without air", PSE{PSE::DegreeBitsTooSmall{std::nullopt, 1, 0}},
       "Verification(InvalidProofShape(DegreeBitsTooSmall { air: None, minimum: 1, got: 0 }))"},
      {"public values", PSE{PSE::PublicValuesLengthMismatch{60, 59}},
       "Verification(InvalidProofShape(PublicValuesLengthMismatch { expected: 60, got: 59 }))"},
      {"quotient domain", PSE{PSE::QuotientDomainTooLarge{1, 32, 33}},
       "Verification(InvalidProofShape(QuotientDomainTooLarge { air: Some(1), maximum: 32, got: 33 }))"},
      {"preprocessed widths", PSE{PSE::PreprocessedTraceWidthMismatch{1, 2, 3, 4}},
       "Verification(InvalidProofShape(PreprocessedTraceWidthMismatch { expected_local: 1, expected_next: 2, "
       "got_local: 3, got_next: 4 }))"},
      {"next row", PSE{PSE::TraceNextMismatch{3}},
       "Verification(InvalidProofShape(TraceNextMismatch { air: 3 }))"},
      {"unexpected next row", PSE{PSE::UnexpectedTraceNext{1}},
       "Verification(InvalidProofShape(UnexpectedTraceNext { air: 1 }))"},
      {"chunk count", PSE{PSE::QuotientChunksCountMismatch{2, 4, 3}},
       "Verification(InvalidProofShape(QuotientChunksCountMismatch { air: 2, expected: 4, got: 3 }))"},
      {"chunk dimension", PSE{PSE::QuotientChunkDimensionMismatch{0}},
       "Verification(InvalidProofShape(QuotientChunkDimensionMismatch { air: 0 }))"},
      {"chunk domains", PSE{PSE::QuotientDomainsCountMismatch{5}},
       "Verification(InvalidProofShape(QuotientDomainsCountMismatch { air: 5 }))"},
      {"verifier key", PSE{PSE::PreprocessedVerifierKeyInconsistency{}},
       "Verification(InvalidProofShape(PreprocessedVerifierKeyInconsistency))"},
      {"preprocessed degree", PSE{PSE::PreprocessedDegreeMismatch{3, 4}},
       "Verification(InvalidProofShape(PreprocessedDegreeMismatch { vk_degree_bits: 3, proof_degree_bits: 4 "
       "}))"},
      {"preprocessed width", PSE{PSE::PreprocessedWidthMismatch{1}},
       "Verification(InvalidProofShape(PreprocessedWidthMismatch { air: 1 }))"},
      {"unexpected preprocessed", PSE{PSE::UnexpectedPreprocessedValues{2}},
       "Verification(InvalidProofShape(UnexpectedPreprocessedValues { air: 2 }))"},
      {"missing preprocessed", PSE{PSE::MissingPreprocessedValues{0}},
       "Verification(InvalidProofShape(MissingPreprocessedValues { air: 0 }))"},
      {"preprocessed metadata", PSE{PSE::PreprocessedMetadataMismatch{4}},
       "Verification(InvalidProofShape(PreprocessedMetadataMismatch { air: 4 }))"},
      {"opened values", PSE{PSE::OpenedValuesDimensionMismatch{}},
       "Verification(InvalidProofShape(OpenedValuesDimensionMismatch))"},
      {"quotient domain without air", PSE{PSE::QuotientDomainTooLarge{std::nullopt, 63, 64}},
       "Verification(InvalidProofShape(QuotientDomainTooLarge { air: None, maximum: 63, got: 64 }))"},
      {"next point", VE{VE::NextPointUnavailable{}}, "Verification(NextPointUnavailable)"},
      {"terminal sum", air::LookupError::terminal_sum_non_zero(), "Lookup(TerminalSumNonZero)"},
      {"commitment", air::LookupError::commitment_mismatch(), "Lookup(CommitmentMismatch)"},
      {"permutation length", air::LookupError::permutation_length_mismatch(2),
       "Lookup(PermutationLengthMismatch { air: 2 })"},
      {"permutation width", air::LookupError::permutation_width_mismatch(1, 8),
       "Lookup(PermutationWidthMismatch { air: 1, expected: 8 })"},
      {"ood without index", VE{VE::OodEvaluationMismatch{std::nullopt}},
       "Verification(OodEvaluationMismatch { index: None })"},
      {"ood", VE{VE::OodEvaluationMismatch{0}}, "Verification(OodEvaluationMismatch { index: Some(0) })"},
      {"randomization", VE{VE::RandomizationError{}}, "Verification(RandomizationError)"},
      {"point in domain", VE{VE::OodPointInDomain{}}, "Verification(OodPointInDomain)"},
      {"periodic", VE{VE::PeriodicColumn{PCE{PCE::LengthNotPowerOfTwo{6}}}},
       "Verification(PeriodicColumn(LengthNotPowerOfTwo { got: 6 }))"},
      {"periodic too large", VE{VE::PeriodicColumn{PCE{PCE::LengthTooLarge{8, 16}}}},
       "Verification(PeriodicColumn(LengthTooLarge { maximum: 8, got: 16 }))"},
      {"opening", VE{VE::InvalidOpeningArgument{fri::FriError(fri::FriError::InvalidPowWitness{})}},
       "Verification(InvalidOpeningArgument(InvalidPowWitness))"},
      {"terminal", air::LookupError::terminal_presence_mismatch(1, true, false),
       "Lookup(TerminalPresenceMismatch { air: 1, expected_present: true, got_present: false })"},
      {"height bound", air::LookupError::multiplicity_height_bound_exceeded(goldilocks_order, 64),
       "Lookup(MultiplicityHeightBoundExceeded { weighted_height_sum: 18446744069414584321, field_bits: 64 "
       "})"},
  };
  for (const auto& c : cases) {
    // All rows fail at the same source lines, so the name is what tells them apart in the output;
    // it is dropped at the end of each iteration.
    SCOPED_TRACE(c.name);
    // A mismatch here is recorded without ending the test, so one run reports every row that
    // differs.
    EXPECT_EQ(error_message(c.error), c.text);
    // Converting to the platform error must keep the text unchanged, with no prefix added and no
    // detail lost.
    EXPECT_EQ(platform::Error::from(c.error).message(), c.text);
  }
}

}  // namespace
}  // namespace gq::stark
