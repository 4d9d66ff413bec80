/*
 * Pins the exact wording of the errors raised while building a circuit, running it and generating
 * challenges, together with their debug forms and equality. Each table row holds a text already
 * produced by error_message or debug_string beside the literal it must equal, and check_cases
 * compares the two. The same identifier is printed differently depending on the error and the
 * form, for instance ExprId(5) or e5, so the literals also fix which form belongs where. A change
 * of wording therefore has to be made in the formatter and in the matching row together.
 */
#include "circuit/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "circuit_test_support.h"
#include "platform/debug_quote.h"

namespace gq::circuit {
namespace {

using test::ext;
using BK = CircuitBuilderError::Kind;
using RK = CircuitError::Kind;

// One row of a table. It holds finished strings rather than an error value, which lets a single
// checker serve three unrelated error types as well as display and debug output.
struct Case {
  // Used as a trace label and not compared with anything, so it may be free text such as "tuple
  // debug".
  std::string name;
  // Formatted while the table is being built, so the formatters have run for the whole table
  // before the first comparison.
  std::string message;
  // Compared byte for byte, including spaces, quotes and final full stops.
  std::string expected;
};

// The comparison is an EXPECT, so one wrong row does not hide the rows after it. Every mismatch is
// reported from the same source line, and the scoped trace is what tells which row failed.
void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message, c.expected);
  }
}

