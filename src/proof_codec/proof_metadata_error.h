/*
 * Describes the refusal of a proof's metadata as a value: one small struct per reason, with the
 * numbers or names that explain it, held in a std::variant. Code that finds a fault builds one of
 * the structs and the converting constructor wraps it. The result can be compared with == or
 * passed to error_message or debug_string, which both visit the variant. A further reason
 * therefore takes a struct, an entry in Variant and a lambda in both functions.
 */
#pragma once
// ProofMetadataError: why a circuit batch proof's metadata is refused, 28 variants in declaration
// order. Each has one display message (error_message) and a debug form (debug_string) of the
// derived kind: Name, Name(payload) or Name { field: value, ... } in declaration order, texts
// quoted, op types as NpoTypeId(name).
//
// `op_type` fields hold a non-primitive operation type's name; sizes are unsigned 64-bit.
// ExtDegreeMismatch and QuinticReductionMismatch put `got` before `expected` in their messages,
// unlike their declaration (and debug) order.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "proof_codec/air_variant.h"

namespace gq::proof_codec {

// The nested structs are aggregates, so positional initialisation follows the order of their
// members: ExtDegreeMismatch{2, 5} means expected 2, got 5. Swapping two members of equal type
// would silently change the meaning of such code.
struct ProofMetadataError {
  struct ZeroRowCount {
    friend bool operator==(const ZeroRowCount&, const ZeroRowCount&) = default;
  };
  // `field` is "public_lanes" or "alu_lanes".
  struct ZeroLanes {
    // A view that owns no text: the characters must outlive the error, as those of a string
    // literal do. The other text payloads in this type are std::string and own theirs.
    std::string_view field;
    friend bool operator==(const ZeroLanes&, const ZeroLanes&) = default;
  };
  struct ZeroNpoLanes {
    std::string op_type;
    friend bool operator==(const ZeroNpoLanes&, const ZeroNpoLanes&) = default;
  };
  struct ZeroNpoRows {
    std::string op_type;
    friend bool operator==(const ZeroNpoRows&, const ZeroNpoRows&) = default;
  };
  struct UnsupportedNpoAirVariant {
    std::string op_type;
    AirVariant air_variant = AirVariant::Baseline;
    friend bool operator==(const UnsupportedNpoAirVariant&, const UnsupportedNpoAirVariant&) = default;
  };
  struct DuplicateNpoOpType {
    std::string op_type;
    std::uint64_t first_index = 0, duplicate_index = 0;
    friend bool operator==(const DuplicateNpoOpType&, const DuplicateNpoOpType&) = default;
  };
  struct NpoLanesMismatch {
    std::string op_type;
    std::uint64_t expected = 0, got = 0;
    friend bool operator==(const NpoLanesMismatch&, const NpoLanesMismatch&) = default;
  };
  struct BadMinTraceHeight {
    std::uint64_t value = 0;
    friend bool operator==(const BadMinTraceHeight&, const BadMinTraceHeight&) = default;
  };
  struct BadHornerPackedSteps {
    std::uint64_t value = 0;
    friend bool operator==(const BadHornerPackedSteps&, const BadHornerPackedSteps&) = default;
  };
  struct PublicBindingExceedsLanes {
    std::uint64_t binding_lanes = 0, public_lanes = 0;
    friend bool operator==(const PublicBindingExceedsLanes&, const PublicBindingExceedsLanes&) = default;
  };
  struct PublicBindingMismatch {
    std::uint64_t proof_lanes = 0, packing_lanes = 0;
    friend bool operator==(const PublicBindingMismatch&, const PublicBindingMismatch&) = default;
  };
  struct PublicBindingValueCountOverflow {
    std::uint64_t binding_lanes = 0, ext_degree = 0;
    friend bool operator==(const PublicBindingValueCountOverflow&,
                           const PublicBindingValueCountOverflow&) = default;
  };
  struct ProofInstanceCountMismatch {
    // Three counts with no expected or got among them, because none is marked as the reference.
    std::uint64_t opened_values = 0, degree_bits = 0, lookup_terminals = 0;
    friend bool operator==(const ProofInstanceCountMismatch&, const ProofInstanceCountMismatch&) = default;
  };
  struct PreprocessedInstanceCountMismatch {
    std::uint64_t common_instances = 0, proof_instances = 0;
    friend bool operator==(const PreprocessedInstanceCountMismatch&,
                           const PreprocessedInstanceCountMismatch&) = default;
  };
  struct PreprocessedMatrixToInstanceOutOfBounds {
    // instance is the refused entry and matrix_index the matrix it belongs to. Valid entries lie
    // below instance_count, so instance 5 of 5 is refused.
    std::uint64_t matrix_index = 0, instance = 0, instance_count = 0;
    friend bool operator==(const PreprocessedMatrixToInstanceOutOfBounds&,
                           const PreprocessedMatrixToInstanceOutOfBounds&) = default;
  };
  struct PreprocessedMissingInstanceMeta {
    // Possible because the common data stores an instance's metadata as an optional: the entry for
    // this instance can be empty.
    std::uint64_t matrix_index = 0, instance = 0;
    friend bool operator==(const PreprocessedMissingInstanceMeta&,
                           const PreprocessedMissingInstanceMeta&) = default;
  };
  struct PreprocessedMatrixIndexOutOfBounds {
    // Here matrix_index is the refused value and instance says where it was found, the roles
    // swapped against PreprocessedMatrixToInstanceOutOfBounds.
    std::uint64_t instance = 0, matrix_index = 0, matrix_count = 0;
    friend bool operator==(const PreprocessedMatrixIndexOutOfBounds&,
                           const PreprocessedMatrixIndexOutOfBounds&) = default;
  };
  struct PreprocessedMatrixIndexMismatch {
    // expected and got are matrix indices, and instance tells whose metadata holds the wrong one.
    std::uint64_t instance = 0, expected = 0, got = 0;
    friend bool operator==(const PreprocessedMatrixIndexMismatch&,
                           const PreprocessedMatrixIndexMismatch&) = default;
  };
  struct PreprocessedMatrixOwnerMismatch {
    // Keyed by matrix, unlike the struct above, which is keyed by instance.
    std::uint64_t matrix_index = 0, expected = 0, got = 0;
    friend bool operator==(const PreprocessedMatrixOwnerMismatch&,
                           const PreprocessedMatrixOwnerMismatch&) = default;
  };
  struct UnsupportedExtDegree {
    std::uint64_t value = 0;
    friend bool operator==(const UnsupportedExtDegree&, const UnsupportedExtDegree&) = default;
  };
  struct ExtDegreeMismatch {
    std::uint64_t expected = 0, got = 0;
    friend bool operator==(const ExtDegreeMismatch&, const ExtDegreeMismatch&) = default;
  };
  struct BinomialWMismatch {
    // With no members, two of these are always equal, and neither W value can be learned from the
    // error.
    friend bool operator==(const BinomialWMismatch&, const BinomialWMismatch&) = default;
  };
  struct QuinticReductionMismatch {
    bool expected = false, got = false;
    friend bool operator==(const QuinticReductionMismatch&, const QuinticReductionMismatch&) = default;
  };
  struct AluVariantMismatch {
    AirVariant expected = AirVariant::Baseline, got = AirVariant::Baseline;
    friend bool operator==(const AluVariantMismatch&, const AluVariantMismatch&) = default;
  };
  struct NpoCountMismatch {
    std::uint64_t expected = 0, got = 0;
    friend bool operator==(const NpoCountMismatch&, const NpoCountMismatch&) = default;
  };
  struct NpoOpTypeMismatch {
    std::uint64_t index = 0;
    // Owned copies of both names, so the error stays usable after the compared tables are gone.
    std::string expected, got;
    friend bool operator==(const NpoOpTypeMismatch&, const NpoOpTypeMismatch&) = default;
  };
  struct NpoAirVariantMismatch {
    std::uint64_t index = 0;
    AirVariant expected = AirVariant::Baseline, got = AirVariant::Baseline;
    friend bool operator==(const NpoAirVariantMismatch&, const NpoAirVariantMismatch&) = default;
  };
  struct NpoPublicValueLenMismatch {
    std::uint64_t index = 0, expected = 0, got = 0;
    friend bool operator==(const NpoPublicValueLenMismatch&, const NpoPublicValueLenMismatch&) = default;
  };

