#pragma once
// The error kinds of the circuit language.
//
// `CircuitBuilderError`: building and lowering a circuit (26 variants).
// `CircuitError`: running a circuit, its executors and hint fillers, and table preprocessing
//   (34 variants); it wraps a `CircuitBuilderError` as `InvalidCircuit`.
// `GenerationError`: the in-circuit replay of a proof's challenges (5 variants).
//
// Each error is a kind plus the fields that kind carries (the other fields stay default). Each
// kind has one fixed message template, kept in errors.cpp; `error_message` fills it:
//   - in `CircuitBuilderError` messages an ExprId or NonPrimitiveOpId prints in its debug form
//     (ExprId(5), NonPrimitiveOpId(3));
//   - in `CircuitError` messages identifiers print in their display forms inside the template's
//     own text (Witness not set for WitnessId(w42); operation id3; ExprId e5 not found), the
//     expr_ids of `WitnessConflict` as a list of debug forms ([ExprId(1), ExprId(4)]);
//   - an op field that holds an op type name prints as NpoTypeId(name); a plain op text prints
//     unchanged.
// `debug_string` is the structural form: the variant name, then for record variants
// " { name: value, ... }" in field order (texts quoted and escaped, identifiers in debug form),
// for tuple variants "(v, ...)", nothing for unit variants.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "circuit/ids.h"

namespace gq::circuit {

struct CircuitBuilderError {
  enum class Kind : std::uint8_t {
    MissingExprMapping,
    NonPrimitiveOpArity,
    MissingNonPrimitiveOp,
    MalformedNonPrimitiveOutputs,
    UnanchoredNonPrimitiveOp,
    OpNotAllowed,
    UnsupportedNonPrimitiveOp,
    InvalidNonPrimitiveOpConfiguration,
    Poseidon2MerkleMissingMmcsBit,
    Poseidon2NonMerkleWithMmcsBit,
    Poseidon2Arity4MissingMmcsBit2,
    Poseidon2UnexpectedMmcsBit2,
    Poseidon2ConfigMismatch,
    Poseidon1MerkleMissingMmcsBit,
    Poseidon1NonMerkleWithMmcsBit,
    Poseidon1ConfigMismatch,
    Tip5ConfigMismatch,
    Tip5MerkleMissingMmcsBit,
    Tip5NonMerkleWithMmcsBit,
    BinaryDecompositionTooManyBits,
    MissingOutput,
    DuplicateTag,
    WrongBatchSize,
    InvalidMerkleCap,
    FormatOpeningsFailed,
    InvalidDimension,
  };
  // The number of kinds: the last one's value plus 1.
  static constexpr std::size_t kind_count = static_cast<std::size_t>(Kind::InvalidDimension) + 1;

  Kind kind = Kind::MissingExprMapping;
  ExprId expr_id{};
  NonPrimitiveOpId op_id{};
  // The op text or op type name (`op`), and the variant's one other text: context, details,
  // tag or the expected text.
  std::string op{};
  std::string text{};
  // The got text of the config-mismatch variants.
  std::string got_text{};
  // expected, and got / n_bits / actual.
  std::uint64_t expected = 0;
  std::uint64_t got = 0;