// The rows are written by hand and nothing here walks the Kind enumeration. A new kind therefore
// needs a row of its own, or its wording stays unpinned while the test still passes.
TEST(CircuitBuilderErrorTest, EveryVariantDisplaysItsMessage) {
  // Builder errors print this id in its debug form, ExprId(5). Text inside a context argument,
  // such as ExprId(9) in the first row, is passed through as the caller wrote it.
  const ExprId e5{5};
  // Builder errors show this as NonPrimitiveOpId(3); the runner's errors in the next test shorten
  // the same id to id3.
  const NonPrimitiveOpId op3{3};
  using E = CircuitBuilderError;
  // Kinds without data are made by unit, and config_mismatch serves three kinds, with the kind
  // choosing the Poseidon1, Poseidon2 or Tip5 prefix. Operation types go in as bare strings and
  // come out wrapped, "recompose" as NpoTypeId(recompose), but the arity error prints its name
  // without the wrapper. Where a row has an expected and an actual value, the expected one is the
  // first of the two arguments: invalid_dimension(2, 3) reads "expected 2, got 3". The expected
  // arity is free text, here "1 [in]", while the actual count is a number.
  check_cases({
      {"MissingExprMapping", error_message(E::missing_expr_mapping(e5, "Add lhs for ExprId(9)")),
       "Expression ExprId(5) not found in witness mapping: Add lhs for ExprId(9)"},
      {"NonPrimitiveOpArity", error_message(E::non_primitive_op_arity("Unconstrained", "1 [in]", 2)),
       "Unconstrained expects exactly 1 [in] witness expressions, got 2"},
      {"MissingNonPrimitiveOp", error_message(E::missing_non_primitive_op(op3)),
       "Non-primitive operation id NonPrimitiveOpId(3) not found"},
      {"MalformedNonPrimitiveOutputs",
       error_message(E::malformed_non_primitive_outputs(op3, "expected contiguous output_idx 1, got 2")),
       "Non-primitive output indices malformed for op NonPrimitiveOpId(3): expected contiguous output_idx 1, "
       "got 2"},
      {"UnanchoredNonPrimitiveOp", error_message(E::unanchored_non_primitive_op(op3)),
       "Non-primitive operation NonPrimitiveOpId(3) is not anchored in the expression DAG"},
      {"OpNotAllowed", error_message(E::op_not_allowed("recompose")),
       "Operation NpoTypeId(recompose) is not allowed by the current profile"},
      {"UnsupportedNonPrimitiveOp", error_message(E::unsupported_non_primitive_op("foo")),
       "Operation NpoTypeId(foo) is not implemented in lowering"},
      {"InvalidNonPrimitiveOpConfiguration",
       error_message(E::invalid_non_primitive_op_configuration("recompose")),
       "Invalid configuration for operation NpoTypeId(recompose)"},
      {"Poseidon2MerkleMissingMmcsBit", error_message(E::unit(BK::Poseidon2MerkleMissingMmcsBit)),
       "Poseidon2Perm merkle_path=true requires mmcs_bit"},
      {"Poseidon2NonMerkleWithMmcsBit", error_message(E::unit(BK::Poseidon2NonMerkleWithMmcsBit)),
       "Poseidon2Perm merkle_path=false must not have mmcs_bit (it has no effect)"},
      {"Poseidon2Arity4MissingMmcsBit2", error_message(E::unit(BK::Poseidon2Arity4MissingMmcsBit2)),
       "Poseidon2Perm arity-4 merkle_path=true requires mmcs_bit2"},
      {"Poseidon2UnexpectedMmcsBit2", error_message(E::unit(BK::Poseidon2UnexpectedMmcsBit2)),
       "Poseidon2Perm mmcs_bit2 is only valid on arity-4 merkle_path=true rows"},
      {"Poseidon2ConfigMismatch", error_message(E::config_mismatch(BK::Poseidon2ConfigMismatch, "a", "b")),
       "Poseidon2 config mismatch: expected a, got b"},
      {"Poseidon1MerkleMissingMmcsBit", error_message(E::unit(BK::Poseidon1MerkleMissingMmcsBit)),
       "Poseidon1Perm merkle_path=true requires mmcs_bit"},
      {"Poseidon1NonMerkleWithMmcsBit", error_message(E::unit(BK::Poseidon1NonMerkleWithMmcsBit)),
       "Poseidon1Perm merkle_path=false must not have mmcs_bit (it has no effect)"},
      {"Poseidon1ConfigMismatch", error_message(E::config_mismatch(BK::Poseidon1ConfigMismatch, "a", "b")),
       "Poseidon1 config mismatch: expected a, got b"},
      {"Tip5ConfigMismatch",
       error_message(E::config_mismatch(BK::Tip5ConfigMismatch, "D=1 configuration", "D=2 configuration")),
       "Tip5 config mismatch: expected D=1 configuration, got D=2 configuration"},
      {"Tip5MerkleMissingMmcsBit", error_message(E::unit(BK::Tip5MerkleMissingMmcsBit)),
       "Tip5Perm merkle_path=true requires mmcs_bit"},
      {"Tip5NonMerkleWithMmcsBit", error_message(E::unit(BK::Tip5NonMerkleWithMmcsBit)),
       "Tip5Perm merkle_path=false must not have mmcs_bit (it has no effect)"},
      {"BinaryDecompositionTooManyBits", error_message(E::binary_decomposition_too_many_bits(128, 129)),
       "Too many bits for binary decomposition: expected at most 128, got 129"},
      {"MissingOutput", error_message(E::missing_output()), "An output was expected but none was given"},
      {"DuplicateTag", error_message(E::duplicate_tag("root")),
       "Duplicate tag: 'root' is already registered"},
      {"WrongBatchSize", error_message(E::wrong_batch_size(4, 3)), "Wrong batch size: expected 4, got 3"},
      {"InvalidMerkleCap", error_message(E::invalid_merkle_cap("empty")), "Invalid Merkle cap: empty"},
      {"FormatOpeningsFailed", error_message(E::format_openings_failed("recompose", "bad")),
       "Failed to format openings for operation NpoTypeId(recompose): bad"},
      {"InvalidDimension", error_message(E::invalid_dimension(2, 3)), "Invalid dimension: expected 2, got 3"},
  });
}

