#pragma once
// The errors of the work definition. AiPowError is one tagged value per failure, cheap to copy
// (no heap memory): a kind, up to three integer fields in declaration order, a signed value, a
// static text, four magic bytes and the nested small enums. Each kind has one fixed display
// message (error_message) and a structural rendering (debug_string) with the exact variant and
// field names; both tables live in errors.cpp.

#include <array>
#include <cstdint>
#include <string>

namespace gq::aipow {

enum class DifficultyError : std::uint8_t { ZeroRank, DegenerateShape, ThresholdOverflow };
inline constexpr std::size_t difficulty_error_count =
    static_cast<std::size_t>(DifficultyError::ThresholdOverflow) + 1;

enum class ParamsError : std::uint8_t {
  ZeroTile,
  TileDoesNotDivide,
  ZeroTiles,
  KOutOfRange,
  TraceBoundExceeded,
  MatrixDimTooLarge,
  NoiseRankOutOfEnvelope,
  KOutOfSecurityBand,
  KNotAlignedTo64,
  TileEntropyTooLow,
  TileTooLarge,
  TooManyStripes,
  NoiseRankOutOfRange,
  NoiseRankDoesNotDivideK,
  NoiseRankTooSmall,
  NoiseRankNotPowerOfTwo,
  ZeroSpotChecks,
  TooManySpotChecks,
  SpotChecksAboveDosCap,
  TooManyTiles,
  Fp8LayerNotMineable,
};
inline constexpr std::size_t params_error_count =
    static_cast<std::size_t>(ParamsError::Fp8LayerNotMineable) + 1;

enum class MoeRoutingErrorKind : std::uint8_t {
  ZeroTopK,
  NumExpertsOutOfRange,
  BadTopkLen,
  RoutingCountOverflow,
  ExpertIdOutOfRange,
  ExpertIdxOutOfRange,
  InnerRowOutOfRange,
};
inline constexpr std::size_t moe_routing_error_kind_count =
    static_cast<std::size_t>(MoeRoutingErrorKind::InnerRowOutOfRange) + 1;

// Fields in declaration order: NumExpertsOutOfRange(f0); BadTopkLen{expected f0, actual f1};
// RoutingCountOverflow{m f0, top_k f1}; ExpertIdOutOfRange{slot f0, expert f1, num_experts f2};
// ExpertIdxOutOfRange{expert_idx f0, num_experts f1}; InnerRowOutOfRange{expert_idx f0, inner f1,
// count f2}.
struct MoeRoutingError {
  MoeRoutingErrorKind kind = MoeRoutingErrorKind::ZeroTopK;
  std::uint64_t f0 = 0, f1 = 0, f2 = 0;
  friend bool operator==(const MoeRoutingError&, const MoeRoutingError&) = default;
};

enum class AiPowErrorKind : std::uint8_t {
  Params,
  Difficulty,
  BadHeaderLen,
  BadMiningConfigLen,
  BadPatternLen,
  BadPublicParamsLen,
  MoeWireTooShort,
  MoeWireLengthMismatch,
  MoeExpertsExceedMax,
  MoeOuterIndicesExceedMax,
  MoePublicMissingConfig,
  MoeExpertCountMismatch,
  MoeExpertIdxOutOfRange,
  MoeRouting,
  MoeRoutingDataLenMismatch,
  MoeRoutingEntriesExceedMax,
  MoeRoutingRootMismatch,
  MoeRoutingTokenOutOfRange,
  MoeOffsetsInconsistent,
  MoeTopKNotLessThanExperts,
  MoeExpertSpanExceedsTokens,
  MoeRoutingNotStrictlyIncreasing,
  MoeColumnOutsideExpert,
  MoeOuterIndicesLenMismatch,
  MoeOuterIndexOutsideExpert,
  MoeOuterIndicesMismatch,
  MoeOuterIndicesNotSortedUnique,
  MoeTopKZero,
  UnsupportedMmaType,
  CommonDimMismatch,
  RankMismatch,
  NonzeroReserved,
  UnsupportedMoeConfig,
  MoeTopKWithoutExperts,
  NonCanonicalPattern,
  BrokenSingleStride,
  BadPatternStride,
  PatternByteOverflow,
  PatternPeriodTooLarge,
  PatternPeriodDoesNotDivideDimension,
  PatternEmpty,
  PatternNotStrictlyIncreasing,
  PatternMustStartAtZero,
  PatternNotRepresentable,
  PatternListTooLarge,
  InvalidPatternOffset,
  PatternOutOfMatrix,
  PublicParamEnvelope,
  UnsupportedRecursiveGliskShape,
  UnsupportedRecursiveGliskParams,
  PublicCommitmentMismatch,
  JackpotHashMismatch,
  GliskTargetNotMet,
  QuorvantaTargetNotMet,
  InputAShape,
  InputBShape,
  InputOutOfRange,
  QuorvantaAuxChainIdEmpty,
  QuorvantaAuxChainIdTooLarge,
  QuorvantaAuxExtraTooLarge,
  QuorvantaAuxCommitmentMismatch,
  QuorvantaAuxBlockCommitmentMismatch,
  BadQuorvantaAuxLen,
  BadQuorvantaAuxMagic,
  QuorvantaAuxTrailingData,
  BadMergePublicStatementLen,
  BadMergePublicStatementMagic,
  MergePublicStatementTrailingData,
  GliskAuxCoinbaseTxEmpty,
  GliskAuxCoinbaseTxTooLarge,
  GliskAuxMerkleBranchTooDeep,
  GliskAuxMalformedCoinbaseTx,
  GliskAuxNotCoinbase,
  GliskAuxCommitmentTagMissing,
  GliskAuxCommitmentTagNotUnique,
  GliskAuxMerkleRootMismatch,
};

inline constexpr std::size_t ai_pow_error_kind_count =
    static_cast<std::size_t>(AiPowErrorKind::GliskAuxMerkleRootMismatch) + 1;

struct AiPowError {
  AiPowErrorKind kind = AiPowErrorKind::Params;
  // Integer fields in the variant's declaration order (counts, lengths, indices, ids).
  std::uint64_t f0 = 0, f1 = 0, f2 = 0;
  std::int64_t value = 0;        // InputOutOfRange: the offending entry
  const char* text = nullptr;    // UnsupportedRecursiveGliskParams reason; InputOutOfRange matrix
  std::array<std::uint8_t, 4> magic{};
  ParamsError params = ParamsError::ZeroTile;
  DifficultyError difficulty = DifficultyError::ZeroRank;
  MoeRoutingError moe_routing{};