  static CircuitBuilderError missing_expr_mapping(ExprId expr_id, std::string context);
  static CircuitBuilderError non_primitive_op_arity(std::string op, std::string expected, std::uint64_t got);
  static CircuitBuilderError missing_non_primitive_op(NonPrimitiveOpId op_id);
  static CircuitBuilderError malformed_non_primitive_outputs(NonPrimitiveOpId op_id, std::string details);
  static CircuitBuilderError unanchored_non_primitive_op(NonPrimitiveOpId op_id);
  static CircuitBuilderError op_not_allowed(NpoTypeId op);
  static CircuitBuilderError unsupported_non_primitive_op(NpoTypeId op);
  static CircuitBuilderError invalid_non_primitive_op_configuration(NpoTypeId op);
  // The unit variants 8-11, 13, 14, 17, 18 and 20.
  static CircuitBuilderError unit(Kind kind);
  // Poseidon2ConfigMismatch, Poseidon1ConfigMismatch, Tip5ConfigMismatch.
  static CircuitBuilderError config_mismatch(Kind kind, std::string expected, std::string got);
  static CircuitBuilderError binary_decomposition_too_many_bits(std::uint64_t expected, std::uint64_t n_bits);
  static CircuitBuilderError missing_output() { return unit(Kind::MissingOutput); }
  static CircuitBuilderError duplicate_tag(std::string tag);
  static CircuitBuilderError wrong_batch_size(std::uint64_t expected, std::uint64_t got);
  static CircuitBuilderError invalid_merkle_cap(std::string details);
  static CircuitBuilderError format_openings_failed(NpoTypeId op, std::string details);
  static CircuitBuilderError invalid_dimension(std::uint64_t expected, std::uint64_t actual);

  // Same kind and same fields of that kind.
  friend bool operator==(const CircuitBuilderError& a, const CircuitBuilderError& b);
};

struct CircuitError {
  enum class Kind : std::uint8_t {
    PublicInputLengthMismatch,
    MissingPublicRowsMapping,
    PrivateInputLengthMismatch,
    MissingPrivateRowsMapping,
    NonPrimitiveOpIdOutOfRange,
    PublicInputNotSet,
    WitnessNotSet,
    UnclaimedPrivateInput,
    WitnessIdOutOfBounds,
    WitnessConflict,
    WitnessNotSetForIndex,
    NonPrimitiveOpWitnessNotSet,
    NonPrimitiveOpMissingPrivateData,
    DivisionByZero,
    InvalidBitValue,
    BitDecompositionMismatch,
    InvalidNonPrimitiveOpConfiguration,
    NonPrimitiveOpLayoutMismatch,
    IncorrectNonPrimitiveOpPrivateDataSize,
    IncorrectNonPrimitiveOpInputSize,
    IncorrectNonPrimitiveOpPrivateData,
    ExprIdNotFound,
    InvalidCircuit,
    UnconstrainedOpInputLengthMismatch,
    BinaryDecompositionTooManyBits,
    InvalidPreprocessedValues,
    InvalidPreprocessing,
    InconsistentMatrixHeights,
    Poseidon2ChainMissingPreviousState,
    Poseidon1ChainMissingPreviousState,
    Tip5ChainMissingPreviousState,
    Poseidon2MerkleMissingSiblingInput,
    Poseidon2MissingInput,
    UnknownTag,
  };
  // The number of kinds: the last one's value plus 1.
  static constexpr std::size_t kind_count = static_cast<std::size_t>(Kind::UnknownTag) + 1;

  Kind kind = Kind::PublicInputLengthMismatch;
  WitnessId witness_id{};
  // operation_index of the non-primitive variants; for NonPrimitiveOpIdOutOfRange its op_id.
  NonPrimitiveOpId operation_index{};
  ExprId expr_id{};
  std::string op{};
  // The first text field (existing, expected, bit_value, reason, details, tag) and the second
  // (new, reconstructed, got).
  std::string text{};
  std::string second_text{};
  // expected / max_ops, and got / n_bits / index / limb.
  std::uint64_t expected = 0;
  std::uint64_t got = 0;
  std::vector<ExprId> expr_ids{};
  std::optional<CircuitBuilderError> builder_error{};

