/*
 * Builds the error values for constructing a circuit, running it and generating challenges, and
 * renders them as text. A factory stores the kind together with the few shared members that kind
 * needs. For the first two error types, `fields_of` then decides which members count and under
 * what names, and both `debug_string` and `==` go through it, so they agree on what an error
 * contains. `error_message` is a separate switch that reads the same members to form a sentence. A
 * changed member therefore has to be followed through the factory, `fields_of` and `error_message`
 * together.
 */
#include "circuit/errors.h"

#include <fmt/format.h>

#include <array>
#include <ostream>
#include <utility>

#include "platform/debug_quote.h"
#include "platform/debug_record.h"

namespace gq::circuit {

namespace {

using Fields = platform::DebugFields;
using platform::debug_record;

// ---- CircuitBuilderError ----

using BuilderKind = CircuitBuilderError::Kind;

// Looks the name up by the numeric value of the kind, so the table must list names in exactly the
// enumerator order, starting from 0. For example, the kind with value 5 prints as "OpNotAllowed".
// The entries view string literals, so the returned view stays valid after the call.
std::string_view kind_name(BuilderKind kind) {
  static constexpr std::string_view names[] = {
      "MissingExprMapping",
      "NonPrimitiveOpArity",
      "MissingNonPrimitiveOp",
      "MalformedNonPrimitiveOutputs",
      "UnanchoredNonPrimitiveOp",
      "OpNotAllowed",
      "UnsupportedNonPrimitiveOp",
      "InvalidNonPrimitiveOpConfiguration",
      "Poseidon2MerkleMissingMmcsBit",
      "Poseidon2NonMerkleWithMmcsBit",
      "Poseidon2Arity4MissingMmcsBit2",
      "Poseidon2UnexpectedMmcsBit2",
      "Poseidon2ConfigMismatch",
      "Poseidon1MerkleMissingMmcsBit",
      "Poseidon1NonMerkleWithMmcsBit",
      "Poseidon1ConfigMismatch",
      "Tip5ConfigMismatch",
      "Tip5MerkleMissingMmcsBit",
      "Tip5NonMerkleWithMmcsBit",
      "BinaryDecompositionTooManyBits",
      "MissingOutput",
      "DuplicateTag",
      "WrongBatchSize",
      "InvalidMerkleCap",
      "FormatOpeningsFailed",
      "InvalidDimension",
  };
  // Stops compilation when the table length and `kind_count` differ, which would otherwise let the
  // lookup below read past the end. It compares lengths only: two names in swapped order still
  // compile and print under each other's kind.
  static_assert(std::size(names) == CircuitBuilderError::kind_count);
  return names[static_cast<std::size_t>(kind)];
}

// Maps the shared members to the named fields of one kind, in print order. The same member serves
// different roles: `text` is a context, an expected value, a details string or a tag depending on
// the kind. Since `==` compares this result, adding, dropping or renaming an entry affects
// equality as well as the debug text.
Fields fields_of(const CircuitBuilderError& e) {
  // Counts become plain decimal text, while strings go through `debug_quote`, so a reader can tell
  // a number from a string that happens to contain digits.
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  switch (e.kind) {
    case BuilderKind::MissingExprMapping:
      return {{"expr_id", debug_form(e.expr_id)}, {"context", platform::debug_quote(e.text)}};
    case BuilderKind::NonPrimitiveOpArity:
      // The expected arity is text here, held in `text`; the numeric `expected` member is not set
      // for this kind. Only the count received is a number.
      return {{"op", platform::debug_quote(e.op)},
              {"expected", platform::debug_quote(e.text)},
              {"got", n(e.got)}};
    case BuilderKind::MissingNonPrimitiveOp:
    case BuilderKind::UnanchoredNonPrimitiveOp:
      return {{"op_id", debug_form(e.op_id)}};
    case BuilderKind::MalformedNonPrimitiveOutputs:
      return {{"op_id", debug_form(e.op_id)}, {"details", platform::debug_quote(e.text)}};
    case BuilderKind::OpNotAllowed:
    case BuilderKind::UnsupportedNonPrimitiveOp:
    case BuilderKind::InvalidNonPrimitiveOpConfiguration:
      // The op type is shown in its wrapper and without quotes, so "recompose" appears as
      // NpoTypeId(recompose). The arity case above instead quotes `op` as an ordinary string.
      return {{"op", npo_type_display(e.op)}};
    case BuilderKind::Poseidon2ConfigMismatch:
    case BuilderKind::Poseidon1ConfigMismatch:
    case BuilderKind::Tip5ConfigMismatch:
      // Both sides are strings, which is why the second one comes from `got_text` and not from the
      // numeric `got`.
      return {{"expected", platform::debug_quote(e.text)}, {"got", platform::debug_quote(e.got_text)}};
    case BuilderKind::BinaryDecompositionTooManyBits:
      // The requested width travels in `got` but is printed as n_bits. With the limit of 128, a
      // call of `decompose_to_bits` for 129 bits gives expected 128 and n_bits 129.
      return {{"expected", n(e.expected)}, {"n_bits", n(e.got)}};
    case BuilderKind::DuplicateTag:
      return {{"tag", platform::debug_quote(e.text)}};
    case BuilderKind::WrongBatchSize:
      return {{"expected", n(e.expected)}, {"got", n(e.got)}};
    case BuilderKind::InvalidMerkleCap:
      return {{"details", platform::debug_quote(e.text)}};
    case BuilderKind::FormatOpeningsFailed:
      return {{"op", npo_type_display(e.op)}, {"details", platform::debug_quote(e.text)}};
    case BuilderKind::InvalidDimension:
      // This kind labels `got` as "actual", unlike the batch size case. Passing three limbs to
      // `recompose` yields expected 2, actual 3.
      return {{"expected", n(e.expected)}, {"actual", n(e.got)}};
    // Kinds without data end here, such as the missing mmcs_bit kinds and `MissingOutput`. A kind
    // that carries data but has no case above would land here too: it would print as a bare name,
    // and two errors with different data would compare equal.
    default:
      return {};
  }
}

// ---- CircuitError ----

using RunKind = CircuitError::Kind;

// Same scheme as the builder overload, with its own table and order. Several names occur in both
// tables, for example "BinaryDecompositionTooManyBits", but at different positions, so an entry
// cannot be copied across by index.
std::string_view kind_name(RunKind kind) {
  static constexpr std::string_view names[] = {
      "PublicInputLengthMismatch",
      "MissingPublicRowsMapping",
      "PrivateInputLengthMismatch",
      "MissingPrivateRowsMapping",
      "NonPrimitiveOpIdOutOfRange",
      "PublicInputNotSet",
      "WitnessNotSet",
      "UnclaimedPrivateInput",
      "WitnessIdOutOfBounds",
      "WitnessConflict",
      "WitnessNotSetForIndex",
      "NonPrimitiveOpWitnessNotSet",
      "NonPrimitiveOpMissingPrivateData",
      "DivisionByZero",
      "InvalidBitValue",
      "BitDecompositionMismatch",
      "InvalidNonPrimitiveOpConfiguration",
      "NonPrimitiveOpLayoutMismatch",
      "IncorrectNonPrimitiveOpPrivateDataSize",
      "IncorrectNonPrimitiveOpInputSize",
      "IncorrectNonPrimitiveOpPrivateData",
      "ExprIdNotFound",
      "InvalidCircuit",
      "UnconstrainedOpInputLengthMismatch",
      "BinaryDecompositionTooManyBits",
      "InvalidPreprocessedValues",
      "InvalidPreprocessing",
      "InconsistentMatrixHeights",
      "Poseidon2ChainMissingPreviousState",
      "Poseidon1ChainMissingPreviousState",
      "Tip5ChainMissingPreviousState",
      "Poseidon2MerkleMissingSiblingInput",
      "Poseidon2MissingInput",
      "UnknownTag",
  };
  // Guards the length of the run error table alone; the order of its names still has to be checked
  // by hand against the enumerators.
  static_assert(std::size(names) == CircuitError::kind_count);
  return names[static_cast<std::size_t>(kind)];
}

// Selects the data of a run error by kind. Beyond `text`, these errors use `second_text` for a
// second string, and `got` doubles as an index or a limb number where no count is involved.
Fields fields_of(const CircuitError& e) {
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  switch (e.kind) {
    case RunKind::PublicInputLengthMismatch:
    case RunKind::PrivateInputLengthMismatch:
      return {{"expected", n(e.expected)}, {"got", n(e.got)}};
    case RunKind::NonPrimitiveOpIdOutOfRange:
      // The id is printed as a bare number taken from its `value`, not in its debug form, and the
      // number of operations in the circuit is read from `expected`.
      return {{"op_id", n(e.operation_index.value)}, {"max_ops", n(e.expected)}};
    case RunKind::PublicInputNotSet:
    case RunKind::WitnessNotSet:
    case RunKind::UnclaimedPrivateInput:
    case RunKind::WitnessIdOutOfBounds:
      return {{"witness_id", debug_form(e.witness_id)}};
    case RunKind::WitnessConflict:
      // The two values were already rendered to text when the error was made, so the conflict is
      // compared by how the values print. The id list takes part as well, in order: the same ids
      // listed in another order make a different error.
      return {{"witness_id", debug_form(e.witness_id)},
              {"existing", platform::debug_quote(e.text)},
              {"new", platform::debug_quote(e.second_text)},
              {"expr_ids", expr_id_list_debug(e.expr_ids)}};
    case RunKind::WitnessNotSetForIndex:
      // The index is kept in `got`, since there is neither a typed id nor an expected value to go
      // with it.
      return {{"index", n(e.got)}};
    case RunKind::NonPrimitiveOpWitnessNotSet:
    case RunKind::NonPrimitiveOpMissingPrivateData:
    case RunKind::Poseidon2ChainMissingPreviousState:
    case RunKind::Poseidon1ChainMissingPreviousState:
    case RunKind::Tip5ChainMissingPreviousState:
      return {{"operation_index", debug_form(e.operation_index)}};
    case RunKind::InvalidBitValue:
      return {{"input_witness_id", debug_form(e.witness_id)}, {"bit_value", platform::debug_quote(e.text)}};
    case RunKind::BitDecompositionMismatch:
      return {{"input_witness_id", debug_form(e.witness_id)},
              {"expected", platform::debug_quote(e.text)},
              {"reconstructed", platform::debug_quote(e.second_text)}};
    case RunKind::InvalidNonPrimitiveOpConfiguration:
      return {{"op", npo_type_display(e.op)}};
    case RunKind::NonPrimitiveOpLayoutMismatch:
    case RunKind::IncorrectNonPrimitiveOpPrivateDataSize:
    case RunKind::IncorrectNonPrimitiveOpInputSize:
      return {{"op", npo_type_display(e.op)}, {"expected", platform::debug_quote(e.text)}, {"got", n(e.got)}};
    case RunKind::IncorrectNonPrimitiveOpPrivateData:
      return {{"op", npo_type_display(e.op)},
              {"operation_index", debug_form(e.operation_index)},
              {"expected", platform::debug_quote(e.text)},
              {"got", platform::debug_quote(e.second_text)}};
    case RunKind::ExprIdNotFound:
      return {{"expr_id", debug_form(e.expr_id)}};
    case RunKind::InvalidCircuit:
      // The nested builder error is rendered whole, which carries its kind and fields into this
      // single field. Two `InvalidCircuit` errors are thus equal only when their causes print
      // alike. With no nested error the field is an empty string.
      return {{"error", e.builder_error ? debug_string(*e.builder_error) : std::string()}};
    case RunKind::UnconstrainedOpInputLengthMismatch:
      return {{"op", platform::debug_quote(e.op)}, {"expected", n(e.expected)}, {"got", n(e.got)}};
    case RunKind::BinaryDecompositionTooManyBits:
      return {{"expected", n(e.expected)}, {"n_bits", n(e.got)}};
    case RunKind::InvalidPreprocessing:
      return {{"reason", platform::debug_quote(e.text)}};
    case RunKind::InconsistentMatrixHeights:
      return {{"details", platform::debug_quote(e.text)}};
    case RunKind::Poseidon2MerkleMissingSiblingInput:
    case RunKind::Poseidon2MissingInput:
      // `got` holds the limb number here, not a received count; `with_limb` puts it there.
      return {{"operation_index", debug_form(e.operation_index)}, {"limb", n(e.got)}};
    case RunKind::UnknownTag:
      return {{"tag", platform::debug_quote(e.text)}};
    // Four kinds have no data and end here: the two missing row mappings, `DivisionByZero` and
    // `InvalidPreprocessedValues`. Any new kind with data needs its own case, or its data vanishes
    // from both the debug text and the comparison.
    default:
      return {};
  }
}

}  // namespace

// ---- shared renderings ----

std::string npo_type_display(std::string_view op_type) { return fmt::format("NpoTypeId({})", op_type); }

// The separator goes in front of every element but the first, so no trailing comma needs removing:
// an empty list gives "[]", and two ids give one ", " between them.
std::string expr_id_list_debug(const std::vector<ExprId>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) out += ", ";
    out += debug_form(ids[i]);
  }
  out += "]";
  return out;
}

