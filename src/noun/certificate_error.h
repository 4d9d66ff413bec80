#pragma once
// CertificateError: the error of the certificate and artifact code, which decoding jammed
// artifacts under limits reports. Each variant has a fixed display text (error_message) and a
// debug form (debug_string) in the style "Variant", "Variant(payload)" or
// "Variant { field: value, ... }".
//
// The variants present are those that decoding raises; the certificate checks add theirs to the
// same type, in the error's declared order.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "noun/cue_error.h"

namespace gq::noun {

struct CertificateError {
  // A noun exceeds a limit; `label` names it ("jam noun depth", "jam atom bytes", ...).
  struct LimitExceeded {
    std::string_view label;
    friend bool operator==(const LimitExceeded&, const LimitExceeded&) = default;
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

  std::variant<LimitExceeded, JammedLengthExceeded, Cue, CuePanic, NonCanonicalJam> value;

  friend bool operator==(const CertificateError&, const CertificateError&) = default;
};

std::string error_message(const CertificateError& e);
std::string debug_string(const CertificateError& e);

}  // namespace gq::noun
