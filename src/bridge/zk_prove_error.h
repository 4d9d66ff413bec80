#pragma once
// The errors of the bridge from a winning attempt to its recursive certificate.
//
// ZkProveError has fifteen variants (the order is the discriminant); PowVerifyError and
// CompositeVerifyError ride inside it, and ProgramShapeError inside the latter. Each type has its
// display message (error_message) and the structural rendering (debug_string) with the exact
// variant and field names. Messages nest by plain concatenation.

#include <cstdint>
#include <string>

#include "aipow/errors.h"
#include "aipow/matmul_params.h"

namespace gq::bridge {

struct ProgramShapeError {
  enum class Kind : std::uint8_t { HeightNotPowerOfTwo, WidthMismatch };
  Kind kind = Kind::HeightNotPowerOfTwo;
  std::uint64_t height = 0;    // HeightNotPowerOfTwo
  std::uint64_t expected = 0;  // WidthMismatch
  std::uint64_t actual = 0;    // WidthMismatch
};

struct CompositeVerifyError {
  enum class Kind : std::uint8_t { InvalidProgram, Stark };
  Kind kind = Kind::Stark;
  ProgramShapeError program;  // InvalidProgram
  std::string text;           // Stark: the batch verifier's text
};

struct PowVerifyError {
  enum class Kind : std::uint8_t { Stark, DifficultyNotMet };
  Kind kind = Kind::DifficultyNotMet;
  CompositeVerifyError stark;  // Stark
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
  static ZkProveError from_pow(PowVerifyError pow);
  static ZkProveError params_mismatch(const aipow::MatmulParams& context, const aipow::MatmulParams& supplied);
  static ZkProveError invalid_params(aipow::ParamsError p);
  static ZkProveError merge_statement(const aipow::AiPowError& e);
};

std::string error_message(const ProgramShapeError& e);
std::string error_message(const CompositeVerifyError& e);
std::string error_message(const PowVerifyError& e);
std::string error_message(const ZkProveError& e);

std::string debug_string(const ProgramShapeError& e);
std::string debug_string(const CompositeVerifyError& e);
std::string debug_string(const PowVerifyError& e);
std::string debug_string(const ZkProveError& e);

// A text in double quotes with the usual escapes, as the structural renderings show texts.
std::string quoted(std::string_view text);

}  // namespace gq::bridge
