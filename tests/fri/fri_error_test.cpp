/*
 * Pins the exact text of the FRI errors, their conversion to the platform error and their
 * equality. Each error is a variant wrapped in FriError, and the text follows the variant's shape:
 * a bare name, a name with fields in braces, or a name with a nested error in parentheses. The
 * same value can be rendered on one line or spread over several, through debug_string or through
 * fmt, and both routes are held to the same strings.
 */
#include "fri/fri_error.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/error.h"

namespace gq::fri {
namespace {

using E = FriError;

TEST(FriError, SingleLineRendering) {
  struct Case {
    FriError error;
    const char* text;
  };
  // The fields are given distinct numbers in many rows, so swapping two of them in the output
  // would show. Lists keep their brackets when empty, and the two variants that wrap an MmcsError
  // print it with its own name and fields inside the parentheses.
  const Case cases[] = {
      {E::ZeroQueries{}, "ZeroQueries"},
      {E::FinalPolyMismatch{}, "FinalPolyMismatch"},
      {E::InvalidPowWitness{}, "InvalidPowWitness"},
      {E::GlobalMaxHeightTooLarge{33, 32}, "GlobalMaxHeightTooLarge { log_global_max_height: 33, two_adicity: 32 }"},
      {E::InvalidLogArity{2, 0, 3}, "InvalidLogArity { round: 2, log_arity: 0, max: 3 }"},
      {E::QueryLogAritiesMismatch{1, {1, 1}, {1, 2}},
       "QueryLogAritiesMismatch { query: 1, expected: [1, 1], got: [1, 2] }"},
      {E::QueryLogAritiesMismatch{3, {}, {2}}, "QueryLogAritiesMismatch { query: 3, expected: [], got: [2] }"},
      {E::QueryCommitPhaseOpeningsCountMismatch{1, 4, 5},
       "QueryCommitPhaseOpeningsCountMismatch { query: 1, expected: 4, got: 5 }"},
      {E::CommitPowWitnessCountMismatch{4, 3}, "CommitPowWitnessCountMismatch { expected: 4, got: 3 }"},
      {E::FinalPolyLengthMismatch{4, 5}, "FinalPolyLengthMismatch { expected: 4, got: 5 }"},
      {E::QueryProofCountMismatch{20, 19}, "QueryProofCountMismatch { expected: 20, got: 19 }"},
      {E::MissingInitialReducedOpening{17}, "MissingInitialReducedOpening { expected: 17 }"},
      {E::InitialReducedOpeningHeightMismatch{17, 16},
       "InitialReducedOpeningHeightMismatch { expected: 17, got: 16 }"},
      {E::GlobalMaxHeightMismatch{17, 18}, "GlobalMaxHeightMismatch { expected: 17, got: 18 }"},
      {E::SiblingValuesLengthMismatch{0, 7, 6}, "SiblingValuesLengthMismatch { round: 0, expected: 7, got: 6 }"},
      {E::FinalFoldHeightMismatch{5, 6}, "FinalFoldHeightMismatch { expected: 5, got: 6 }"},
      {E::UnconsumedReducedOpenings{3, 2}, "UnconsumedReducedOpenings { next_log_height: 3, remaining: 2 }"},
      {E::InputProofBatchCountMismatch{3, 2}, "InputProofBatchCountMismatch { expected: 3, got: 2 }"},
      {E::BatchOpenedValuesCountMismatch{1, 2, 3}, "BatchOpenedValuesCountMismatch { batch: 1, expected: 2, got: 3 }"},
      {E::MatrixWithoutOpeningPoints{0, 4}, "MatrixWithoutOpeningPoints { batch: 0, matrix: 4 }"},
      {E::PointEvaluationCountMismatch{1, 2, 0, 8, 7},
       "PointEvaluationCountMismatch { batch: 1, matrix: 2, point: 0, expected: 8, got: 7 }"},
      {E::OpeningPointMatchesQueryPoint{0, 1, 1}, "OpeningPointMatchesQueryPoint { batch: 0, matrix: 1, point: 1 }"},
      {E::InputError{hash::MmcsError::CapMismatch{}}, "InputError(CapMismatch)"},
      {E::CommitPhaseMmcsError{hash::MmcsError::WrongHeight{3, 2}},
       "CommitPhaseMmcsError(WrongHeight { expected_proof_len: 3, num_siblings: 2 })"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_string(c.error), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
    // The name has to be the leading part of the text, up to any brace or parenthesis: InputError
    // for "InputError(CapMismatch)". substr stops at the end of the text, so a name that is too
    // long fails the comparison instead of reading past it.
    EXPECT_EQ(c.error.name(), std::string_view(c.text).substr(0, c.error.name().size()));
  }
}

TEST(FriError, MultiLineRendering) {
  // The # flag selects the multi-line form, but a variant without fields has nothing to spread and
  // stays a bare name.
  EXPECT_EQ(fmt::format("{:#}", FriError(E::ZeroQueries{})), "ZeroQueries");
  EXPECT_EQ(fmt::format("{:#}", FriError(E::InvalidLogArity{2, 0, 3})),
            "InvalidLogArity {\n    round: 2,\n    log_arity: 0,\n    max: 3,\n}");
  // The second argument true asks for the multi-line form. Each nesting level indents by four more
  // spaces and each item ends in a comma, the last one included, while an empty list stays as []
  // on its line.
  EXPECT_EQ(debug_string(E::QueryLogAritiesMismatch{1, {1, 1}, {}}, true),
            "QueryLogAritiesMismatch {\n    query: 1,\n    expected: [\n        1,\n        1,\n    ],\n    got: [],\n}");
  EXPECT_EQ(debug_string(E::InputError{hash::MmcsError::CapMismatch{}}, true), "InputError(\n    CapMismatch,\n)");
  // The nested error is indented as a whole, so its fields sit at eight spaces and its closing
  // brace at four.
  EXPECT_EQ(debug_string(E::CommitPhaseMmcsError{hash::MmcsError::WrongHeight{3, 2}}, true),
            "CommitPhaseMmcsError(\n    WrongHeight {\n        expected_proof_len: 3,\n        num_siblings: 2,\n    },\n)");
}

TEST(FriError, ConvertsToThePlatformError) {
  // The context goes in front of the error's own single-line text, joined by a colon and a space.
  const platform::Error e = platform::Error::from(FriError(E::FinalPolyMismatch{})).context("opening check failed");
  EXPECT_EQ(e.line(), "opening check failed: FinalPolyMismatch");
}

TEST(FriError, ComparesByVariantAndFields) {
  EXPECT_EQ(FriError(E::InvalidLogArity{1, 4, 3}), FriError(E::InvalidLogArity{1, 4, 3}));
  // Only the round differs here, which is enough to make the errors unequal.
  EXPECT_NE(FriError(E::InvalidLogArity{1, 4, 3}), FriError(E::InvalidLogArity{2, 4, 3}));
  // Both wrap the same CapMismatch, so only the outer variant tells them apart: a failed input
  // opening must not equal a failed commit phase opening.
  EXPECT_NE(FriError(E::InputError{hash::MmcsError::CapMismatch{}}),
            FriError(E::CommitPhaseMmcsError{hash::MmcsError::CapMismatch{}}));
  EXPECT_TRUE(FriError(E::ZeroQueries{}).is<E::ZeroQueries>());
}

}  // namespace
}  // namespace gq::fri
