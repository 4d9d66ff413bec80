/*
 * Renders the verifier's nested error values as single lines of text. Each fmt function visits its
 * error's variant and appends to a string the caller owns, so an outer error writes its name and
 * an opening parenthesis, lets the inner error append itself, and closes the parenthesis. The
 * error_message overloads start from an empty string and call the matching fmt function. No state
 * is kept between calls.
 */
#include "stark/verification_error.h"

#include <fmt/format.h>

#include "platform/overloaded.h"

namespace gq::stark {
namespace {

// An index of 3 gives "Some(3)" and an empty optional gives "None", so an absent index stays
// distinct from index 0.
std::string optional_text(const std::optional<std::size_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

}  // namespace

// Has one lambda per alternative and no catch-all, so adding an alternative to the variant without
// a rendering here fails to compile. Existing content of the string is kept, which the wrapping
// errors rely on.
void fmt_proof_shape_error(std::string& out, const ProofShapeError& e) {
  using E = ProofShapeError;
  // The iterator appends through push_back on the same string, so it stays valid when the string
  // reallocates and can be mixed with the direct += in the lambdas.
  auto it = std::back_inserter(out);
  std::visit(
      platform::Overloaded{
          [&](const E::InstanceCountMismatch&) { out += "InstanceCountMismatch"; },
          [&](const E::TraceLocalWidthMismatch& v) {
            // Doubled braces are fmt's escape for one literal brace. Air 2 with 10 columns
            // expected and 9 opened gives "TraceLocalWidthMismatch { air: 2, expected: 10, got: 9
            // }".
            fmt::format_to(it, "TraceLocalWidthMismatch {{ air: {}, expected: {}, got: {} }}", v.air,
                           v.expected, v.got);
          },
          [&](const E::TraceNextMismatch& v) {
            fmt::format_to(it, "TraceNextMismatch {{ air: {} }}", v.air);
          },
          [&](const E::UnexpectedTraceNext& v) {
            fmt::format_to(it, "UnexpectedTraceNext {{ air: {} }}", v.air);
          },
          [&](const E::QuotientChunksCountMismatch& v) {
            fmt::format_to(it, "QuotientChunksCountMismatch {{ air: {}, expected: {}, got: {} }}", v.air,
                           v.expected, v.got);
          },
          [&](const E::QuotientChunkDimensionMismatch& v) {
            fmt::format_to(it, "QuotientChunkDimensionMismatch {{ air: {} }}", v.air);
          },
          [&](const E::QuotientDomainsCountMismatch& v) {
            fmt::format_to(it, "QuotientDomainsCountMismatch {{ air: {} }}", v.air);
          },
          [&](const E::PreprocessedTraceWidthMismatch& v) {
            // The two adjacent literals join into one format string, so the space before the
            // closing quote of the first is part of the output. The four arguments must keep the
            // order of the placeholders.
            fmt::format_to(
                it,
                "PreprocessedTraceWidthMismatch {{ expected_local: {}, expected_next: {}, got_local: {}, "
                "got_next: {} }}",
                v.expected_local, v.expected_next, v.got_local, v.got_next);
          },
          [&](const E::PreprocessedVerifierKeyInconsistency&) {
            out += "PreprocessedVerifierKeyInconsistency";
          },
          [&](const E::PreprocessedDegreeMismatch& v) {
            // Both figures are base-2 logarithms of heights, the first from the verifier key and
            // the second from the proof.
            fmt::format_to(it, "PreprocessedDegreeMismatch {{ vk_degree_bits: {}, proof_degree_bits: {} }}",
                           v.vk_degree_bits, v.proof_degree_bits);
          },
          [&](const E::PreprocessedWidthMismatch& v) {
            fmt::format_to(it, "PreprocessedWidthMismatch {{ air: {} }}", v.air);
          },
          [&](const E::UnexpectedPreprocessedValues& v) {
            fmt::format_to(it, "UnexpectedPreprocessedValues {{ air: {} }}", v.air);
          },
          [&](const E::DegreeBitsTooSmall& v) {
            // The index is optional here and goes through optional_text, giving for example "air:
            // Some(1)", where the variants with a plain index print "air: 1".
            fmt::format_to(it, "DegreeBitsTooSmall {{ air: {}, minimum: {}, got: {} }}", optional_text(v.air),
                           v.minimum, v.got);
          },
          [&](const E::DegreeBitsTooLarge& v) {
            fmt::format_to(it, "DegreeBitsTooLarge {{ air: {}, maximum: {}, got: {} }}", optional_text(v.air),
                           v.maximum, v.got);
          },
          [&](const E::QuotientDomainTooLarge& v) {
            // The figures are logarithms, not numbers of points: a maximum of 32 and a got of 33
            // mean 2^33 points were asked for where 2^32 is the limit.
            fmt::format_to(it, "QuotientDomainTooLarge {{ air: {}, maximum: {}, got: {} }}",
                           optional_text(v.air), v.maximum, v.got);
          },
          [&](const E::MissingPreprocessedValues& v) {
            fmt::format_to(it, "MissingPreprocessedValues {{ air: {} }}", v.air);
          },
          [&](const E::PreprocessedMetadataMismatch& v) {
            fmt::format_to(it, "PreprocessedMetadataMismatch {{ air: {} }}", v.air);
          },
          [&](const E::PublicValuesLengthMismatch& v) {
            fmt::format_to(it, "PublicValuesLengthMismatch {{ expected: {}, got: {} }}", v.expected, v.got);
          },
          [&](const E::OpenedValuesDimensionMismatch&) { out += "OpenedValuesDimensionMismatch"; },
      },
      e.value);
}

// Unlike the degree errors, these figures are plain lengths: got is the number of entries in the
// column, and the verifier passes the trace height as the maximum.
void fmt_periodic_column_length_error(std::string& out, const PeriodicColumnLengthError& e) {
  using E = PeriodicColumnLengthError;
  auto it = std::back_inserter(out);
  std::visit(platform::Overloaded{
                 [&](const E::LengthNotPowerOfTwo& v) {
                   fmt::format_to(it, "LengthNotPowerOfTwo {{ got: {} }}", v.got);
                 },
                 [&](const E::LengthTooLarge& v) {
                   fmt::format_to(it, "LengthTooLarge {{ maximum: {}, got: {} }}", v.maximum, v.got);
                 },
             },
             e.value);
}

// Wraps the inner error's line in the variant's name, so a shape error of instance 1 reads
// "InvalidProofShape(TraceNextMismatch { air: 1 })".
void fmt_verification_error(std::string& out, const VerificationError& e) {
  using E = VerificationError;
  std::visit(platform::Overloaded{
                 [&](const E::InvalidProofShape& v) {
                   out += "InvalidProofShape(";
                   // The inner rendering appends straight to the same string, so the closing
                   // parenthesis must be added after it returns.
                   fmt_proof_shape_error(out, v.error);
                   out += ')';
                 },
                 [&](const E::PeriodicColumn& v) {
                   out += "PeriodicColumn(";
                   fmt_periodic_column_length_error(out, v.error);
                   out += ')';
                 },
                 [&](const E::InvalidOpeningArgument& v) {
                   out += "InvalidOpeningArgument(";
                   // The opening error comes from the FRI code and is rendered by its own
                   // error_message, not by one of the overloads defined below.
                   out += error_message(v.error);
                   out += ')';
                 },
                 [&](const E::OodEvaluationMismatch& v) {
                   // This is a plain append and not a format string, so the braces stand single;
                   // doubling them would print both.
                   out += "OodEvaluationMismatch { index: ";
                   // Prints None when the error comes straight from
                   // check_instance_constraints_at_zeta, and Some(i) once verify_batch has filled
                   // in the instance.
                   out += optional_text(v.index);
                   out += " }";
                 },
                 [&](const E::RandomizationError&) { out += "RandomizationError"; },
                 [&](const E::NextPointUnavailable&) { out += "NextPointUnavailable"; },
                 [&](const E::OodPointInDomain&) { out += "OodPointInDomain"; },
             },
             e.value);
}

// The outermost layer, which adds one more level of nesting: a wrong instance count reads
// "Verification(InvalidProofShape(InstanceCountMismatch))".
void fmt_batch_verify_error(std::string& out, const BatchVerifyError& e) {
  using E = BatchVerifyError;
  std::visit(platform::Overloaded{
                 [&](const E::Verification& v) {
                   out += "Verification(";
                   fmt_verification_error(out, v.error);
                   out += ')';
                 },
                 [&](const E::Lookup& v) {
                   out += "Lookup(";
                   // Lookup errors are rendered by their own error_message, as the FRI errors are.
                   out += error_message(v.error);
                   out += ')';
                 },
             },
             e.value);
}

// Starting from an empty string makes the result exactly the error's line, with nothing before or
// after it.
std::string error_message(const ProofShapeError& e) {
  std::string out;
  fmt_proof_shape_error(out, e);
  return out;
}

std::string error_message(const PeriodicColumnLengthError& e) {
  std::string out;
  fmt_periodic_column_length_error(out, e);
  return out;
}

std::string error_message(const VerificationError& e) {
  std::string out;
  fmt_verification_error(out, e);
  return out;
}

// The overload for what verify_batch returns; the whole chain of nested errors ends up in this one
// string.
std::string error_message(const BatchVerifyError& e) {
  std::string out;
  fmt_batch_verify_error(out, e);
  return out;
}

}  // namespace gq::stark