std::string ext_field_debug(const ExtField& value) {
  // Doubled braces are how fmt writes a literal brace, so only the two single pairs inside the
  // square brackets are filled, with `c0` first and `c1` second. The type names are fixed text and
  // do not follow the C++ types.
  return fmt::format(
      "ExtField {{ value: [{}, {}], _phantom: PhantomData<(qn_goldilocks::goldilocks::Goldilocks, "
      "qn_field::extension::Binomial<qn_goldilocks::goldilocks::Goldilocks>)> }}",
      value.c0, value.c1);
}

// ---- CircuitBuilderError ----

CircuitBuilderError CircuitBuilderError::missing_expr_mapping(ExprId expr_id, std::string context) {
  // Like the other factories, this uses designated initializers. They must appear in the order the
  // members are declared, and members left out keep their defaults, so an unused member never
  // holds leftover data.
  return {.kind = Kind::MissingExprMapping, .expr_id = expr_id, .text = std::move(context)};
}
CircuitBuilderError CircuitBuilderError::non_primitive_op_arity(std::string op, std::string expected,
                                                                std::uint64_t got) {
  // `expected` is a string parameter and goes to `text`; the member named `expected` is numeric
  // and stays at its default.
  return {.kind = Kind::NonPrimitiveOpArity, .op = std::move(op), .text = std::move(expected), .got = got};
}
CircuitBuilderError CircuitBuilderError::missing_non_primitive_op(NonPrimitiveOpId op_id) {
  return {.kind = Kind::MissingNonPrimitiveOp, .op_id = op_id};
}
CircuitBuilderError CircuitBuilderError::malformed_non_primitive_outputs(NonPrimitiveOpId op_id,
                                                                         std::string details) {
  return {.kind = Kind::MalformedNonPrimitiveOutputs, .op_id = op_id, .text = std::move(details)};
}
CircuitBuilderError CircuitBuilderError::unanchored_non_primitive_op(NonPrimitiveOpId op_id) {
  return {.kind = Kind::UnanchoredNonPrimitiveOp, .op_id = op_id};
}
CircuitBuilderError CircuitBuilderError::op_not_allowed(NpoTypeId op) {
  return {.kind = Kind::OpNotAllowed, .op = std::move(op)};
}
CircuitBuilderError CircuitBuilderError::unsupported_non_primitive_op(NpoTypeId op) {
  return {.kind = Kind::UnsupportedNonPrimitiveOp, .op = std::move(op)};
}
CircuitBuilderError CircuitBuilderError::invalid_non_primitive_op_configuration(NpoTypeId op) {
  return {.kind = Kind::InvalidNonPrimitiveOpConfiguration, .op = std::move(op)};
}
// Meant for kinds that carry no data. The kind is not checked: given one that does, such as
// `DuplicateTag`, the result would print and compare with an empty tag.
CircuitBuilderError CircuitBuilderError::unit(Kind kind) { return CircuitBuilderError{kind}; }
// One factory for the Poseidon2, Poseidon1 and Tip5 mismatch kinds, with the caller choosing
// which. Another kind is accepted as well, but `fields_of` would then ignore `got_text` and read
// `text` in that kind's own sense.
CircuitBuilderError CircuitBuilderError::config_mismatch(Kind kind, std::string expected, std::string got) {
  return {.kind = kind, .text = std::move(expected), .got_text = std::move(got)};
}
CircuitBuilderError CircuitBuilderError::binary_decomposition_too_many_bits(std::uint64_t expected,
                                                                            std::uint64_t n_bits) {
  return {.kind = Kind::BinaryDecompositionTooManyBits, .expected = expected, .got = n_bits};
}
CircuitBuilderError CircuitBuilderError::duplicate_tag(std::string tag) {
  return {.kind = Kind::DuplicateTag, .text = std::move(tag)};
}
CircuitBuilderError CircuitBuilderError::wrong_batch_size(std::uint64_t expected, std::uint64_t got) {
  return {.kind = Kind::WrongBatchSize, .expected = expected, .got = got};
}
CircuitBuilderError CircuitBuilderError::invalid_merkle_cap(std::string details) {
  return {.kind = Kind::InvalidMerkleCap, .text = std::move(details)};
}
CircuitBuilderError CircuitBuilderError::format_openings_failed(NpoTypeId op, std::string details) {
  return {.kind = Kind::FormatOpeningsFailed, .op = std::move(op), .text = std::move(details)};
}
CircuitBuilderError CircuitBuilderError::invalid_dimension(std::uint64_t expected, std::uint64_t actual) {
  return {.kind = Kind::InvalidDimension, .expected = expected, .got = actual};
}

