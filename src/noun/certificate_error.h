#pragma once
// CertificateError: the error of the certificate and artifact code: decoding jammed artifacts
// under limits, the proof-node and nonce readers. Each variant has a fixed display text
// (error_message) and a debug form (debug_string) in the style "Variant", "Variant(payload)" or
// "Variant { field: value, ... }".
//
// The variants present keep the error's declared order; the certificate checks still to come add
// theirs between them. Labels are static texts naming the field, limit or noun that failed.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "aipow/errors.h"
#include "noun/cue_error.h"

namespace gq::noun {

struct CertificateError {
  // A noun does not have the shape its reader expects.
  struct Shape {
    std::string_view label;
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  // A noun exceeds a limit; `label` names it ("jam noun depth", "proof-node depth", ...).
  struct LimitExceeded {
    std::string_view label;
    friend bool operator==(const LimitExceeded&, const LimitExceeded&) = default;
  };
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
  // The merge statement, its aux record or its mining configuration does not decode.
  struct GliskMergeStatement {
    aipow::AiPowError error;
    friend bool operator==(const GliskMergeStatement&, const GliskMergeStatement&) = default;
  };
  struct JammedLengthExceeded {
    std::uint64_t limit;
    std::uint64_t actual;
    friend bool operator==(const JammedLengthExceeded&, const JammedLengthExceeded&) = default;
  };
  struct Cue {
    CueError error;
    friend bool operator==(const Cue&, const Cue&) = default;
  };
  struct CuePanic {
    friend bool operator==(const CuePanic&, const CuePanic&) = default;
  };
  struct NonCanonicalJam {
    friend bool operator==(const NonCanonicalJam&, const NonCanonicalJam&) = default;
  };

  std::variant<Shape, LimitExceeded, PackedLengthMismatch, InvalidTag, IntegerOutOfRange, NonCanonicalField,
               GliskMergeStatement, JammedLengthExceeded, Cue, CuePanic, NonCanonicalJam>
      value;

  friend bool operator==(const CertificateError&, const CertificateError&) = default;
};

std::string error_message(const CertificateError& e);
std::string debug_string(const CertificateError& e);

}  // namespace gq::noun
