/*
 * Builds the bridge's error values and turns them into text. A factory starts from a default
 * ZkProveError, sets the kind and fills just the members that kind uses, and the two renderers
 * later switch on the kind to choose which members to read. The kind and its payload therefore
 * have to agree, as nothing checks it when the text is made. Nested errors are rendered by their
 * own overloads or by the aipow and aipow_zk functions, and the results are joined into one line.
 */
#include "bridge_error/zk_prove_error.h"

#include <fmt/format.h>

#include "platform/debug_quote.h"

namespace gq::bridge_error {
namespace {

// Indexed by the enum's numeric value, so the entries must stand in the order of ZkProveErrorKind.
// These strings become the variant names in debug_string.
constexpr const char* zk_names[] = {
    "CommitmentMismatch", "Pow", "FoundAboveTarget", "PublicInputMismatch", "TraceHeightMismatch",
    "ParamsMismatch", "ContextAttemptMismatch", "InvalidParams", "FoundIdxOutOfRange", "FoundIdxMismatch",
    "FullMatmulProofUnavailable", "ZkParamsInvalid", "RecursiveCertificate", "GliskMergeStatement",
    "GliskMergeUnsupportedTileShape",
};
// Catches a kind added without a name, or the reverse. It compares counts only, so two swapped
// names would still compile and mislabel both kinds.
static_assert(std::size(zk_names) == zk_prove_error_kind_count);

// There is no bounds check: k must be a declared enumerator.
const char* name(ZkProveErrorKind k) { return zk_names[static_cast<std::size_t>(k)]; }

}  // namespace

// The meaning of the two numbers depends on the kind. For example, of(FoundIdxOutOfRange, 12, 8)
// displays as "found_idx (12) >= num_tiles (8)", so the order of the arguments matters. Members of
// other kinds keep their defaults.
ZkProveError ZkProveError::of(ZkProveErrorKind kind, std::uint64_t first, std::uint64_t second) {
  ZkProveError e;
  e.kind = kind;
  e.first = first;
  e.second = second;
  return e;
}

// The text is shown only for the four kinds whose cases read e.text; with another kind it would be
// stored but not displayed.
ZkProveError ZkProveError::with_text(ZkProveErrorKind kind, std::string text) {
  ZkProveError e = of(kind);
  e.text = std::move(text);
  return e;
}

// The recursion error is flattened to text here, so callers can no longer branch on its variant.
ZkProveError ZkProveError::from_recursion_error(recursion::RecursionVerificationError error) {
  return with_text(ZkProveErrorKind::RecursiveCertificate, recursion::debug_string(error));
}

ZkProveError ZkProveError::from_pow(PowVerifyError pow) {
  ZkProveError e = of(ZkProveErrorKind::Pow);
  e.pow = std::move(pow);
  return e;
}

// Both parameter sets are kept whole, since the message prints them side by side. Swapping the
// arguments would compile but blame the wrong side.
ZkProveError ZkProveError::params_mismatch(const aipow::MatmulParams& context, const aipow::MatmulParams& supplied) {
  ZkProveError e = of(ZkProveErrorKind::ParamsMismatch);
  e.context = context;
  e.supplied = supplied;
  return e;
}

ZkProveError ZkProveError::invalid_params(aipow::ParamsError p) {
  ZkProveError e = of(ZkProveErrorKind::InvalidParams);
  e.params = p;
  return e;
}

ZkProveError ZkProveError::merge_statement(const aipow::AiPowError& s) {
  ZkProveError e = of(ZkProveErrorKind::GliskMergeStatement);
  e.statement = s;
  return e;
}

std::string debug_string(const ProgramShapeError& e) { return aipow_zk::render(e); }

// The value is a variant: InvalidProgram is tried first, and std::get then requires Stark and
// throws if another alternative is held.
std::string debug_string(const CompositeVerifyError& e) {
  if (const auto* invalid = std::get_if<CompositeVerifyError::InvalidProgram>(&e.value))
    return "InvalidProgram(" + debug_string(invalid->error) + ")";
  return "Stark(" + platform::debug_quote(std::get<CompositeVerifyError::Stark>(e.value).message) + ")";
}

// DifficultyNotMet is settled first because the stark member then holds only its default and means
// nothing.
std::string error_message(const PowVerifyError& e) {
  if (e.kind == PowVerifyError::Kind::DifficultyNotMet) return "HASH_JACKPOT does not clear the difficulty target";
  return "stark verification failed: " + aipow_zk::error_message(e.stark);
}

std::string debug_string(const PowVerifyError& e) {
  if (e.kind == PowVerifyError::Kind::DifficultyNotMet) return "DifficultyNotMet";
  return "Stark(" + debug_string(e.stark) + ")";
}

// The switch has no default, which lets a compiler warn when a new kind has no message. The final
// return is reached only by a value outside the enum.
std::string error_message(const ZkProveError& e) {
  switch (e.kind) {
    case ZkProveErrorKind::CommitmentMismatch: return "SNARK PI != BlockContext: " + e.text;
    case ZkProveErrorKind::Pow: return "pow verify: " + error_message(e.pow);
    case ZkProveErrorKind::FoundAboveTarget: return "ZK HASH_JACKPOT above target";
    case ZkProveErrorKind::PublicInputMismatch: return "ZK public input mismatch: " + e.text;
    case ZkProveErrorKind::TraceHeightMismatch:
      return fmt::format("trace height mismatch: expected {}, got {}", e.first, e.second);
    case ZkProveErrorKind::ParamsMismatch:
      return fmt::format("BlockContext params {} do not match supplied params {}", aipow::debug_string(e.context),
                         aipow::debug_string(e.supplied));
    case ZkProveErrorKind::ContextAttemptMismatch: return "BlockContext attempt nonce does not match supplied nonce";
    case ZkProveErrorKind::InvalidParams: return "invalid params: " + aipow::error_message(e.params);
    case ZkProveErrorKind::FoundIdxOutOfRange: return fmt::format("found_idx ({}) >= num_tiles ({})", e.first, e.second);
    case ZkProveErrorKind::FoundIdxMismatch:
      return fmt::format("found_idx mismatch: expected {}, got {}", e.first, e.second);
    case ZkProveErrorKind::FullMatmulProofUnavailable:
      // Only the first number is used; of(kind, 64) gives "not a full 64-tile matmul".
      return fmt::format("recursive certificate proves one selected tile, not a full {}-tile matmul", e.first);
    case ZkProveErrorKind::ZkParamsInvalid: return "ai-pow-zk canonical_program rejected params: " + e.text;
    case ZkProveErrorKind::RecursiveCertificate: return "recursive certificate generation failed: " + e.text;
    case ZkProveErrorKind::GliskMergeStatement: return "Glisk merge statement: " + aipow::error_message(e.statement);
    case ZkProveErrorKind::GliskMergeUnsupportedTileShape:
      return "Glisk merge ticket shape is outside the current recursive parameter envelope";
  }
  return "ZkProveError";
}

// Kinds with a payload print it after the name, in parentheses for a single value and in braces
// for named fields.
std::string debug_string(const ZkProveError& e) {
  const char* n = name(e.kind);
  switch (e.kind) {
    case ZkProveErrorKind::CommitmentMismatch:
    case ZkProveErrorKind::PublicInputMismatch:
    case ZkProveErrorKind::ZkParamsInvalid:
    case ZkProveErrorKind::RecursiveCertificate:
      return fmt::format("{}({})", n, platform::debug_quote(e.text));
    case ZkProveErrorKind::Pow: return fmt::format("{}({})", n, debug_string(e.pow));
    case ZkProveErrorKind::TraceHeightMismatch:
    case ZkProveErrorKind::FoundIdxMismatch:
      // Doubled braces are fmt's escape for literal ones: 1024 and 512 give "TraceHeightMismatch {
      // expected: 1024, actual: 512 }".
      return fmt::format("{} {{ expected: {}, actual: {} }}", n, e.first, e.second);
    case ZkProveErrorKind::ParamsMismatch:
      return fmt::format("{} {{ context: {}, supplied: {} }}", n, aipow::debug_string(e.context),
                         aipow::debug_string(e.supplied));
    case ZkProveErrorKind::InvalidParams: return fmt::format("{}({})", n, aipow::debug_string(e.params));
    case ZkProveErrorKind::FoundIdxOutOfRange:
      return fmt::format("{} {{ found_idx: {}, num_tiles: {} }}", n, e.first, e.second);
    case ZkProveErrorKind::FullMatmulProofUnavailable: return fmt::format("{} {{ num_tiles: {} }}", n, e.first);
    case ZkProveErrorKind::GliskMergeStatement: return fmt::format("{}({})", n, aipow::debug_string(e.statement));
    // Kinds without a payload end here as the bare name, such as FoundAboveTarget. A new kind with
    // a payload needs its own case, or its data is silently dropped from the rendering.
    default: return n;
  }
}

}  // namespace gq::bridge_error