// The kind has to be compared first, because different kinds can yield the same fields:
// `MissingNonPrimitiveOp` and `UnanchoredNonPrimitiveOp` both give just an op_id. Members that the
// kind does not use have no influence on the result.
bool operator==(const CircuitBuilderError& a, const CircuitBuilderError& b) {
  return a.kind == b.kind && fields_of(a) == fields_of(b);
}

// The switch has no default, so a compiler with switch warnings enabled can point out an
// enumerator that lacks a message. Each case must read the members its factory filled; a wrong one
// still compiles and prints a default value.
std::string error_message(const CircuitBuilderError& e) {
  switch (e.kind) {
    case BuilderKind::MissingExprMapping:
      return fmt::format("Expression {} not found in witness mapping: {}", e.expr_id, e.text);
    case BuilderKind::NonPrimitiveOpArity:
      return fmt::format("{} expects exactly {} witness expressions, got {}", e.op, e.text, e.got);
    case BuilderKind::MissingNonPrimitiveOp:
      return fmt::format("Non-primitive operation id {} not found", e.op_id);
    case BuilderKind::MalformedNonPrimitiveOutputs:
      return fmt::format("Non-primitive output indices malformed for op {}: {}", e.op_id, e.text);
    case BuilderKind::UnanchoredNonPrimitiveOp:
      return fmt::format("Non-primitive operation {} is not anchored in the expression DAG", e.op_id);
    case BuilderKind::OpNotAllowed:
      return fmt::format("Operation {} is not allowed by the current profile", npo_type_display(e.op));
    case BuilderKind::UnsupportedNonPrimitiveOp:
      return fmt::format("Operation {} is not implemented in lowering", npo_type_display(e.op));
    case BuilderKind::InvalidNonPrimitiveOpConfiguration:
      return fmt::format("Invalid configuration for operation {}", npo_type_display(e.op));
    case BuilderKind::Poseidon2MerkleMissingMmcsBit:
      return "Poseidon2Perm merkle_path=true requires mmcs_bit";
    case BuilderKind::Poseidon2NonMerkleWithMmcsBit:
      return "Poseidon2Perm merkle_path=false must not have mmcs_bit (it has no effect)";
    case BuilderKind::Poseidon2Arity4MissingMmcsBit2:
      return "Poseidon2Perm arity-4 merkle_path=true requires mmcs_bit2";
    case BuilderKind::Poseidon2UnexpectedMmcsBit2:
      return "Poseidon2Perm mmcs_bit2 is only valid on arity-4 merkle_path=true rows";
    case BuilderKind::Poseidon2ConfigMismatch:
      return fmt::format("Poseidon2 config mismatch: expected {}, got {}", e.text, e.got_text);
    case BuilderKind::Poseidon1MerkleMissingMmcsBit:
      return "Poseidon1Perm merkle_path=true requires mmcs_bit";
    case BuilderKind::Poseidon1NonMerkleWithMmcsBit:
      return "Poseidon1Perm merkle_path=false must not have mmcs_bit (it has no effect)";
    case BuilderKind::Poseidon1ConfigMismatch:
      return fmt::format("Poseidon1 config mismatch: expected {}, got {}", e.text, e.got_text);
    case BuilderKind::Tip5ConfigMismatch:
      return fmt::format("Tip5 config mismatch: expected {}, got {}", e.text, e.got_text);
    case BuilderKind::Tip5MerkleMissingMmcsBit:
      return "Tip5Perm merkle_path=true requires mmcs_bit";
    case BuilderKind::Tip5NonMerkleWithMmcsBit:
      return "Tip5Perm merkle_path=false must not have mmcs_bit (it has no effect)";
    case BuilderKind::BinaryDecompositionTooManyBits:
      // "At most" matches the check in `decompose_to_bits`, which rejects only widths greater than
      // the bound: 128 bits pass and 129 fail.
      return fmt::format("Too many bits for binary decomposition: expected at most {}, got {}", e.expected,
                         e.got);
    // Reported by the decomposition code when a pushed operation returns no expression for an
    // output it had labelled.
    case BuilderKind::MissingOutput:
      return "An output was expected but none was given";
    case BuilderKind::DuplicateTag:
      return fmt::format("Duplicate tag: '{}' is already registered", e.text);
    case BuilderKind::WrongBatchSize:
      return fmt::format("Wrong batch size: expected {}, got {}", e.expected, e.got);
    case BuilderKind::InvalidMerkleCap:
      return fmt::format("Invalid Merkle cap: {}", e.text);
    case BuilderKind::FormatOpeningsFailed:
      return fmt::format("Failed to format openings for operation {}: {}", npo_type_display(e.op), e.text);
    case BuilderKind::InvalidDimension:
      return fmt::format("Invalid dimension: expected {}, got {}", e.expected, e.got);
  }
  // Reached only for a value that is none of the enumerators handled above; it gives such a value
  // an empty message so that the function does not run off its end.
  return "";
}

