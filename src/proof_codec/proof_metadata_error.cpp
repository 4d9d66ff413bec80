// Messages and debug forms of ProofMetadataError.
#include "proof_codec/proof_metadata_error.h"

#include <fmt/format.h>

#include "platform/debug_quote.h"
#include "platform/overloaded.h"
#include "proof_codec/detail/debug_format.h"

namespace gq::proof_codec {

namespace {

using E = ProofMetadataError;
using detail::npo_type_id;

}  // namespace

// The text is picked by the alternative that e.value holds. The overload set has no catch-all, so
// an alternative without a lambda fails to compile. std::visit needs one return type from the
// whole set, which is why plain literals are wrapped in std::string. Format arguments are matched
// by position: two of the same type in the wrong order still compile and give a wrong message.
std::string error_message(const ProofMetadataError& e) {
  return std::visit(
      platform::Overloaded{
          [](const E::ZeroRowCount&) { return std::string("primitive table row count must be non-zero"); },
          [](const E::ZeroLanes& v) { return fmt::format("`{}` lane count must be at least 1", v.field); },
          [](const E::ZeroNpoLanes& v) {
            // The op type goes through npo_type_id, as it does in debug_string, so both texts name
            // a table alike.
            return fmt::format("non-primitive table `{}` lane count must be at least 1",
                               npo_type_id(v.op_type));
          },
          [](const E::ZeroNpoRows& v) {
            return fmt::format("non-primitive table `{}` row count must be non-zero", npo_type_id(v.op_type));
          },
          [](const E::UnsupportedNpoAirVariant& v) {
            // name_of turns the enumerator into text, because fmt does not format a scoped enum by
            // itself.
            return fmt::format("non-primitive table `{}` has unsupported air_variant {}",
                               npo_type_id(v.op_type), name_of(v.air_variant));
          },
          [](const E::DuplicateNpoOpType& v) {
            // Both positions are given so that the pair can be found: first_index 1 and
            // duplicate_index 3 end the message with "appears at indices 1 and 3".
            return fmt::format("non-primitive op_type `{}` appears at indices {} and {}",
                               npo_type_id(v.op_type), v.first_index, v.duplicate_index);
          },
          [](const E::NpoLanesMismatch& v) {
            return fmt::format("non-primitive table `{}` lane count mismatch: expected {}, got {}",
                               npo_type_id(v.op_type), v.expected, v.got);
          },
          [](const E::BadMinTraceHeight& v) {
            // One text serves two cases: 0, and a value such as 48 that has more than one bit set.
            return fmt::format("minimum trace height must be a non-zero power of two (got {})", v.value);
          },
          [](const E::BadHornerPackedSteps& v) {
            // By this wording the refused values are 0 and 1. The 2 is part of the text and not
            // taken from the error, so it must be edited by hand if the limit changes.
            return fmt::format("horner_packed_steps must be at least 2 (got {})", v.value);
          },
          [](const E::PublicBindingExceedsLanes& v) {
            return fmt::format("public binding lanes {} exceed packed public lanes {}", v.binding_lanes,
                               v.public_lanes);
          },
          [](const E::PublicBindingMismatch& v) {
            // The two numbers correspond to the two public_binding_lanes fields of the metadata,
            // its own and the one inside table_packing.
            return fmt::format("public binding lanes mismatch: proof has {}, packing has {}", v.proof_lanes,
                               v.packing_lanes);
          },
          [](const E::PublicBindingValueCountOverflow& v) {
            return fmt::format("public binding lanes {} overflow for extension degree {}", v.binding_lanes,
                               v.ext_degree);
          },
          [](const E::ProofInstanceCountMismatch& v) {
            // All three counts are printed without naming a culprit, since any one may be the odd
            // one out: 5, 5 and 4 point to lookup_terminals.
            return fmt::format(
                "proof instance count mismatch: opened_values={}, degree_bits={}, lookup_terminals={}",
                v.opened_values, v.degree_bits, v.lookup_terminals);
          },
          [](const E::PreprocessedInstanceCountMismatch& v) {
            return fmt::format("preprocessed common data has {} instances, proof has {}", v.common_instances,
                               v.proof_instances);
          },
          [](const E::PreprocessedMatrixToInstanceOutOfBounds& v) {
            // The last number is a count, not the highest index: with 5 instances the valid
            // targets are 0 to 4, so instance 5 is already out of bounds.
            return fmt::format("preprocessed matrix {} maps to instance {}, but there are {} instances",
                               v.matrix_index, v.instance, v.instance_count);
          },
          [](const E::PreprocessedMissingInstanceMeta& v) {
            // Unlike the out-of-bounds case, this one is about an instance that has a place but no
            // metadata in it.
            return fmt::format("preprocessed matrix {} maps to instance {} with no metadata", v.matrix_index,
                               v.instance);
          },
          [](const E::PreprocessedMatrixIndexOutOfBounds& v) {
            // The opposite direction to the matrix-to-instance bounds error: here the instance's
            // own matrix_index is the value out of range.
            return fmt::format("preprocessed instance {} has matrix_index {}, but there are {} matrices",
                               v.instance, v.matrix_index, v.matrix_count);
          },
          [](const E::PreprocessedMatrixIndexMismatch& v) {
            // The leading number is an instance index here, but a matrix index in the owner
            // mismatch that follows, so the two texts must not be read alike.
            return fmt::format("preprocessed instance {} metadata matrix_index mismatch: expected {}, got {}",
                               v.instance, v.expected, v.got);
          },
          [](const E::PreprocessedMatrixOwnerMismatch& v) {
            return fmt::format("preprocessed matrix {} owner mismatch: expected {}, got {}", v.matrix_index,
                               v.expected, v.got);
          },
          [](const E::UnsupportedExtDegree& v) {
            // The list of degrees is plain text, so it has to be edited by hand whenever the set
            // of accepted degrees changes.
            return fmt::format("unsupported extension degree {} (supported: 1,2,4,5,6,8)", v.value);
          },
          [](const E::ExtDegreeMismatch& v) {
            // got fills the first placeholder and expected the second. With expected 2 and got 5
            // the text reads: proof ext_degree 5 does not match the verifier's expected trace
            // field (degree 2).
            return fmt::format(
                "proof ext_degree {} does not match the verifier's expected trace field (degree {})", v.got,
                v.expected);
          },
          [](const E::BinomialWMismatch&) {
            return std::string("proof binomial W does not match the verifier's expected trace field");
          },
          [](const E::QuinticReductionMismatch& v) {
            // got comes first here too, and as both are bool the compiler would not notice a swap.
            // fmt prints them as true and false.
            return fmt::format(
                "proof quintic-trinomial flag {} does not match the verifier's expected trace field ({})",
                v.got, v.expected);
          },
          [](const E::AluVariantMismatch& v) {
            return fmt::format("alu_variant mismatch: expected {}, got {}", name_of(v.expected),
                               name_of(v.got));
          },
          [](const E::NpoCountMismatch& v) {
            return fmt::format("non-primitive table count mismatch: expected {}, got {}", v.expected, v.got);
          },
          [](const E::NpoOpTypeMismatch& v) {
            return fmt::format("non-primitive op_type mismatch at index {}: expected {}, got {}", v.index,
                               npo_type_id(v.expected), npo_type_id(v.got));
          },
          [](const E::NpoAirVariantMismatch& v) {
            return fmt::format("non-primitive air_variant mismatch at index {}: expected {}, got {}", v.index,
                               name_of(v.expected), name_of(v.got));
          },
          [](const E::NpoPublicValueLenMismatch& v) {
            // This text speaks of lengths only; the error does not carry the public values
            // themselves.
            return fmt::format("non-primitive public_values length mismatch at index {}: expected {}, got {}",
                               v.index, v.expected, v.got);
          },
      },
      e.value);
}

// Names and fields are spelled out by hand, so renaming a struct or a member does not change these
// strings. A payload without a field name goes in parentheses, as in BadMinTraceHeight(48), and
// ZeroLanes passes its text through debug_quote.
std::string debug_string(const ProofMetadataError& e) {
  return std::visit(
      platform::Overloaded{
          [](const E::ZeroRowCount&) { return std::string("ZeroRowCount"); },
          [](const E::ZeroLanes& v) { return fmt::format("ZeroLanes({})", platform::debug_quote(v.field)); },
          [](const E::ZeroNpoLanes& v) { return fmt::format("ZeroNpoLanes({})", npo_type_id(v.op_type)); },
          [](const E::ZeroNpoRows& v) { return fmt::format("ZeroNpoRows({})", npo_type_id(v.op_type)); },
          [](const E::UnsupportedNpoAirVariant& v) {
            // {{ and }} are fmt's escapes for literal braces, while a single {} takes an argument.
            return fmt::format("UnsupportedNpoAirVariant {{ op_type: {}, air_variant: {} }}",
                               npo_type_id(v.op_type), name_of(v.air_variant));
          },
          [](const E::DuplicateNpoOpType& v) {
            return fmt::format("DuplicateNpoOpType {{ op_type: {}, first_index: {}, duplicate_index: {} }}",
                               npo_type_id(v.op_type), v.first_index, v.duplicate_index);
          },
          [](const E::NpoLanesMismatch& v) {
            return fmt::format("NpoLanesMismatch {{ op_type: {}, expected: {}, got: {} }}",
                               npo_type_id(v.op_type), v.expected, v.got);
          },
          [](const E::BadMinTraceHeight& v) { return fmt::format("BadMinTraceHeight({})", v.value); },
          [](const E::BadHornerPackedSteps& v) { return fmt::format("BadHornerPackedSteps({})", v.value); },
          [](const E::PublicBindingExceedsLanes& v) {
            return fmt::format("PublicBindingExceedsLanes {{ binding_lanes: {}, public_lanes: {} }}",
                               v.binding_lanes, v.public_lanes);
          },
          [](const E::PublicBindingMismatch& v) {
            return fmt::format("PublicBindingMismatch {{ proof_lanes: {}, packing_lanes: {} }}",
                               v.proof_lanes, v.packing_lanes);
          },
          [](const E::PublicBindingValueCountOverflow& v) {
            return fmt::format("PublicBindingValueCountOverflow {{ binding_lanes: {}, ext_degree: {} }}",
                               v.binding_lanes, v.ext_degree);
          },
          [](const E::ProofInstanceCountMismatch& v) {
            return fmt::format(
                "ProofInstanceCountMismatch {{ opened_values: {}, degree_bits: {}, lookup_terminals: {} }}",
                v.opened_values, v.degree_bits, v.lookup_terminals);
          },
          [](const E::PreprocessedInstanceCountMismatch& v) {
            return fmt::format(
                "PreprocessedInstanceCountMismatch {{ common_instances: {}, proof_instances: {} }}",
                v.common_instances, v.proof_instances);
          },
          [](const E::PreprocessedMatrixToInstanceOutOfBounds& v) {
            // The literal is split inside the last field. The compiler joins the two pieces, so
            // the space that ends the first one is what separates the label from its number, as in
            // instance_count: 5.
            return fmt::format(
                "PreprocessedMatrixToInstanceOutOfBounds {{ matrix_index: {}, instance: {}, instance_count: "
                "{} }}",
                v.matrix_index, v.instance, v.instance_count);
          },
          [](const E::PreprocessedMissingInstanceMeta& v) {
            return fmt::format("PreprocessedMissingInstanceMeta {{ matrix_index: {}, instance: {} }}",
                               v.matrix_index, v.instance);
          },
          [](const E::PreprocessedMatrixIndexOutOfBounds& v) {
            // instance leads here, although matrix_index leads in the two variants before; the
            // order follows the struct.
            return fmt::format(
                "PreprocessedMatrixIndexOutOfBounds {{ instance: {}, matrix_index: {}, matrix_count: {} }}",
                v.instance, v.matrix_index, v.matrix_count);
          },
          [](const E::PreprocessedMatrixIndexMismatch& v) {
            return fmt::format("PreprocessedMatrixIndexMismatch {{ instance: {}, expected: {}, got: {} }}",
                               v.instance, v.expected, v.got);
          },
          [](const E::PreprocessedMatrixOwnerMismatch& v) {
            return fmt::format(
                "PreprocessedMatrixOwnerMismatch {{ matrix_index: {}, expected: {}, got: {} }}",
                v.matrix_index, v.expected, v.got);
          },
          [](const E::UnsupportedExtDegree& v) { return fmt::format("UnsupportedExtDegree({})", v.value); },
          [](const E::ExtDegreeMismatch& v) {
            // expected comes first, the other way round from error_message: expected 2 and got 5
            // give ExtDegreeMismatch { expected: 2, got: 5 }.
            return fmt::format("ExtDegreeMismatch {{ expected: {}, got: {} }}", v.expected, v.got);
          },
          [](const E::BinomialWMismatch&) { return std::string("BinomialWMismatch"); },
          [](const E::QuinticReductionMismatch& v) {
            // Also the reverse of the message: a proof flag of true against an expected false
            // gives QuinticReductionMismatch { expected: false, got: true }.
            return fmt::format("QuinticReductionMismatch {{ expected: {}, got: {} }}", v.expected, v.got);
          },
          [](const E::AluVariantMismatch& v) {
            return fmt::format("AluVariantMismatch {{ expected: {}, got: {} }}", name_of(v.expected),
                               name_of(v.got));
          },
          [](const E::NpoCountMismatch& v) {
            return fmt::format("NpoCountMismatch {{ expected: {}, got: {} }}", v.expected, v.got);
          },
          [](const E::NpoOpTypeMismatch& v) {
            // Both names go through npo_type_id and not debug_quote, so an op type looks the same
            // here as in the variants about a single table.
            return fmt::format("NpoOpTypeMismatch {{ index: {}, expected: {}, got: {} }}", v.index,
                               npo_type_id(v.expected), npo_type_id(v.got));
          },
          [](const E::NpoAirVariantMismatch& v) {
            return fmt::format("NpoAirVariantMismatch {{ index: {}, expected: {}, got: {} }}", v.index,
                               name_of(v.expected), name_of(v.got));
          },
          [](const E::NpoPublicValueLenMismatch& v) {
            // Index 0, expected 8 and got 7 give NpoPublicValueLenMismatch { index: 0, expected:
            // 8, got: 7 }. All three share one type, so only their order keeps them apart.
            return fmt::format("NpoPublicValueLenMismatch {{ index: {}, expected: {}, got: {} }}", v.index,
                               v.expected, v.got);
          },
      },
      e.value);
}

}  // namespace gq::proof_codec