// The runner's errors differ from the builder's in how they print ids, so a row cannot be copied
// from the table above without checking the id forms. The BinaryDecompositionTooManyBits and
// InvalidNonPrimitiveOpConfiguration kinds exist on both sides with the same wording.
TEST(CircuitErrorTest, EveryVariantDisplaysItsMessage) {
  using E = CircuitError;
  // Messages put the short form inside the type name, WitnessId(w42). That is neither the plain
  // display form w42 nor the debug form WitnessId(42), both of which are pinned further down.
  const WitnessId w42{42};
  // Printed as id3 in these messages. The out-of-range error is an exception: it takes plain
  // numbers and prints "NonPrimitiveOpId 7".
  const NonPrimitiveOpId id3{3};
  check_cases({
      {"PublicInputLengthMismatch", error_message(E::public_input_length_mismatch(3, 4)),
       "Public input length mismatch: expected 3, got 4"},
      {"MissingPublicRowsMapping", error_message(E::unit(RK::MissingPublicRowsMapping)),
       "Circuit missing public_rows mapping"},
      {"PrivateInputLengthMismatch", error_message(E::private_input_length_mismatch(1, 0)),
       "Private input length mismatch: expected 1, got 0"},
      {"MissingPrivateRowsMapping", error_message(E::unit(RK::MissingPrivateRowsMapping)),
       "Circuit missing private_input_rows mapping"},
      {"NonPrimitiveOpIdOutOfRange", error_message(E::non_primitive_op_id_out_of_range(7, 3)),
       "NonPrimitiveOpId 7 out of range (circuit has 3 complex ops)"},
      {"PublicInputNotSet", error_message(E::public_input_not_set(w42)),
       "Public input not set for WitnessId(w42)"},
      {"WitnessNotSet", error_message(E::witness_not_set(w42)), "Witness not set for WitnessId(w42)"},
      {"UnclaimedPrivateInput", error_message(E::unclaimed_private_input(w42)),
       "Private input WitnessId(w42) was never used as an ALU operand \u2014 cannot assign a bus creator; "
       "every "
       "private input must appear in at least one ALU op"},
      {"WitnessIdOutOfBounds", error_message(E::witness_id_out_of_bounds(w42)),
       "WitnessId(w42) out of bounds"},
      {"WitnessConflict", error_message(E::witness_conflict(w42, "A", "B", {ExprId{1}, ExprId{4}})),
       "Witness conflict: WitnessId(w42) already set to A, cannot reassign to B; corresponding ExprIds: "
       "[ExprId(1), ExprId(4)]"},
      {"WitnessNotSetForIndex", error_message(E::witness_not_set_for_index(9)),
       "Witness not set for index 9"},
      {"NonPrimitiveOpWitnessNotSet", error_message(E::with_operation(RK::NonPrimitiveOpWitnessNotSet, id3)),
       "Witness value not set for non-primitive operation id3"},
      {"NonPrimitiveOpMissingPrivateData",
       error_message(E::with_operation(RK::NonPrimitiveOpMissingPrivateData, id3)),
       "Missing private data for non-primitive operation id3"},
      {"DivisionByZero", error_message(E::unit(RK::DivisionByZero)), "Division by zero encountered"},
      {"InvalidBitValue", error_message(E::invalid_bit_value(w42, "2")),
       "Invalid bit value in SampleBits bit decomposition for WitnessId(w42): 2 (must be 0 or 1)"},
      {"BitDecompositionMismatch", error_message(E::bit_decomposition_mismatch(w42, "5", "4")),
       "Bit decomposition for WitnessId(w42) doesn't match input: expected 5, reconstructed 4"},
      {"InvalidNonPrimitiveOpConfiguration",
       error_message(E::invalid_non_primitive_op_configuration("recompose")),
       "Invalid configuration for operation NpoTypeId(recompose)"},
      {"NonPrimitiveOpLayoutMismatch",
       error_message(E::non_primitive_op_layout_mismatch("recompose", "x", 2)),
       "Incorrect layout for operation NpoTypeId(recompose): expected x, got 2"},
      {"IncorrectNonPrimitiveOpPrivateDataSize", error_message(E::incorrect_private_data_size("t", "y", 3)),
       "Incorrect size of private data provided for operation NpoTypeId(t): expected y, got 3"},
      {"IncorrectNonPrimitiveOpInputSize", error_message(E::incorrect_input_size("t", "16", 3)),
       "Incorrect input size provided for operation NpoTypeId(t): expected 16, got 3"},
      {"IncorrectNonPrimitiveOpPrivateData", error_message(E::incorrect_private_data("t", id3, "a", "b")),
       "Incorrect private data provided for op NpoTypeId(t) (operation id3): expected a, got b"},
      {"ExprIdNotFound", error_message(E::expr_id_not_found(ExprId{5})), "ExprId e5 not found"},
      {"InvalidCircuit", error_message(E::invalid_circuit(CircuitBuilderError::op_not_allowed("foo"))),
       "Failed to build circuit: Operation NpoTypeId(foo) is not allowed by the current profile"},
      {"InvalidCircuit of MissingOutput",
       error_message(E::invalid_circuit(CircuitBuilderError::missing_output())),
       "Failed to build circuit: An output was expected but none was given"},
      {"UnconstrainedOpInputLengthMismatch",
       error_message(E::unconstrained_op_input_length_mismatch("ExtDecompositionHint", 2, 3)),
       "Unconstrained operation input length mismatch: expected ExtDecompositionHint 2, got 3"},
      {"BinaryDecompositionTooManyBits", error_message(E::binary_decomposition_too_many_bits(128, 130)),
       "Too many bits for binary decomposition: expected at most 128, got 130"},
      {"InvalidPreprocessedValues", error_message(E::unit(RK::InvalidPreprocessedValues)),
       "Preprocessed values should be base field elements"},
      {"InvalidPreprocessing", error_message(E::invalid_preprocessing("why")), "Invalid preprocessing: why"},
      {"InconsistentMatrixHeights", error_message(E::inconsistent_matrix_heights("h")),
       "Inconsistent matrix heights: h"},
      {"Poseidon2ChainMissingPreviousState",
       error_message(E::with_operation(RK::Poseidon2ChainMissingPreviousState, id3)),
       "Poseidon2 chain missing previous state for operation id3 (new_start=false but no previous "
       "permutation)"},
      {"Poseidon1ChainMissingPreviousState",
       error_message(E::with_operation(RK::Poseidon1ChainMissingPreviousState, id3)),
       "Poseidon1 chain missing previous state for operation id3 (new_start=false but no previous "
       "permutation)"},
      {"Tip5ChainMissingPreviousState",
       error_message(E::with_operation(RK::Tip5ChainMissingPreviousState, id3)),
       "Tip5 chain missing previous state for operation id3 (new_start=false but no previous permutation)"},
      {"Poseidon2MerkleMissingSiblingInput",
       error_message(E::with_limb(RK::Poseidon2MerkleMissingSiblingInput, id3, 2)),
       "Poseidon2 merkle path missing sibling input for operation id3, limb 2"},
      {"Poseidon2MissingInput", error_message(E::with_limb(RK::Poseidon2MissingInput, id3, 2)),
       "Poseidon2 operation id3 missing input for limb 2 (new_start=true requires all inputs)"},
      {"UnknownTag", error_message(E::unknown_tag("x")), "Unknown tag: 'x'"},
  });
}

