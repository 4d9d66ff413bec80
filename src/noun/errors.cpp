// Message tables of the noun errors.
#include <fmt/format.h>

#include "noun/certificate_error.h"
#include "noun/cue_error.h"
#include "noun/noun_error.h"
#include "platform/overloaded.h"

namespace gq::noun {

std::string_view error_message(NounError e) {
  switch (e) {
    case NounError::NotAllocated:
      return "NotAllocated";
    case NounError::NotAtom:
      return "NotAtom";
    case NounError::NotCell:
      return "NotCell";
    case NounError::NotDirectAtom:
      return "NotDirectAtom";
    case NounError::NotIndirectAtom:
      return "NotIndirectAtom";
    case NounError::NotRepresentable:
      return "NotRepresentable";
  }
  return "NounError";
}

std::string_view error_message(CueError e) {
  switch (e) {
    case CueError::BadBackref:
      return "cue: Bad backref";
    case CueError::BackrefTooBig:
      return "cue: backref too big";
    case CueError::TruncatedBuffer:
      return "cue: truncated buffer";
  }
  return "cue: error";
}

std::string_view debug_name(CueError e) {
  switch (e) {
    case CueError::BadBackref:
      return "BadBackref";
    case CueError::BackrefTooBig:
      return "BackrefTooBig";
    case CueError::TruncatedBuffer:
      return "TruncatedBuffer";
  }
  return "CueError";
}

std::string error_message(const CertificateError& e) {
  using E = CertificateError;
  return std::visit(platform::Overloaded{
                        [](const E::Shape& v) {
                          return fmt::format("recursive certificate noun has invalid shape: {}", v.label);
                        },
                        [](const E::LimitExceeded& v) {
                          return fmt::format("recursive certificate noun exceeds {} limit", v.label);
                        },
                        [](const E::PackedLengthMismatch& v) {
                          return fmt::format("{} declares {} bytes but atom contains {} bytes", v.tag, v.declared,
                                             v.actual);
                        },
                        [](const E::InvalidTag& v) {
                          return fmt::format("recursive certificate noun has invalid proof-node tag {}", v.tag);
                        },
                        [](const E::IntegerOutOfRange& v) {
                          return fmt::format("integer field {} is out of range", v.field);
                        },
                        [](const E::NonCanonicalField& v) {
                          return fmt::format("field element {} is not canonical", v.field);
                        },
                        [](const E::GliskMergeStatement& v) {
                          return fmt::format("Glisk merge statement is invalid: {}", aipow::error_message(v.error));
                        },
                        [](const E::JammedLengthExceeded& v) {
                          return fmt::format("jammed AI-PoW artifact is {} bytes, exceeding {} byte limit",
                                             v.actual, v.limit);
                        },
                        [](const E::Cue& v) {
                          return fmt::format("jammed AI-PoW artifact cue failed: {}", error_message(v.error));
                        },
                        [](const E::CuePanic&) { return std::string("jammed AI-PoW artifact cue panicked"); },
                        [](const E::NonCanonicalJam&) {
                          return std::string("jammed AI-PoW artifact is not canonical jam");
                        },
                    },
                    e.value);
}

std::string debug_string(const CertificateError& e) {
  using E = CertificateError;
  return std::visit(
      platform::Overloaded{
          [](const E::Shape& v) { return fmt::format("Shape(\"{}\")", v.label); },
          [](const E::LimitExceeded& v) { return fmt::format("LimitExceeded(\"{}\")", v.label); },
          [](const E::PackedLengthMismatch& v) {
            return fmt::format("PackedLengthMismatch {{ tag: \"{}\", declared: {}, actual: {} }}", v.tag, v.declared,
                               v.actual);
          },
          [](const E::InvalidTag& v) { return fmt::format("InvalidTag({})", v.tag); },
          [](const E::IntegerOutOfRange& v) { return fmt::format("IntegerOutOfRange {{ field: \"{}\" }}", v.field); },
          [](const E::NonCanonicalField& v) { return fmt::format("NonCanonicalField {{ field: \"{}\" }}", v.field); },
          [](const E::GliskMergeStatement& v) {
            return fmt::format("GliskMergeStatement({})", aipow::debug_string(v.error));
          },
          [](const E::JammedLengthExceeded& v) {
            return fmt::format("JammedLengthExceeded {{ limit: {}, actual: {} }}", v.limit, v.actual);
          },
          [](const E::Cue& v) { return fmt::format("Cue({})", debug_name(v.error)); },
          [](const E::CuePanic&) { return std::string("CuePanic"); },
          [](const E::NonCanonicalJam&) { return std::string("NonCanonicalJam"); },
      },
      e.value);
}

}  // namespace gq::noun
