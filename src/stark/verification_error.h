#pragma once
// The errors of the batch verifier. A rejected proof is always one of these values, never a stop
// of the process; the first failing check decides which.
//
// Every error renders as one line of structured text (`error_message`): a variant without payload
// as its name, a variant with one payload as Name(payload), a variant with fields as
// Name { field: value, ... }, optional values as Some(v) or None. Callers put that line into
// their own messages without decoration.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "air/lookup_error.h"
#include "fri/fri_error.h"

namespace gq::stark {

// A shape check of the proof failed. `air` is the index of the instance concerned.
struct ProofShapeError {
  struct InstanceCountMismatch {
    friend bool operator==(const InstanceCountMismatch&, const InstanceCountMismatch&) = default;
  };
  struct TraceLocalWidthMismatch {
    std::size_t air = 0, expected = 0, got = 0;
    friend bool operator==(const TraceLocalWidthMismatch&, const TraceLocalWidthMismatch&) = default;
  };
  struct TraceNextMismatch {
    std::size_t air = 0;
    friend bool operator==(const TraceNextMismatch&, const TraceNextMismatch&) = default;
  };
  struct UnexpectedTraceNext {
    std::size_t air = 0;
    friend bool operator==(const UnexpectedTraceNext&, const UnexpectedTraceNext&) = default;
  };
  struct QuotientChunksCountMismatch {
    std::size_t air = 0, expected = 0, got = 0;
    friend bool operator==(const QuotientChunksCountMismatch&, const QuotientChunksCountMismatch&) = default;
  };
  struct QuotientChunkDimensionMismatch {
    std::size_t air = 0;
    friend bool operator==(const QuotientChunkDimensionMismatch&,
                           const QuotientChunkDimensionMismatch&) = default;
  };
  struct QuotientDomainsCountMismatch {
    std::size_t air = 0;
    friend bool operator==(const QuotientDomainsCountMismatch&,
                           const QuotientDomainsCountMismatch&) = default;
  };
  struct PreprocessedTraceWidthMismatch {
    std::size_t expected_local = 0, expected_next = 0, got_local = 0, got_next = 0;
    friend bool operator==(const PreprocessedTraceWidthMismatch&,
                           const PreprocessedTraceWidthMismatch&) = default;
  };
  struct PreprocessedVerifierKeyInconsistency {
    friend bool operator==(const PreprocessedVerifierKeyInconsistency&,
                           const PreprocessedVerifierKeyInconsistency&) = default;
  };
  struct PreprocessedDegreeMismatch {
    std::size_t vk_degree_bits = 0, proof_degree_bits = 0;
    friend bool operator==(const PreprocessedDegreeMismatch&, const PreprocessedDegreeMismatch&) = default;
  };
  struct PreprocessedWidthMismatch {
    std::size_t air = 0;
    friend bool operator==(const PreprocessedWidthMismatch&, const PreprocessedWidthMismatch&) = default;
  };
  struct UnexpectedPreprocessedValues {
    std::size_t air = 0;
    friend bool operator==(const UnexpectedPreprocessedValues&,
                           const UnexpectedPreprocessedValues&) = default;
  };
  struct DegreeBitsTooSmall {
    std::optional<std::size_t> air;
    std::size_t minimum = 0, got = 0;
    friend bool operator==(const DegreeBitsTooSmall&, const DegreeBitsTooSmall&) = default;
  };
  struct DegreeBitsTooLarge {
    std::optional<std::size_t> air;
    std::size_t maximum = 0, got = 0;
    friend bool operator==(const DegreeBitsTooLarge&, const DegreeBitsTooLarge&) = default;
  };
  struct QuotientDomainTooLarge {
    std::optional<std::size_t> air;
    std::size_t maximum = 0, got = 0;
    friend bool operator==(const QuotientDomainTooLarge&, const QuotientDomainTooLarge&) = default;
  };
  struct MissingPreprocessedValues {
    std::size_t air = 0;
    friend bool operator==(const MissingPreprocessedValues&, const MissingPreprocessedValues&) = default;
  };
  struct PreprocessedMetadataMismatch {
    std::size_t air = 0;
    friend bool operator==(const PreprocessedMetadataMismatch&,
                           const PreprocessedMetadataMismatch&) = default;
  };
  struct PublicValuesLengthMismatch {
    std::size_t expected = 0, got = 0;
    friend bool operator==(const PublicValuesLengthMismatch&, const PublicValuesLengthMismatch&) = default;
  };
  struct OpenedValuesDimensionMismatch {
    friend bool operator==(const OpenedValuesDimensionMismatch&,
                           const OpenedValuesDimensionMismatch&) = default;
  };