// Checks display and debug output in one table, because these errors use tuple-like debug forms
// with unnamed fields, unlike the records with named fields in the next test.
TEST(GenerationErrorTest, MessagesAndDebugForms) {
  using E = GenerationError;
  // invalid_parameter_count takes the received number first and the expected one second, the
  // reverse of the length and dimension errors: (3, 2) reads "got 3, expected 2". The debug form
  // keeps that argument order. Text fields are quoted and escaped in debug output, so a"b appears
  // as "a\"b" with its quotes, while the display message inserts the text as it is. A kind without
  // data prints just its name.
  check_cases({
      {"MissingParameterError", error_message(E::unit(E::Kind::MissingParameterError)),
       "Missing parameter for challenge generation"},
      {"InvalidParameterCount", error_message(E::invalid_parameter_count(3, 2)),
       "Invalid number of parameters provided for challenge generation: got 3, expected 2"},
      {"RandomizationError", error_message(E::unit(E::Kind::RandomizationError)),
       "The FRI batch randomization does not correspond to the ZK setting."},
      {"InvalidPowWitness", error_message(E::unit(E::Kind::InvalidPowWitness)),
       "Witness check failed during challenge generation."},
      {"InvalidProofShape", error_message(E::invalid_proof_shape("bad")), "Invalid proof shape: bad"},
      {"tuple debug", debug_string(E::invalid_parameter_count(3, 2)), "InvalidParameterCount(3, 2)"},
      {"text tuple debug", debug_string(E::invalid_proof_shape("a\"b")), "InvalidProofShape(\"a\\\"b\")"},
      {"unit debug", debug_string(E::unit(E::Kind::InvalidPowWitness)), "InvalidPowWitness"},
  });
}