  static CircuitError public_input_length_mismatch(std::uint64_t expected, std::uint64_t got);
  static CircuitError private_input_length_mismatch(std::uint64_t expected, std::uint64_t got);
  // The unit variants: MissingPublicRowsMapping, MissingPrivateRowsMapping, DivisionByZero,
  // InvalidPreprocessedValues.
  static CircuitError unit(Kind kind);
  static CircuitError non_primitive_op_id_out_of_range(std::uint32_t op_id, std::uint64_t max_ops);
  // PublicInputNotSet, WitnessNotSet, UnclaimedPrivateInput, WitnessIdOutOfBounds.
  static CircuitError with_witness(Kind kind, WitnessId witness_id);
  static CircuitError public_input_not_set(WitnessId w) { return with_witness(Kind::PublicInputNotSet, w); }
  static CircuitError witness_not_set(WitnessId w) { return with_witness(Kind::WitnessNotSet, w); }
  static CircuitError unclaimed_private_input(WitnessId w) {
    return with_witness(Kind::UnclaimedPrivateInput, w);
  }
  static CircuitError witness_id_out_of_bounds(WitnessId w) {
    return with_witness(Kind::WitnessIdOutOfBounds, w);
  }
  static CircuitError witness_conflict(WitnessId witness_id, std::string existing, std::string new_value,
                                       std::vector<ExprId> expr_ids);
  static CircuitError witness_not_set_for_index(std::uint64_t index);
  // NonPrimitiveOpWitnessNotSet, NonPrimitiveOpMissingPrivateData and the three
  // chain-missing-previous-state variants.
  static CircuitError with_operation(Kind kind, NonPrimitiveOpId operation_index);
  static CircuitError invalid_bit_value(WitnessId input_witness_id, std::string bit_value);
  static CircuitError bit_decomposition_mismatch(WitnessId input_witness_id, std::string expected,
                                                 std::string reconstructed);
  static CircuitError invalid_non_primitive_op_configuration(NpoTypeId op);
  static CircuitError non_primitive_op_layout_mismatch(NpoTypeId op, std::string expected, std::uint64_t got);
  static CircuitError incorrect_private_data_size(NpoTypeId op, std::string expected, std::uint64_t got);
  static CircuitError incorrect_input_size(NpoTypeId op, std::string expected, std::uint64_t got);
  static CircuitError incorrect_private_data(NpoTypeId op, NonPrimitiveOpId operation_index,
                                             std::string expected, std::string got);
  static CircuitError expr_id_not_found(ExprId expr_id);
  static CircuitError invalid_circuit(CircuitBuilderError error);
  static CircuitError unconstrained_op_input_length_mismatch(std::string op, std::uint64_t expected,
                                                             std::uint64_t got);
  static CircuitError binary_decomposition_too_many_bits(std::uint64_t expected, std::uint64_t n_bits);
  static CircuitError invalid_preprocessing(std::string reason);
  static CircuitError inconsistent_matrix_heights(std::string details);
  // Poseidon2MerkleMissingSiblingInput and Poseidon2MissingInput.
  static CircuitError with_limb(Kind kind, NonPrimitiveOpId operation_index, std::uint64_t limb);
  static CircuitError unknown_tag(std::string tag);

  friend bool operator==(const CircuitError& a, const CircuitError& b);
};

struct GenerationError {
  enum class Kind : std::uint8_t {
    MissingParameterError,
    InvalidParameterCount,
    RandomizationError,
    InvalidPowWitness,
    InvalidProofShape,
  };

  Kind kind = Kind::MissingParameterError;
  std::uint64_t got = 0;
  std::uint64_t expected = 0;
  std::string text{};

  static GenerationError unit(Kind kind) { return {kind}; }
  static GenerationError invalid_parameter_count(std::uint64_t got, std::uint64_t expected);
  static GenerationError invalid_proof_shape(std::string text);

  friend bool operator==(const GenerationError& a, const GenerationError& b);
};

std::string error_message(const CircuitBuilderError& error);
std::string error_message(const CircuitError& error);
std::string error_message(const GenerationError& error);

std::string debug_string(const CircuitBuilderError& error);
std::string debug_string(const CircuitError& error);
std::string debug_string(const GenerationError& error);

// NpoTypeId(name).
std::string npo_type_display(std::string_view op_type);

// [ExprId(1), ExprId(4)]; [] when empty.
std::string expr_id_list_debug(const std::vector<ExprId>& ids);

// gtest printers.
void PrintTo(const CircuitBuilderError& error, std::ostream* os);
void PrintTo(const CircuitError& error, std::ostream* os);

}  // namespace gq::circuit