  using Variant =
      std::variant<InstanceCountMismatch, TraceLocalWidthMismatch, TraceNextMismatch, UnexpectedTraceNext,
                   QuotientChunksCountMismatch, QuotientChunkDimensionMismatch, QuotientDomainsCountMismatch,
                   PreprocessedTraceWidthMismatch, PreprocessedVerifierKeyInconsistency,
                   PreprocessedDegreeMismatch, PreprocessedWidthMismatch, UnexpectedPreprocessedValues,
                   DegreeBitsTooSmall, DegreeBitsTooLarge, QuotientDomainTooLarge, MissingPreprocessedValues,
                   PreprocessedMetadataMismatch, PublicValuesLengthMismatch, OpenedValuesDimensionMismatch>;

  template <class T>
  requires std::constructible_from<Variant, T> ProofShapeError(T v) : value(std::move(v)) {}

  Variant value;
  friend bool operator==(const ProofShapeError&, const ProofShapeError&) = default;
};

// A periodic column of an AIR whose length is unusable for the instance's trace height.
struct PeriodicColumnLengthError {
  struct LengthNotPowerOfTwo {
    std::size_t got = 0;
    friend bool operator==(const LengthNotPowerOfTwo&, const LengthNotPowerOfTwo&) = default;
  };
  struct LengthTooLarge {
    std::size_t maximum = 0, got = 0;
    friend bool operator==(const LengthTooLarge&, const LengthTooLarge&) = default;
  };
  using Variant = std::variant<LengthNotPowerOfTwo, LengthTooLarge>;

  template <class T>
  requires std::constructible_from<Variant, T> PeriodicColumnLengthError(T v) : value(std::move(v)) {}

  Variant value;
  friend bool operator==(const PeriodicColumnLengthError&, const PeriodicColumnLengthError&) = default;
};

struct VerificationError {
  struct InvalidProofShape {
    ProofShapeError error;
    friend bool operator==(const InvalidProofShape&, const InvalidProofShape&) = default;
  };
  struct PeriodicColumn {
    PeriodicColumnLengthError error;
    friend bool operator==(const PeriodicColumn&, const PeriodicColumn&) = default;
  };
  // The opening proof was rejected by the polynomial commitment's verifier.
  struct InvalidOpeningArgument {
    fri::FriError error;
    friend bool operator==(const InvalidOpeningArgument&, const InvalidOpeningArgument&) = default;
  };
  // The folded constraints of an instance at zeta differ from its recomposed quotient.
  struct OodEvaluationMismatch {
    std::optional<std::size_t> index;
    friend bool operator==(const OodEvaluationMismatch&, const OodEvaluationMismatch&) = default;
  };
  struct RandomizationError {
    friend bool operator==(const RandomizationError&, const RandomizationError&) = default;
  };
  struct NextPointUnavailable {
    friend bool operator==(const NextPointUnavailable&, const NextPointUnavailable&) = default;
  };
  struct OodPointInDomain {
    friend bool operator==(const OodPointInDomain&, const OodPointInDomain&) = default;
  };
  using Variant =
      std::variant<InvalidProofShape, PeriodicColumn, InvalidOpeningArgument, OodEvaluationMismatch,
                   RandomizationError, NextPointUnavailable, OodPointInDomain>;

  // One of the alternatives, by exact type: a constraint on convertibility would make clang check
  // it through this very constructor.
  template <class T>
    requires(std::same_as<T, InvalidProofShape> || std::same_as<T, PeriodicColumn> ||
             std::same_as<T, InvalidOpeningArgument> || std::same_as<T, OodEvaluationMismatch> ||
             std::same_as<T, RandomizationError> || std::same_as<T, NextPointUnavailable> ||
             std::same_as<T, OodPointInDomain>)
  VerificationError(T v) : value(std::move(v)) {}
  // A shape error travels as InvalidProofShape.
  VerificationError(ProofShapeError e) : value(InvalidProofShape{std::move(e)}) {}

  Variant value;
  friend bool operator==(const VerificationError&, const VerificationError&) = default;
};

// The result error of `verify_batch`.
struct BatchVerifyError {
  struct Verification {
    VerificationError error;
    friend bool operator==(const Verification&, const Verification&) = default;
  };
  struct Lookup {
    air::LookupError error;
    friend bool operator==(const Lookup&, const Lookup&) = default;
  };
  using Variant = std::variant<Verification, Lookup>;

  BatchVerifyError(VerificationError e) : value(Verification{std::move(e)}) {}
  BatchVerifyError(ProofShapeError e) : value(Verification{VerificationError(std::move(e))}) {}
  BatchVerifyError(air::LookupError e) : value(Lookup{std::move(e)}) {}

  Variant value;
  friend bool operator==(const BatchVerifyError&, const BatchVerifyError&) = default;
};

// Each rendering appends the error's single line to `out`.
void fmt_proof_shape_error(std::string& out, const ProofShapeError& e);
void fmt_periodic_column_length_error(std::string& out, const PeriodicColumnLengthError& e);
void fmt_verification_error(std::string& out, const VerificationError& e);
void fmt_batch_verify_error(std::string& out, const BatchVerifyError& e);

std::string error_message(const ProofShapeError& e);
std::string error_message(const PeriodicColumnLengthError& e);
std::string error_message(const VerificationError& e);
std::string error_message(const BatchVerifyError& e);

}  // namespace gq::stark
