#pragma once
// CueError: the ways a jam bit stream fails to decode. GuardedCueError: the ways untrusted bytes
// fail `cue_with_limits`, a CueError among them.

#include <cstdint>
#include <string_view>
#include <variant>

namespace gq::noun {

enum class CueError { BadBackref, BackrefTooBig, TruncatedBuffer };

// "cue: Bad backref", "cue: backref too big", "cue: truncated buffer".
std::string_view error_message(CueError e);
// The variant name: "BadBackref", ...
std::string_view debug_name(CueError e);

// The certificate error has a variant of the same name for each of these, of this very type, so
// that a refusal passes up unchanged; the texts are the certificate error's.
struct GuardedCueError {
  // A noun exceeds a limit; `label` names it ("jam noun depth", "proof-node depth", ...).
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

  friend bool operator==(const GuardedCueError&, const GuardedCueError&) = default;
};

}  // namespace gq::noun
