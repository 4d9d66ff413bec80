#pragma once
// The errors of the bridge from a winning attempt to its recursive certificate.
//
// ZkProveError has fifteen variants (the order is the discriminant); PowVerifyError and
// CompositeVerifyError ride inside it, and ProgramShapeError inside the latter. The last two are
// the composite proof layer's own error types (the failures of verify_composite_proof), named here
// as the bridge reports them. Each type has its display message (error_message) and the structural
// rendering (debug_string) with the exact variant and field names. Messages nest by plain
// concatenation.

#include <cstdint>
#include <string>

#include "aipow/errors.h"
#include "aipow/matmul_params.h"
#include "aipow_zk/composite_proof_error.h"
#include "recursion/errors.h"

namespace gq::bridge_error {

using ProgramShapeError = aipow_zk::ProgramShapeError;
using CompositeVerifyError = aipow_zk::CompositeProofError;

struct PowVerifyError {
  enum class Kind : std::uint8_t { Stark, DifficultyNotMet };
  Kind kind = Kind::DifficultyNotMet;
  CompositeVerifyError stark{CompositeVerifyError::Stark{}};  // Stark
};

enum class ZkProveErrorKind : std::uint8_t {
  CommitmentMismatch,
  Pow,
  FoundAboveTarget,
  PublicInputMismatch,
  TraceHeightMismatch,
  ParamsMismatch,
  ContextAttemptMismatch,
  InvalidParams,
  FoundIdxOutOfRange,
  FoundIdxMismatch,
  FullMatmulProofUnavailable,
  ZkParamsInvalid,
  RecursiveCertificate,
  GliskMergeStatement,
  GliskMergeUnsupportedTileShape,
};
// The number of kinds: the last one's value plus 1.
inline constexpr std::size_t zk_prove_error_kind_count =
    static_cast<std::size_t>(ZkProveErrorKind::GliskMergeUnsupportedTileShape) + 1;

struct ZkProveError {
  ZkProveErrorKind kind = ZkProveErrorKind::FoundAboveTarget;
  // CommitmentMismatch, PublicInputMismatch (a fixed lane or value name); ZkParamsInvalid,
  // RecursiveCertificate (the failing routine's message).
  std::string text;
  PowVerifyError pow;                        // Pow
  std::uint64_t first = 0, second = 0;       // expected/actual, found_idx/num_tiles, num_tiles
  aipow::MatmulParams context, supplied;     // ParamsMismatch
  aipow::ParamsError params = aipow::ParamsError::ZeroTile;  // InvalidParams
  aipow::AiPowError statement;               // GliskMergeStatement

  static ZkProveError of(ZkProveErrorKind kind, std::uint64_t first = 0, std::uint64_t second = 0);
  static ZkProveError with_text(ZkProveErrorKind kind, std::string text);
  static ZkProveError zk_params_invalid(std::string message) {
    return with_text(ZkProveErrorKind::ZkParamsInvalid, std::move(message));
  }
  // PublicInputMismatch naming the lane or value that differs.
  static ZkProveError public_input_mismatch(std::string value) {
    return with_text(ZkProveErrorKind::PublicInputMismatch, std::move(value));
  }
  static ZkProveError from_pow(PowVerifyError pow);
  static ZkProveError params_mismatch(const aipow::MatmulParams& context, const aipow::MatmulParams& supplied);
  static ZkProveError invalid_params(aipow::ParamsError p);
  static ZkProveError merge_statement(const aipow::AiPowError& e);
  // RecursiveCertificate holding the recursion error's one-line debug form, e.g.
  // InvalidProofShape("...") (the error is consumed).
  static ZkProveError from_recursion_error(recursion::RecursionVerificationError error);
};

// The display messages of ProgramShapeError and CompositeVerifyError are the composite layer's
// (aipow_zk::error_message).
std::string error_message(const PowVerifyError& e);
std::string error_message(const ZkProveError& e);

std::string debug_string(const ProgramShapeError& e);
std::string debug_string(const CompositeVerifyError& e);
std::string debug_string(const PowVerifyError& e);
std::string debug_string(const ZkProveError& e);

}  // namespace gq::bridge_error
