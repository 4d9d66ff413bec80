// Message table of the certificate error.
#include "certificate/certificate_error.h"

#include <fmt/format.h>

#include "platform/debug_quote.h"
#include "platform/overloaded.h"

namespace gq::certificate {

// Turns the held variant into its display text. The overload set has no catch-all lambda, so a
// variant added to CertificateError stops this visit from compiling until it gets a text here.
// Nested errors are rendered by their own layer and appended after a colon, so one line carries
// the whole cause, while source_messages returns the same causes separately.
std::string error_message(const CertificateError& e) {
  using E = CertificateError;
  return std::visit(
      platform::Overloaded{
          [](const E::Serialize& v) { return fmt::format("recursive certificate serialization: {}", v.message); },
          [](const E::Deserialize& v) {
            return fmt::format("recursive certificate deserialization: {}", v.message);
          },
          [](const E::Shape& v) { return fmt::format("recursive certificate noun has invalid shape: {}", v.label); },
          [](const E::NonCanonicalProofNode&) {
            // std::visit needs the same return type from every lambda. A bare literal would make
            // this one return a const char* beside the std::string of the others, hence the
            // explicit std::string here and in the other variants without a payload.
            return std::string("recursive certificate proof-node is not canonical");
          },
          [](const E::UnsupportedVersion& v) {
            return fmt::format("unsupported AI-PoW certificate version {}", v.version);
          },
          [](const E::LimitExceeded& v) { return fmt::format("recursive certificate noun exceeds {} limit", v.label); },
          [](const E::PackedLengthMismatch& v) {
            // Tag first, then the declared and the actual length: a tag of proof with 4 declared
            // and 6 found reads "proof declares 4 bytes but atom contains 6 bytes".
            return fmt::format("{} declares {} bytes but atom contains {} bytes", v.tag, v.declared, v.actual);
          },
          [](const E::InvalidTag& v) {
            return fmt::format("recursive certificate noun has invalid proof-node tag {}", v.tag);
          },
          [](const E::IntegerOutOfRange& v) { return fmt::format("integer field {} is out of range", v.field); },
          [](const E::NonCanonicalField& v) { return fmt::format("field element {} is not canonical", v.field); },
          [](const E::ZkParamsMismatch& v) {
            // Both parameter sets are printed whole, the trusted one first, so the differing field
            // has to be found by comparing the two.
            return fmt::format("certificate ZK params do not match trusted AI-PoW params: expected {}, got {}",
                               aipow::debug_string(v.expected), aipow::debug_string(v.actual));
          },
          [](const E::Statement& v) {
            return fmt::format("certificate statement metadata is not bound to trusted block state: {}",
                               bridge_error::error_message(v.error));
          },
          [](const E::GliskMergeStatement& v) {
            return fmt::format("Glisk merge statement is invalid: {}", aipow::error_message(v.error));
          },
          [](const E::GliskMergePublicInputMismatch& v) {
            return fmt::format("Glisk merge recursive certificate public input mismatch: {}", v.label);
          },
          [](const E::GliskMergeUnsupportedTileShape&) {
            // The two literals join into one text; the space ending the first keeps "parameter"
            // and "envelope" apart.
            return std::string(
                "Glisk merge recursive certificate params are not supported by the current recursive parameter "
                "envelope");
          },
          [](const E::RecursiveCertificate& v) {
            // Failures of the compact verifier and of the canonical program both arrive here as
            // finished text, so only the message tells them apart.
            return fmt::format("recursive certificate verification failed: {}", v.message);
          },
          [](const E::CompactVerifierKeyDigestMismatch& v) {
            // The label names the side whose digest differed: the verifier context against the
            // trusted digest, or the certificate against its context.
            return fmt::format("compact recursive certificate verifier-key digest mismatch: {}", v.label);
          },
          [](const E::CompactVerifierKeyDigestEncoding& v) {
            return fmt::format("compact recursive certificate verifier-key digest encoding: {}", v.message);
          },
          [](const E::JammedLengthExceeded& v) {
            // The actual size comes before the limit here, the reverse of the debug form: limit 10
            // and actual 12 give "is 12 bytes, exceeding 10 byte limit".
            return fmt::format("jammed AI-PoW artifact is {} bytes, exceeding {} byte limit", v.actual, v.limit);
          },
          [](const E::Cue& v) { return fmt::format("jammed AI-PoW artifact cue failed: {}", error_message(v.error)); },
          [](const E::CuePanic&) { return std::string("jammed AI-PoW artifact cue panicked"); },
          [](const E::NonCanonicalJam&) { return std::string("jammed AI-PoW artifact is not canonical jam"); },
      },
      e.value);
}

// Renders the variant's name with its payload, for logs and comparisons rather than for display.
// Texts go through debug_quote while integers are printed bare, so a label cannot be confused with
// the syntax around it. As in error_message, a variant without its own lambda does not compile.
std::string debug_string(const CertificateError& e) {
  using E = CertificateError;
  return std::visit(
      platform::Overloaded{
          [](const E::Serialize& v) {
            return fmt::format("Serialize({})", platform::debug_quote(v.message));
          },
          [](const E::Deserialize& v) {
            return fmt::format("Deserialize({})", platform::debug_quote(v.message));
          },
          [](const E::Shape& v) { return fmt::format("Shape({})", platform::debug_quote(v.label)); },
          [](const E::NonCanonicalProofNode&) { return std::string("NonCanonicalProofNode"); },
          [](const E::UnsupportedVersion& v) { return fmt::format("UnsupportedVersion({})", v.version); },
          [](const E::LimitExceeded& v) {
            return fmt::format("LimitExceeded({})", platform::debug_quote(v.label));
          },
          [](const E::PackedLengthMismatch& v) {
            // In a fmt format string a doubled brace stands for one literal brace, so the
            // struct-like variants print as "Name { field: value }" and only the single pairs take
            // arguments.
            return fmt::format("PackedLengthMismatch {{ tag: {}, declared: {}, actual: {} }}",
                               platform::debug_quote(v.tag), v.declared, v.actual);
          },
          [](const E::InvalidTag& v) { return fmt::format("InvalidTag({})", v.tag); },
          [](const E::IntegerOutOfRange& v) {
            return fmt::format("IntegerOutOfRange {{ field: {} }}", platform::debug_quote(v.field));
          },
          [](const E::NonCanonicalField& v) {
            return fmt::format("NonCanonicalField {{ field: {} }}", platform::debug_quote(v.field));
          },
          [](const E::ZkParamsMismatch& v) {
            return fmt::format("ZkParamsMismatch {{ expected: {}, actual: {} }}", aipow::debug_string(v.expected),
                               aipow::debug_string(v.actual));
          },
          [](const E::Statement& v) {
            // The same bridge rendering decides whether two Statement errors are equal, so a field
            // missing from it would make different errors compare equal.
            return fmt::format("Statement({})", bridge_error::debug_string(v.error));
          },
          [](const E::GliskMergeStatement& v) {
            return fmt::format("GliskMergeStatement({})", aipow::debug_string(v.error));
          },
          [](const E::GliskMergePublicInputMismatch& v) {
            return fmt::format("GliskMergePublicInputMismatch({})", platform::debug_quote(v.label));
          },
          [](const E::GliskMergeUnsupportedTileShape&) {
            return std::string("GliskMergeUnsupportedTileShape");
          },
          [](const E::RecursiveCertificate& v) {
            return fmt::format("RecursiveCertificate({})", platform::debug_quote(v.message));
          },
          [](const E::CompactVerifierKeyDigestMismatch& v) {
            return fmt::format("CompactVerifierKeyDigestMismatch({})", platform::debug_quote(v.label));
          },
          [](const E::CompactVerifierKeyDigestEncoding& v) {
            return fmt::format("CompactVerifierKeyDigestEncoding({})", platform::debug_quote(v.message));
          },
          [](const E::JammedLengthExceeded& v) {
            // Limit 10 and actual 12 print as "JammedLengthExceeded { limit: 10, actual: 12 }".
            return fmt::format("JammedLengthExceeded {{ limit: {}, actual: {} }}", v.limit, v.actual);
          },
          [](const E::Cue& v) { return fmt::format("Cue({})", debug_name(v.error)); },
          [](const E::CuePanic&) { return std::string("CuePanic"); },
          [](const E::NonCanonicalJam&) { return std::string("NonCanonicalJam"); },
      },
      e.value);
}

// Needs no mapping table, because the variants of GuardedCueError are the very types that
// CertificateError takes in through its using aliases.
CertificateError cue_refused(const noun::GuardedCueError& e) {
  // The generic lambda is compiled once for each cue alternative, and each value selects the
  // alternative of its own type. Declaring a separate look-alike struct in CertificateError
  // instead of the alias would break this conversion.
  return std::visit([](const auto& v) { return CertificateError{v}; }, e.value);
}

// Builds the chain by testing the three variants that carry another layer's error. A variant holds
// one alternative at a time, so at most one of the tests succeeds and the result has zero, one or
// two texts.
std::vector<std::string> source_messages(const CertificateError& e) {
  using E = CertificateError;
  std::vector<std::string> chain;
  if (const auto* s = std::get_if<E::Statement>(&e.value)) chain.push_back(bridge_error::error_message(s->error));
  if (const auto* s = std::get_if<E::GliskMergeStatement>(&e.value)) {
    chain.push_back(aipow::error_message(s->error));
    // The params member is read only when the kind says the failure is a parameter one. Its text
    // follows that of the AiPowError, which keeps the chain outermost first.
    if (s->error.kind == aipow::AiPowErrorKind::Params) chain.push_back(aipow::error_message(s->error.params));
  }
  if (const auto* s = std::get_if<E::Cue>(&e.value)) chain.emplace_back(error_message(s->error));
  return chain;
}

}  // namespace gq::certificate