std::string debug_string(const CircuitBuilderError& e) {
  return debug_record(kind_name(e.kind), fields_of(e));
}

// ---- CircuitError ----

CircuitError CircuitError::public_input_length_mismatch(std::uint64_t expected, std::uint64_t got) {
  return {.kind = Kind::PublicInputLengthMismatch, .expected = expected, .got = got};
}
CircuitError CircuitError::private_input_length_mismatch(std::uint64_t expected, std::uint64_t got) {
  return {.kind = Kind::PrivateInputLengthMismatch, .expected = expected, .got = got};
}
CircuitError CircuitError::unit(Kind kind) { return CircuitError{kind}; }
// Takes the raw number and wraps it as a `NonPrimitiveOpId`, reusing `operation_index` and
// `expected` instead of adding members. The limit is a count, so with 4 operations the ids 0 to 3
// are in range.
CircuitError CircuitError::non_primitive_op_id_out_of_range(std::uint32_t op_id, std::uint64_t max_ops) {
  return {.kind = Kind::NonPrimitiveOpIdOutOfRange,
          .operation_index = NonPrimitiveOpId{op_id},
          .expected = max_ops};
}
// Fits the four kinds whose only datum is a witness id: `PublicInputNotSet`, `WitnessNotSet`,
// `UnclaimedPrivateInput` and `WitnessIdOutOfBounds`. `InvalidBitValue` and the other witness
// kinds also need text, so they have factories of their own.
CircuitError CircuitError::with_witness(Kind kind, WitnessId witness_id) {
  return {.kind = kind, .witness_id = witness_id};
}
// Takes a list of expressions because connected expressions share one witness slot, so a single
// witness id can stand for several of them. `existing` goes to `text` and the new value to
// `second_text`; swapping them would reverse the story the message tells.
CircuitError CircuitError::witness_conflict(WitnessId witness_id, std::string existing, std::string new_value,
                                            std::vector<ExprId> expr_ids) {
  return {.kind = Kind::WitnessConflict,
          .witness_id = witness_id,
          .text = std::move(existing),
          .second_text = std::move(new_value),
          .expr_ids = std::move(expr_ids)};
}
CircuitError CircuitError::witness_not_set_for_index(std::uint64_t index) {
  return {.kind = Kind::WitnessNotSetForIndex, .got = index};
}
// For the kinds that need just the operation: `NonPrimitiveOpWitnessNotSet`,
// `NonPrimitiveOpMissingPrivateData` and the three chain kinds. The kinds that also name a limb
// use `with_limb`.
CircuitError CircuitError::with_operation(Kind kind, NonPrimitiveOpId operation_index) {
  return {.kind = kind, .operation_index = operation_index};
}
CircuitError CircuitError::invalid_bit_value(WitnessId input_witness_id, std::string bit_value) {
  return {.kind = Kind::InvalidBitValue, .witness_id = input_witness_id, .text = std::move(bit_value)};
}
CircuitError CircuitError::bit_decomposition_mismatch(WitnessId input_witness_id, std::string expected,
                                                      std::string reconstructed) {
  return {.kind = Kind::BitDecompositionMismatch,
          .witness_id = input_witness_id,
          .text = std::move(expected),
          .second_text = std::move(reconstructed)};
}
CircuitError CircuitError::invalid_non_primitive_op_configuration(NpoTypeId op) {
  return {.kind = Kind::InvalidNonPrimitiveOpConfiguration, .op = std::move(op)};
}
namespace {
// Shared by the layout, private data size and input size errors, which differ only in kind. The
// expectation is text while the received size is a number, so they land in `text` and `got`.
CircuitError op_expected_got(CircuitError::Kind kind, NpoTypeId op, std::string expected, std::uint64_t got) {
  return {.kind = kind, .op = std::move(op), .text = std::move(expected), .got = got};
}
}  // namespace
CircuitError CircuitError::non_primitive_op_layout_mismatch(NpoTypeId op, std::string expected,
                                                            std::uint64_t got) {
  return op_expected_got(Kind::NonPrimitiveOpLayoutMismatch, std::move(op), std::move(expected), got);
}
CircuitError CircuitError::incorrect_private_data_size(NpoTypeId op, std::string expected,
                                                       std::uint64_t got) {
  return op_expected_got(Kind::IncorrectNonPrimitiveOpPrivateDataSize, std::move(op), std::move(expected),
                         got);
}
CircuitError CircuitError::incorrect_input_size(NpoTypeId op, std::string expected, std::uint64_t got) {
  return op_expected_got(Kind::IncorrectNonPrimitiveOpInputSize, std::move(op), std::move(expected), got);
}
// Here the received side is a string too, so it goes to `second_text`. The numeric `got` stays
// unset, unlike in the two size errors above.
CircuitError CircuitError::incorrect_private_data(NpoTypeId op, NonPrimitiveOpId operation_index,
                                                  std::string expected, std::string got) {
  return {.kind = Kind::IncorrectNonPrimitiveOpPrivateData,
          .operation_index = operation_index,
          .op = std::move(op),
          .text = std::move(expected),
          .second_text = std::move(got)};
}
CircuitError CircuitError::expr_id_not_found(ExprId expr_id) {
  return {.kind = Kind::ExprIdNotFound, .expr_id = expr_id};
}
// Keeps the whole builder error instead of its message, so the sentence and the debug text can
// each be rendered from it later. A duplicate tag "x" reads "Failed to build circuit: Duplicate
// tag: 'x' is already registered".
CircuitError CircuitError::invalid_circuit(CircuitBuilderError error) {
  return {.kind = Kind::InvalidCircuit, .builder_error = std::move(error)};
}
CircuitError CircuitError::unconstrained_op_input_length_mismatch(std::string op, std::uint64_t expected,
                                                                  std::uint64_t got) {
  return {.kind = Kind::UnconstrainedOpInputLengthMismatch,
          .op = std::move(op),
          .expected = expected,
          .got = got};
}
CircuitError CircuitError::binary_decomposition_too_many_bits(std::uint64_t expected, std::uint64_t n_bits) {
  return {.kind = Kind::BinaryDecompositionTooManyBits, .expected = expected, .got = n_bits};
}
CircuitError CircuitError::invalid_preprocessing(std::string reason) {
  return {.kind = Kind::InvalidPreprocessing, .text = std::move(reason)};
}
CircuitError CircuitError::inconsistent_matrix_heights(std::string details) {
  return {.kind = Kind::InconsistentMatrixHeights, .text = std::move(details)};
}
// Used for the two Poseidon2 kinds that point at one limb of an operation; the limb number is
// stored in `got`, where `fields_of` and `error_message` look for it.
CircuitError CircuitError::with_limb(Kind kind, NonPrimitiveOpId operation_index, std::uint64_t limb) {
  return {.kind = kind, .operation_index = operation_index, .got = limb};
}
CircuitError CircuitError::unknown_tag(std::string tag) {
  return {.kind = Kind::UnknownTag, .text = std::move(tag)};
}