  static AiPowError of(AiPowErrorKind kind, std::uint64_t f0 = 0, std::uint64_t f1 = 0, std::uint64_t f2 = 0) {
    AiPowError e;
    e.kind = kind;
    e.f0 = f0;
    e.f1 = f1;
    e.f2 = f2;
    return e;
  }
  static AiPowError from_params(ParamsError p) {
    AiPowError e = of(AiPowErrorKind::Params);
    e.params = p;
    return e;
  }
  static AiPowError from_difficulty(DifficultyError d) {
    AiPowError e = of(AiPowErrorKind::Difficulty);
    e.difficulty = d;
    return e;
  }
  static AiPowError from_moe_routing(MoeRoutingError r) {
    AiPowError e = of(AiPowErrorKind::MoeRouting);
    e.moe_routing = r;
    return e;
  }
  static AiPowError unsupported_recursive_params(const char* reason) {
    AiPowError e = of(AiPowErrorKind::UnsupportedRecursiveGliskParams);
    e.text = reason;
    return e;
  }
  static AiPowError input_out_of_range(const char* matrix, std::uint64_t index, std::int8_t value) {
    AiPowError e = of(AiPowErrorKind::InputOutOfRange, index);
    e.text = matrix;
    e.value = value;
    return e;
  }
  static AiPowError with_magic(AiPowErrorKind kind, const std::uint8_t* four) {
    AiPowError e = of(kind);
    e.magic = {four[0], four[1], four[2], four[3]};
    return e;
  }

  friend bool operator==(const AiPowError& a, const AiPowError& b);
};

std::string error_message(const AiPowError& e);
std::string error_message(ParamsError e);
std::string error_message(DifficultyError e);
std::string error_message(const MoeRoutingError& e);

// The variant name alone, e.g. "BadHeaderLen".
const char* variant_name(AiPowErrorKind kind);

std::string debug_string(const AiPowError& e);
std::string debug_string(ParamsError e);
std::string debug_string(DifficultyError e);
std::string debug_string(const MoeRoutingError& e);

}  // namespace gq::aipow
