#pragma once
// CertificateError: the one error of the certificate and artifact code: packaging, the noun
// readers, cue under limits and every artifact verification. Each variant has a fixed display
// text (error_message) and a debug form (debug_string) in the style "Variant",
// "Variant(payload)" or "Variant { field: value, ... }"; the variants keep their declared order.
//
// Labels are static texts naming the field, limit or noun that failed. Owned messages are the
// display texts of the failures underneath (the compact codec, the compact verifier, the
// canonical program), inserted unchanged. Three variants carry an error of another layer, which
// is also their source (source_messages): Statement a ZkProveError, GliskMergeStatement an
// AiPowError, Cue a CueError.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "aipow/errors.h"
#include "aipow/matmul_params.h"
#include "bridge_error/zk_prove_error.h"
#include "noun/cue_error.h"

namespace gq::certificate {

struct CertificateError {
  // The compact certificate could not be written; the codec's own message.
  struct Serialize {
    std::string message;
    friend bool operator==(const Serialize&, const Serialize&) = default;
  };
  // The compact certificate bytes do not decode; the codec's own message.
  struct Deserialize {
    std::string message;
    friend bool operator==(const Deserialize&, const Deserialize&) = default;
  };
  // A noun does not have the shape its reader expects.
  struct Shape {
    std::string_view label;
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  struct NonCanonicalProofNode {
    friend bool operator==(const NonCanonicalProofNode&, const NonCanonicalProofNode&) = default;
  };
  struct UnsupportedVersion {
    std::uint64_t version = 0;
    friend bool operator==(const UnsupportedVersion&, const UnsupportedVersion&) = default;
  };
  // A noun exceeds a limit; `label` names it ("jam noun depth", "proof-node depth", ...).
  using LimitExceeded = noun::GuardedCueError::LimitExceeded;
  // An atom holds more significant bytes than its declared length.
  struct PackedLengthMismatch {
    std::string_view tag;
    std::uint64_t declared = 0;
    std::uint64_t actual = 0;
    friend bool operator==(const PackedLengthMismatch&, const PackedLengthMismatch&) = default;
  };
  struct InvalidTag {
    std::uint64_t tag = 0;
    friend bool operator==(const InvalidTag&, const InvalidTag&) = default;
  };
  // An integer field is a cell, wider than its type, or outside its range.
  struct IntegerOutOfRange {
    std::string_view field;
    friend bool operator==(const IntegerOutOfRange&, const IntegerOutOfRange&) = default;
  };
  // A field element at or above p.
  struct NonCanonicalField {
    std::string_view field;
    friend bool operator==(const NonCanonicalField&, const NonCanonicalField&) = default;
  };
  struct ZkParamsMismatch {
    aipow::ZkParams expected;
    aipow::ZkParams actual;
    friend bool operator==(const ZkParamsMismatch&, const ZkParamsMismatch&) = default;
  };
  // The certificate's statement is not bound to the trusted block state, as the bridge found.
  struct Statement {
    bridge_error::ZkProveError error;
    // Two bridge errors are equal when they render alike: the debug form shows every field.
    friend bool operator==(const Statement& a, const Statement& b) {
      return bridge_error::debug_string(a.error) == bridge_error::debug_string(b.error);
    }
  };
  // The merge statement, its aux record, its mining configuration or a work-definition check
  // failed.
  struct GliskMergeStatement {
    aipow::AiPowError error;
    friend bool operator==(const GliskMergeStatement&, const GliskMergeStatement&) = default;
  };
  // A value the certificate (or the packaged ticket) asserts differs from the recomputed one.
  struct GliskMergePublicInputMismatch {
    std::string_view label;
    friend bool operator==(const GliskMergePublicInputMismatch&, const GliskMergePublicInputMismatch&) = default;
  };
  struct GliskMergeUnsupportedTileShape {
    friend bool operator==(const GliskMergeUnsupportedTileShape&, const GliskMergeUnsupportedTileShape&) = default;
  };
  // The recursive proof (or the canonical program behind it) failed; the failure's display text.
  struct RecursiveCertificate {
    std::string message;
    friend bool operator==(const RecursiveCertificate&, const RecursiveCertificate&) = default;
  };
  // "verifier-context" or "certificate": whose verifier-key digest differs.
  struct CompactVerifierKeyDigestMismatch {
    std::string_view label;
    friend bool operator==(const CompactVerifierKeyDigestMismatch&,
                           const CompactVerifierKeyDigestMismatch&) = default;
  };
  // The 40 digest bytes have the wrong length or a limb at or above p.
  struct CompactVerifierKeyDigestEncoding {
    std::string message;
    friend bool operator==(const CompactVerifierKeyDigestEncoding&,
                           const CompactVerifierKeyDigestEncoding&) = default;
  };
  // The failures of cue_with_limits, passed up unchanged (see cue_refused).
  using JammedLengthExceeded = noun::GuardedCueError::JammedLengthExceeded;
  using Cue = noun::GuardedCueError::Cue;
  using CuePanic = noun::GuardedCueError::CuePanic;
  using NonCanonicalJam = noun::GuardedCueError::NonCanonicalJam;

  std::variant<Serialize, Deserialize, Shape, NonCanonicalProofNode, UnsupportedVersion, LimitExceeded,
               PackedLengthMismatch, InvalidTag, IntegerOutOfRange, NonCanonicalField, ZkParamsMismatch, Statement,
               GliskMergeStatement, GliskMergePublicInputMismatch, GliskMergeUnsupportedTileShape,
               RecursiveCertificate, CompactVerifierKeyDigestMismatch, CompactVerifierKeyDigestEncoding,
               JammedLengthExceeded, Cue, CuePanic, NonCanonicalJam>
      value;

  friend bool operator==(const CertificateError&, const CertificateError&) = default;
};

std::string error_message(const CertificateError& e);
std::string debug_string(const CertificateError& e);

// The certificate error of untrusted jammed bytes that cue_with_limits refused: the variant of the
// same name, holding the same value.
CertificateError cue_refused(const noun::GuardedCueError& e);

// A failed certificate step's result from one of the variants, and the three the statement checks
// return most. Source files bring them in with `using namespace certificate::certificate_failures;`.
namespace certificate_failures {
template <class V>
std::unexpected<CertificateError> fail(V variant) {
  return std::unexpected(CertificateError{std::move(variant)});
}
inline std::unexpected<CertificateError> statement_error(const aipow::AiPowError& e) {
  return fail(CertificateError::GliskMergeStatement{e});
}
inline std::unexpected<CertificateError> mismatch(std::string_view label) {
  return fail(CertificateError::GliskMergePublicInputMismatch{label});
}
inline std::unexpected<CertificateError> unsupported_shape() {
  return fail(CertificateError::GliskMergeUnsupportedTileShape{});
}
}  // namespace certificate_failures

// The display texts of the error's chain of sources, outermost first: the carried ZkProveError,
// AiPowError (followed by its ParamsError for a parameter failure) or CueError; empty for every
// variant without a source.
std::vector<std::string> source_messages(const CertificateError& e);

}  // namespace gq::certificate