// Follows the same rule as for builder errors. The kind check matters here too, since the three
// chain kinds all produce a lone operation_index.
bool operator==(const CircuitError& a, const CircuitError& b) {
  return a.kind == b.kind && fields_of(a) == fields_of(b);
}

std::string error_message(const CircuitError& e) {
  // The message texts already spell out "WitnessId(...)" around the placeholder, so the id is
  // inserted in its display form instead of the debug form used by `fields_of`.
  const auto w = [](WitnessId id) { return display_form(id); };
  // This `op` formats an operation's id; `e.op` in the cases below is the name of an operation
  // type. Some messages, such as the one for wrong private data, use both.
  const auto op = [](NonPrimitiveOpId id) { return display_form(id); };
  switch (e.kind) {
    case RunKind::PublicInputLengthMismatch:
      return fmt::format("Public input length mismatch: expected {}, got {}", e.expected, e.got);
    case RunKind::MissingPublicRowsMapping:
      return "Circuit missing public_rows mapping";
    case RunKind::PrivateInputLengthMismatch:
      return fmt::format("Private input length mismatch: expected {}, got {}", e.expected, e.got);
    case RunKind::MissingPrivateRowsMapping:
      return "Circuit missing private_input_rows mapping";
    case RunKind::NonPrimitiveOpIdOutOfRange:
      return fmt::format("NonPrimitiveOpId {} out of range (circuit has {} complex ops)",
                         e.operation_index.value, e.expected);
    case RunKind::PublicInputNotSet:
      return fmt::format("Public input not set for WitnessId({})", w(e.witness_id));
    case RunKind::WitnessNotSet:
      return fmt::format("Witness not set for WitnessId({})", w(e.witness_id));
    case RunKind::UnclaimedPrivateInput:
      // The adjacent literals join into one format string, so the spaces at their ends are part of
      // the message and must survive any rewrapping.
      return fmt::format(
          "Private input WitnessId({}) was never used as an ALU operand \u2014 cannot assign a bus creator; "
          "every "
          "private input must appear in at least one ALU op",
          w(e.witness_id));
    case RunKind::WitnessIdOutOfBounds:
      return fmt::format("WitnessId({}) out of bounds", w(e.witness_id));
    case RunKind::WitnessConflict:
      return fmt::format(
          "Witness conflict: WitnessId({}) already set to {}, cannot reassign to {}; corresponding "
          "ExprIds: {}",
          w(e.witness_id), e.text, e.second_text, expr_id_list_debug(e.expr_ids));
    case RunKind::WitnessNotSetForIndex:
      return fmt::format("Witness not set for index {}", e.got);
    case RunKind::NonPrimitiveOpWitnessNotSet:
      return fmt::format("Witness value not set for non-primitive operation {}", op(e.operation_index));
    case RunKind::NonPrimitiveOpMissingPrivateData:
      return fmt::format("Missing private data for non-primitive operation {}", op(e.operation_index));
    case RunKind::DivisionByZero:
      return "Division by zero encountered";
    case RunKind::InvalidBitValue:
      return fmt::format(
          "Invalid bit value in SampleBits bit decomposition for WitnessId({}): {} (must be 0 or 1)",
          w(e.witness_id), e.text);
    case RunKind::BitDecompositionMismatch:
      return fmt::format(
          "Bit decomposition for WitnessId({}) doesn't match input: expected {}, reconstructed {}",
          w(e.witness_id), e.text, e.second_text);
    case RunKind::InvalidNonPrimitiveOpConfiguration:
      return fmt::format("Invalid configuration for operation {}", npo_type_display(e.op));
    case RunKind::NonPrimitiveOpLayoutMismatch:
      return fmt::format("Incorrect layout for operation {}: expected {}, got {}", npo_type_display(e.op),
                         e.text, e.got);
    case RunKind::IncorrectNonPrimitiveOpPrivateDataSize:
      return fmt::format("Incorrect size of private data provided for operation {}: expected {}, got {}",
                         npo_type_display(e.op), e.text, e.got);
    case RunKind::IncorrectNonPrimitiveOpInputSize:
      return fmt::format("Incorrect input size provided for operation {}: expected {}, got {}",
                         npo_type_display(e.op), e.text, e.got);
    case RunKind::IncorrectNonPrimitiveOpPrivateData:
      return fmt::format("Incorrect private data provided for op {} (operation {}): expected {}, got {}",
                         npo_type_display(e.op), op(e.operation_index), e.text, e.second_text);
    case RunKind::ExprIdNotFound:
      return fmt::format("ExprId {} not found", display_form(e.expr_id));
    case RunKind::InvalidCircuit:
      // Nests the readable message of the cause, where `fields_of` nests its debug text. Without a
      // cause the sentence ends after the colon.
      return fmt::format("Failed to build circuit: {}",
                         e.builder_error ? error_message(*e.builder_error) : "");
    case RunKind::UnconstrainedOpInputLengthMismatch:
      return fmt::format("Unconstrained operation input length mismatch: expected {} {}, got {}", e.op,
                         e.expected, e.got);
    case RunKind::BinaryDecompositionTooManyBits:
      return fmt::format("Too many bits for binary decomposition: expected at most {}, got {}", e.expected,
                         e.got);
    case RunKind::InvalidPreprocessedValues:
      return "Preprocessed values should be base field elements";
    case RunKind::InvalidPreprocessing:
      return fmt::format("Invalid preprocessing: {}", e.text);
    case RunKind::InconsistentMatrixHeights:
      return fmt::format("Inconsistent matrix heights: {}", e.text);
    case RunKind::Poseidon2ChainMissingPreviousState:
      return fmt::format(
          "Poseidon2 chain missing previous state for operation {} (new_start=false but no previous "
          "permutation)",
          op(e.operation_index));
    case RunKind::Poseidon1ChainMissingPreviousState:
      return fmt::format(
          "Poseidon1 chain missing previous state for operation {} (new_start=false but no previous "
          "permutation)",
          op(e.operation_index));
    case RunKind::Tip5ChainMissingPreviousState:
      return fmt::format(
          "Tip5 chain missing previous state for operation {} (new_start=false but no previous permutation)",
          op(e.operation_index));
    case RunKind::Poseidon2MerkleMissingSiblingInput:
      return fmt::format("Poseidon2 merkle path missing sibling input for operation {}, limb {}",
                         op(e.operation_index), e.got);
    case RunKind::Poseidon2MissingInput:
      return fmt::format(
          "Poseidon2 operation {} missing input for limb {} (new_start=true requires all inputs)",
          op(e.operation_index), e.got);
    case RunKind::UnknownTag:
      return fmt::format("Unknown tag: '{}'", e.text);
  }
  return "";
}