// Debug output prints a record as its kind followed by named fields in a fixed order, so renaming
// or reordering a field changes the text. Ids inside use their debug form: WitnessId(2) here,
// against WitnessId(w42) in the messages.
TEST(CircuitErrorTest, DebugFormsNameFieldsInOrderWithIdentifierDebugForms) {
  check_cases({
      {"builder record",
       debug_string(CircuitBuilderError::missing_expr_mapping(ExprId{5},
                                                              "Unconstrained operation input for ExprId(5)")),
       "MissingExprMapping { expr_id: ExprId(5), context: \"Unconstrained operation input for ExprId(5)\" }"},
      {"builder npo type", debug_string(CircuitBuilderError::op_not_allowed("recompose")),
       "OpNotAllowed { op: NpoTypeId(recompose) }"},
      {"builder unit", debug_string(CircuitBuilderError::missing_output()), "MissingOutput"},
      {"witness conflict",
       debug_string(CircuitError::witness_conflict(WitnessId{2}, ext_field_debug(ext(1)),
                                                   ext_field_debug(ext(2)), {})),
       "WitnessConflict { witness_id: WitnessId(2), existing: \"" + ext_field_debug(ext(1)) + "\", new: \"" +
           ext_field_debug(ext(2)) + "\", expr_ids: [] }"},
      {"wrapped",
       debug_string(
           CircuitError::invalid_circuit(CircuitBuilderError::missing_non_primitive_op(NonPrimitiveOpId{1}))),
       "InvalidCircuit { error: MissingNonPrimitiveOp { op_id: NonPrimitiveOpId(1) } }"},
      {"control characters", platform::debug_quote("a\nb\\c\x01"), "\"a\\nb\\\\c\\u{1}\""},
  });
}

// Values are printed after reduction, so two inputs that differ by a multiple of the order give
// the same text. Witness conflict errors embed this form for both of their values.
TEST(ExtFieldTest, DebugFormShowsCanonicalLimbs) {
  // order + 5 must print as 5. The rest of the literal, with its type paths and marker field, is
  // part of the format and does not depend on the value.
  EXPECT_EQ(ext_field_debug(ext(field::Goldilocks::order + 5, 7)),
            "ExtField { value: [5, 7], _phantom: PhantomData<(qn_goldilocks::goldilocks::Goldilocks, "
            "qn_field::extension::Binomial<qn_goldilocks::goldilocks::Goldilocks>)> }");
  // The two forms side by side: debug_form names the type, while display_form uses a short prefix
  // that differs by id type, e, w or id. The messages above are built from both.
  EXPECT_EQ(debug_form(ExprId{17}), "ExprId(17)");
  EXPECT_EQ(display_form(ExprId{17}), "e17");
  EXPECT_EQ(display_form(WitnessId{42}), "w42");
  EXPECT_EQ(display_form(NonPrimitiveOpId{3}), "id3");
}

// The builder tests compare whole error values instead of their text, so equality has to look at
// the kind as well as the data.
TEST(CircuitErrorTest, EqualityComparesTheVariantsFields) {
  EXPECT_EQ(CircuitError::witness_not_set(WitnessId{1}), CircuitError::witness_not_set(WitnessId{1}));
  EXPECT_NE(CircuitError::witness_not_set(WitnessId{1}), CircuitError::witness_not_set(WitnessId{2}));
  // The same witness under a different kind must differ; comparing the stored fields alone would
  // call these two equal.
  EXPECT_NE(CircuitError::witness_not_set(WitnessId{1}), CircuitError::public_input_not_set(WitnessId{1}));
  // The errors agree in kind and in the first number and differ in the second, so a comparison
  // that stopped at the first field would fail here.
  EXPECT_NE(CircuitBuilderError::invalid_dimension(2, 3), CircuitBuilderError::invalid_dimension(2, 4));
}

}  // namespace
}  // namespace gq::circuit