  using Variant =
      std::variant<ZeroRowCount, ZeroLanes, ZeroNpoLanes, ZeroNpoRows, UnsupportedNpoAirVariant,
                   DuplicateNpoOpType, NpoLanesMismatch, BadMinTraceHeight, BadHornerPackedSteps,
                   PublicBindingExceedsLanes, PublicBindingMismatch, PublicBindingValueCountOverflow,
                   ProofInstanceCountMismatch, PreprocessedInstanceCountMismatch,
                   PreprocessedMatrixToInstanceOutOfBounds, PreprocessedMissingInstanceMeta,
                   PreprocessedMatrixIndexOutOfBounds, PreprocessedMatrixIndexMismatch,
                   PreprocessedMatrixOwnerMismatch, UnsupportedExtDegree, ExtDegreeMismatch,
                   BinomialWMismatch, QuinticReductionMismatch, AluVariantMismatch, NpoCountMismatch,
                   NpoOpTypeMismatch, NpoAirVariantMismatch, NpoPublicValueLenMismatch>;

  // Public, so that error_message and debug_string can visit it directly and a caller can ask for
  // one reason with std::holds_alternative or std::get_if.
  Variant value;

  // Lets a struct such as UnsupportedExtDegree{3} be returned where a ProofMetadataError is
  // expected. The constraint rules out types the variant cannot be built from already at overload
  // resolution. There is no default constructor, so an error has to be given its reason when it is
  // made.
  template <class V>
  requires std::is_constructible_v<Variant, V> ProofMetadataError(V v)
      : value(std::move(v)) {}  // NOLINT: every variant converts implicitly

  // The held alternative counts as well as its members: BadMinTraceHeight{3} and
  // UnsupportedExtDegree{3} are different although both hold 3.
  friend bool operator==(const ProofMetadataError&, const ProofMetadataError&) = default;
};

std::string error_message(const ProofMetadataError& e);
std::string debug_string(const ProofMetadataError& e);

}  // namespace gq::proof_codec