std::string debug_string(const CircuitError& e) { return debug_record(kind_name(e.kind), fields_of(e)); }

// ---- GenerationError ----

GenerationError GenerationError::invalid_parameter_count(std::uint64_t got, std::uint64_t expected) {
  // The received count comes first here, the reverse of the length mismatch factories above. Both
  // parameters have the same integer type, so arguments in the wrong order compile without
  // complaint.
  return {.kind = Kind::InvalidParameterCount, .got = got, .expected = expected};
}
GenerationError GenerationError::invalid_proof_shape(std::string text) {
  return {.kind = Kind::InvalidProofShape, .text = std::move(text)};
}

// There is no `fields_of` for this type, so equality rests on the debug text, which holds the kind
// name and whatever data that kind uses. Dropping a value from `debug_string` would make errors
// that differ only in it equal.
bool operator==(const GenerationError& a, const GenerationError& b) {
  return debug_string(a) == debug_string(b);
}

std::string error_message(const GenerationError& e) {
  switch (e.kind) {
    case GenerationError::Kind::MissingParameterError:
      return "Missing parameter for challenge generation";
    case GenerationError::Kind::InvalidParameterCount:
      return fmt::format(
          "Invalid number of parameters provided for challenge generation: got {}, expected {}", e.got,
          e.expected);
    case GenerationError::Kind::RandomizationError:
      return "The FRI batch randomization does not correspond to the ZK setting.";
    case GenerationError::Kind::InvalidPowWitness:
      return "Witness check failed during challenge generation.";
    case GenerationError::Kind::InvalidProofShape:
      return fmt::format("Invalid proof shape: {}", e.text);
  }
  return "";
}

// Writes the data by position and without field names: a received count of 3 where 5 were expected
// gives "InvalidParameterCount(3, 5)". The order is received then expected, as in the factory.
std::string debug_string(const GenerationError& e) {
  switch (e.kind) {
    case GenerationError::Kind::MissingParameterError:
      return "MissingParameterError";
    case GenerationError::Kind::InvalidParameterCount:
      return fmt::format("InvalidParameterCount({}, {})", e.got, e.expected);
    case GenerationError::Kind::RandomizationError:
      return "RandomizationError";
    case GenerationError::Kind::InvalidPowWitness:
      return "InvalidPowWitness";
    case GenerationError::Kind::InvalidProofShape:
      return fmt::format("InvalidProofShape({})", platform::debug_quote(e.text));
  }
  return "";
}

// GoogleTest finds `PrintTo` by argument-dependent lookup, which is why it sits in the namespace
// of the error types. Failed assertions then show the debug text of an error instead of its raw
// bytes.
void PrintTo(const CircuitBuilderError& error, std::ostream* os) { *os << debug_string(error); }
void PrintTo(const CircuitError& error, std::ostream* os) { *os << debug_string(error); }

}  // namespace gq::circuit
