// The circuit prover's error texts, the debug forms of its records, and the order in which the
// metadata checks pick an error.

#include <gtest/gtest.h>

#include "final_layer_fixtures.h"
#include "proof_codec/batch_prover_error.h"
#include "proof_codec/certificate_codec_error.h"
#include "proof_codec/fri_shape.h"
#include "proof_codec/proof_metadata_validation.h"
#include "proof_codec/table_packing.h"

namespace gq::proof_codec {
namespace {

using ME = ProofMetadataError;
using Metadata = GoldilocksBlake3BatchStarkProofMetadata;
using field::Goldilocks;

// One row per error alternative: the value, its text for users and its debug form. Rows are
// matched to alternatives by position, so their order matters.
struct ErrorCase {
  ProofMetadataError error;
  const char* message;
  const char* debug;
};

TEST(ProverErrorsTest, MetadataErrorsHaveTheirMessagesAndDebugForms) {
  const auto B = AirVariant::Baseline;
  const auto O = AirVariant::Optimized;
  // Where a row has several numbers they all differ, so a text that swaps two fields fails. Some
  // messages name the fields in another order than the record: ExtDegreeMismatch{2, 4} holds
  // expected then got, but its message opens with the 4. Op types print bare inside
  // NpoTypeId(...), while plain strings such as "public_lanes" print in quotes.
  const ErrorCase cases[] = {
      {ME::ZeroRowCount{}, "primitive table row count must be non-zero", "ZeroRowCount"},
      {ME::ZeroLanes{"public_lanes"}, "`public_lanes` lane count must be at least 1",
       "ZeroLanes(\"public_lanes\")"},
      {ME::ZeroNpoLanes{"recompose"},
       "non-primitive table `NpoTypeId(recompose)` lane count must be at least 1",
       "ZeroNpoLanes(NpoTypeId(recompose))"},
      {ME::ZeroNpoRows{"recompose"}, "non-primitive table `NpoTypeId(recompose)` row count must be non-zero",
       "ZeroNpoRows(NpoTypeId(recompose))"},
      {ME::UnsupportedNpoAirVariant{"r", O},
       "non-primitive table `NpoTypeId(r)` has unsupported air_variant Optimized",
       "UnsupportedNpoAirVariant { op_type: NpoTypeId(r), air_variant: Optimized }"},
      {ME::DuplicateNpoOpType{"recompose", 0, 2},
       "non-primitive op_type `NpoTypeId(recompose)` appears at indices 0 and 2",
       "DuplicateNpoOpType { op_type: NpoTypeId(recompose), first_index: 0, duplicate_index: 2 }"},
      {ME::NpoLanesMismatch{"r", 2, 3},
       "non-primitive table `NpoTypeId(r)` lane count mismatch: expected 2, got 3",
       "NpoLanesMismatch { op_type: NpoTypeId(r), expected: 2, got: 3 }"},
      {ME::BadMinTraceHeight{3}, "minimum trace height must be a non-zero power of two (got 3)",
       "BadMinTraceHeight(3)"},
      {ME::BadHornerPackedSteps{1}, "horner_packed_steps must be at least 2 (got 1)",
       "BadHornerPackedSteps(1)"},
      {ME::PublicBindingExceedsLanes{11, 10}, "public binding lanes 11 exceed packed public lanes 10",
       "PublicBindingExceedsLanes { binding_lanes: 11, public_lanes: 10 }"},
      {ME::PublicBindingMismatch{4, 5}, "public binding lanes mismatch: proof has 4, packing has 5",
       "PublicBindingMismatch { proof_lanes: 4, packing_lanes: 5 }"},
      {ME::PublicBindingValueCountOverflow{1, 2}, "public binding lanes 1 overflow for extension degree 2",
       "PublicBindingValueCountOverflow { binding_lanes: 1, ext_degree: 2 }"},
      {ME::ProofInstanceCountMismatch{1, 2, 3},
       "proof instance count mismatch: opened_values=1, degree_bits=2, lookup_terminals=3",
       "ProofInstanceCountMismatch { opened_values: 1, degree_bits: 2, lookup_terminals: 3 }"},
      {ME::PreprocessedInstanceCountMismatch{4, 5}, "preprocessed common data has 4 instances, proof has 5",
       "PreprocessedInstanceCountMismatch { common_instances: 4, proof_instances: 5 }"},
      {ME::PreprocessedMatrixToInstanceOutOfBounds{1, 7, 3},
       "preprocessed matrix 1 maps to instance 7, but there are 3 instances",
       "PreprocessedMatrixToInstanceOutOfBounds { matrix_index: 1, instance: 7, instance_count: 3 }"},
      {ME::PreprocessedMissingInstanceMeta{1, 2}, "preprocessed matrix 1 maps to instance 2 with no metadata",
       "PreprocessedMissingInstanceMeta { matrix_index: 1, instance: 2 }"},
      {ME::PreprocessedMatrixIndexOutOfBounds{2, 5, 3},
       "preprocessed instance 2 has matrix_index 5, but there are 3 matrices",
       "PreprocessedMatrixIndexOutOfBounds { instance: 2, matrix_index: 5, matrix_count: 3 }"},
      {ME::PreprocessedMatrixIndexMismatch{2, 0, 1},
       "preprocessed instance 2 metadata matrix_index mismatch: expected 0, got 1",
       "PreprocessedMatrixIndexMismatch { instance: 2, expected: 0, got: 1 }"},
      {ME::PreprocessedMatrixOwnerMismatch{0, 2, 1}, "preprocessed matrix 0 owner mismatch: expected 2, got 1",
       "PreprocessedMatrixOwnerMismatch { matrix_index: 0, expected: 2, got: 1 }"},
      {ME::UnsupportedExtDegree{3}, "unsupported extension degree 3 (supported: 1,2,4,5,6,8)",
       "UnsupportedExtDegree(3)"},
      {ME::ExtDegreeMismatch{2, 4},
       "proof ext_degree 4 does not match the verifier's expected trace field (degree 2)",
       "ExtDegreeMismatch { expected: 2, got: 4 }"},
      {ME::BinomialWMismatch{}, "proof binomial W does not match the verifier's expected trace field",
       "BinomialWMismatch"},
      {ME::QuinticReductionMismatch{false, true},
       "proof quintic-trinomial flag true does not match the verifier's expected trace field (false)",
       "QuinticReductionMismatch { expected: false, got: true }"},
      {ME::AluVariantMismatch{O, B}, "alu_variant mismatch: expected Optimized, got Baseline",
       "AluVariantMismatch { expected: Optimized, got: Baseline }"},
      {ME::NpoCountMismatch{3, 2}, "non-primitive table count mismatch: expected 3, got 2",
       "NpoCountMismatch { expected: 3, got: 2 }"},
      {ME::NpoOpTypeMismatch{1, "recompose", "recompose/coeff"},
       "non-primitive op_type mismatch at index 1: expected NpoTypeId(recompose), got "
       "NpoTypeId(recompose/coeff)",
       "NpoOpTypeMismatch { index: 1, expected: NpoTypeId(recompose), got: NpoTypeId(recompose/coeff) }"},
      {ME::NpoAirVariantMismatch{1, B, O},
       "non-primitive air_variant mismatch at index 1: expected Baseline, got Optimized",
       "NpoAirVariantMismatch { index: 1, expected: Baseline, got: Optimized }"},
      {ME::NpoPublicValueLenMismatch{0, 10, 9},
       "non-primitive public_values length mismatch at index 0: expected 10, got 9",
       "NpoPublicValueLenMismatch { index: 0, expected: 10, got: 9 }"},
  };
  // A new alternative stops the build here until the table is extended. With the row count below
  // and the index check in the loop, this shows that each alternative has exactly one row.
  static_assert(std::variant_size_v<ProofMetadataError::Variant> == 28);
  ASSERT_EQ(std::size(cases), 28u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].debug);
    EXPECT_EQ(cases[i].error.value.index(), i);  // the table follows the declaration order
    EXPECT_EQ(error_message(cases[i].error), cases[i].message);
    EXPECT_EQ(debug_string(cases[i].error), cases[i].debug);
  }
}

TEST(ProverErrorsTest, BatchProverErrorsPrintTheirDebugForms) {
  using BE = BatchProverError;
  // Covers the three shapes of the debug form: a bare name for an error without data, a name with
  // its value in parentheses, and another error nested inside, as in
  // InvalidMetadata(ZeroRowCount).
  EXPECT_EQ(debug_string(BE::UnsupportedDegree{3}), "UnsupportedDegree(3)");
  EXPECT_EQ(debug_string(BE::MissingWForExtension{}), "MissingWForExtension");
  EXPECT_EQ(debug_string(BE::Verify{"public binding lanes (3) exceed public trace values (2)"}),
            "Verify(\"public binding lanes (3) exceed public trace values (2)\")");
  // Quotes inside the text must come out with a backslash before them, as the surrounding quotes
  // would otherwise be ambiguous.
  EXPECT_EQ(debug_string(BE::Verify{"a \"quoted\" text"}), "Verify(\"a \\\"quoted\\\" text\")");
  EXPECT_EQ(debug_string(BE::MissingTableProver{"recompose"}), "MissingTableProver(NpoTypeId(recompose))");
  EXPECT_EQ(debug_string(BE::InvalidMetadata{ME::ZeroRowCount{}}), "InvalidMetadata(ZeroRowCount)");
  EXPECT_EQ(debug_string(BE::InvalidMetadata{ME::ZeroLanes{"alu_lanes"}}),
            "InvalidMetadata(ZeroLanes(\"alu_lanes\"))");
}

TEST(ProverErrorsTest, CodecErrorKindsHaveTheirCodesNamesAndMessages) {
  using C = CertificateCodecError;
  // The codes run from 0 to 15 without a gap, in the order of the rows.
  const struct {
    C kind;
    int code;
    const char* name;
    const char* message;  // empty where the text is ours to choose
  } cases[] = {
      {C::WontImplement, 0, "WontImplement", ""},
      {C::NotYetImplemented, 1, "NotYetImplemented", ""},
      {C::SerializeBufferFull, 2, "SerializeBufferFull", "The serialize buffer is full"},
      {C::SerializeSeqLengthUnknown, 3, "SerializeSeqLengthUnknown",
       "The length of a sequence must be known"},
      {C::DeserializeUnexpectedEnd, 4, "DeserializeUnexpectedEnd",
       "Hit the end of buffer, expected more data"},
      {C::DeserializeBadVarint, 5, "DeserializeBadVarint", ""},
      {C::DeserializeBadBool, 6, "DeserializeBadBool", "Found a bool that wasn't 0 or 1"},
      {C::DeserializeBadChar, 7, "DeserializeBadChar", "Found an invalid unicode char"},
      {C::DeserializeBadUtf8, 8, "DeserializeBadUtf8", "Tried to parse invalid utf-8"},
      {C::DeserializeBadOption, 9, "DeserializeBadOption", "Found an Option discriminant that wasn't 0 or 1"},
      {C::DeserializeBadEnum, 10, "DeserializeBadEnum", ""},
      {C::DeserializeBadEncoding, 11, "DeserializeBadEncoding", "The original data was not well encoded"},
      {C::DeserializeBadCrc, 12, "DeserializeBadCrc", "Bad CRC while deserializing"},
      {C::SerializeCustom, 13, "SerializeCustom", ""},
      {C::DeserializeCustom, 14, "DeserializeCustom", ""},
      {C::CollectTextError, 15, "CollectTextError", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pins the numeric value of the enumerator, so inserting or reordering kinds fails here even
    // when the names and messages still agree.
    EXPECT_EQ(static_cast<int>(c.kind), c.code);
    EXPECT_EQ(debug_name(c.kind), c.name);
    // An empty expected text is no claim that the message is empty: for these rows the check is
    // just that some message exists.
    if (*c.message != '\0') {
      EXPECT_EQ(error_message(c.kind), c.message);
    } else {
      EXPECT_FALSE(error_message(c.kind).empty());
    }
  }
}

TEST(ProverErrorsTest, RecordsPrintTheirDebugForms) {
  // Positional values in the order the debug form prints them: public lanes, ALU lanes, the
  // per-table list, minimum height, Horner steps, binding lanes. The empty list prints as [].
  TablePacking packing{5, 4, {}, 64, 5, 5};
  EXPECT_EQ(debug_string(packing),
            "TablePacking { public_lanes: 5, alu_lanes: 4, npo_lanes: [], min_trace_height: 64, "
            "horner_packed_steps: 5, public_binding_lanes: 5 }");
  // Three calls leave two entries, because the third finds "recompose" again. The entry keeps its
  // first place in the list and takes the new count, 3.
  push_npo_lanes_entry(packing, "recompose", 2);
  push_npo_lanes_entry(packing, "recompose/coeff", 0);  // stored as 1
  push_npo_lanes_entry(packing, "recompose", 3);        // overwritten in place
  EXPECT_EQ(debug_string(packing),
            "TablePacking { public_lanes: 5, alu_lanes: 4, npo_lanes: [(\"recompose\", 3), "
            "(\"recompose/coeff\", 1)], "
            "min_trace_height: 64, horner_packed_steps: 5, public_binding_lanes: 5 }");
  EXPECT_EQ(packing.npo_lanes_for("recompose/coeff"), 1u);
  // Lookup needs the whole name. "recompose/" extends one stored name and is a prefix of the
  // other, yet matches neither, and the result is an absent value, not a default count.
  EXPECT_EQ(packing.npo_lanes_for("recompose/"), std::nullopt);
  // The defaults sit on the lowest values that validate_proof_metadata accepts: one lane each,
  // height 1, two Horner steps, zero binding lanes.
  EXPECT_EQ(debug_string(TablePacking{}),
            "TablePacking { public_lanes: 1, alu_lanes: 1, npo_lanes: [], min_trace_height: 1, "
            "horner_packed_steps: 2, public_binding_lanes: 0 }");
  EXPECT_EQ(
      debug_string(final_layer_fri_shape),
      "GoldilocksBlake3FriShape { log_blowup: 5, log_final_poly_len: 2, max_log_arity: 3, num_queries: 12, "
      "commit_pow_bits: 0, query_pow_bits: 0, cap_height: 4 }");
  std::vector<std::uint8_t> shape;
  serialize_fri_shape(final_layer_fri_shape, shape);
  // The fields go out in the order of the debug form above, and as all are below 128 each takes
  // one byte, seven in total.
  EXPECT_EQ(shape, (std::vector<std::uint8_t>{5, 2, 3, 12, 0, 0, 4}));
  shape.clear();
  // 128 is the first value that needs two bytes in the seven-bit encoding, so the size is 2 + 6 *
  // 1 = 8. The buffer was emptied first, so the count covers this shape alone.
  serialize_fri_shape({{128, 0, 0, 0, 0, 0}, 0}, shape);
  EXPECT_EQ(shape.size(), 8u);
  EXPECT_EQ(name_of(AirVariant::Baseline), "Baseline");
  EXPECT_EQ(name_of(AirVariant::Optimized), "Optimized");
}

// A metadata that passes every check: the final layer's packing and a real preprocessed layout
// (four instances, instance 0 owning the one matrix).
Metadata valid_metadata() {
  // The base that the cases below damage. It must pass as it stands, or a case would report this
  // fault in place of its own; the "valid" case checks that.
  Metadata m;
  m.table_packing = {10, 8, {{"recompose", 2}, {"recompose/coeff", 2}}, 256, 5, 10};
  // Has to equal the last value of the packing above, and must not exceed the packing's public
  // lanes, which are also 10.
  m.public_binding_lanes = 10;
  m.primitive_rows = {1, 2, 3};
  m.ext_degree = 2;
  m.binomial_w = Goldilocks(7);
  m.non_primitives = {{"recompose", 4, 2, {}, AirVariant::Baseline},
                      {"recompose/coeff", 4, 2, {}, AirVariant::Baseline}};
  // Built anew on each call, so the edits to owners and instance entries below change a private
  // copy and not the shared proof fixture.
  m.preprocessed_common = serialized_stark_common(test::mixed_proof().common);
  return m;
}

// Folds both outcomes into one string, so that a table row can expect either success or an exact
// error with its fields. "ok" is not the debug form of an error.
std::string check(const Metadata& m) {
  const auto r = validate_proof_metadata(m);
  return r ? std::string("ok") : debug_string(r.error());
}

TEST(ProverErrorsTest, MetadataChecksRunInTheirOrder) {
  using Edit = void (*)(Metadata&);
  // The rows with two faults are what fix the order; the others show that a single fault gets its
  // own error. Some single edits also cause a second fault: a packing binding of 11 exceeds the 10
  // lanes and differs from the proof's 10, and the excess is reported.
  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; one with a capture
    // would not convert.
    Edit edit;
    const char* expected;
  } cases[] = {
      {"valid", [](Metadata&) {}, "ok"},
      {"ext degree 0", [](Metadata& m) { m.ext_degree = 0; }, "UnsupportedExtDegree(0)"},
      {"ext degree 3 before zero rows",
       [](Metadata& m) {
         // Both the degree and a row count are wrong here. The degree must be reported, so it is
         // checked before the rows.
         m.ext_degree = 3;
         m.primitive_rows[0] = 0;
       },
       "UnsupportedExtDegree(3)"},
      {"ext degree 7", [](Metadata& m) { m.ext_degree = 7; }, "UnsupportedExtDegree(7)"},
      {"ext degree 9", [](Metadata& m) { m.ext_degree = 9; }, "UnsupportedExtDegree(9)"},
      {"ext degree 8", [](Metadata& m) { m.ext_degree = 8; }, "ok"},
      {"zero ALU rows", [](Metadata& m) { m.primitive_rows[2] = 0; }, "ZeroRowCount"},
      {"zero public lanes before zero ALU lanes",
       [](Metadata& m) {
         // Zero public lanes also leave the 10 binding lanes above the limit, so this row shows
         // that both lane counts are tested after the public one and that the binding comes later
         // still.
         m.table_packing.public_lanes = 0;
         m.table_packing.alu_lanes = 0;
       },
       "ZeroLanes(\"public_lanes\")"},
      {"zero ALU lanes", [](Metadata& m) { m.table_packing.alu_lanes = 0; }, "ZeroLanes(\"alu_lanes\")"},
      {"zero npo lanes", [](Metadata& m) { m.table_packing.npo_lanes[1].lanes = 0; },
       "ZeroNpoLanes(NpoTypeId(recompose/coeff))"},
      {"binding above the public lanes", [](Metadata& m) { m.table_packing.public_binding_lanes = 11; },
       "PublicBindingExceedsLanes { binding_lanes: 11, public_lanes: 10 }"},
      {"minimum height 0", [](Metadata& m) { m.table_packing.min_trace_height = 0; }, "BadMinTraceHeight(0)"},
      {"minimum height 3", [](Metadata& m) { m.table_packing.min_trace_height = 3; }, "BadMinTraceHeight(3)"},
      {"minimum height 1", [](Metadata& m) { m.table_packing.min_trace_height = 1; }, "ok"},
      {"horner steps 1", [](Metadata& m) { m.table_packing.horner_packed_steps = 1; },
       "BadHornerPackedSteps(1)"},
      {"horner steps 2", [](Metadata& m) { m.table_packing.horner_packed_steps = 2; }, "ok"},
      {"binding differs from the packing's", [](Metadata& m) { m.public_binding_lanes = 9; },
       "PublicBindingMismatch { proof_lanes: 9, packing_lanes: 10 }"},
      {"zero npo rows before zero npo lanes",
       [](Metadata& m) {
         // Within one entry the rows are looked at before the lanes.
         m.non_primitives[1].rows = 0;
         m.non_primitives[1].lanes = 0;
       },
       "ZeroNpoRows(NpoTypeId(recompose/coeff))"},
      {"zero entry lanes", [](Metadata& m) { m.non_primitives[0].lanes = 0; },
       "ZeroNpoLanes(NpoTypeId(recompose))"},
      {"optimized table", [](Metadata& m) { m.non_primitives[0].air_variant = AirVariant::Optimized; },
       "UnsupportedNpoAirVariant { op_type: NpoTypeId(recompose), air_variant: Optimized }"},
      {"duplicate at 0 and 2",
       [](Metadata& m) {
         // The base has entries 0 and 1, so this one lands at index 2 and repeats the name at
         // index 0. The error must carry both positions.
         m.non_primitives.push_back({"recompose", 1, 1, {}, AirVariant::Baseline});
       },
       "DuplicateNpoOpType { op_type: NpoTypeId(recompose), first_index: 0, duplicate_index: 2 }"},
      {"entry 1 fails before the duplicate at 2",
       [](Metadata& m) {
         // Entries are taken one after another, with the duplicate test part of the same walk. The
         // zero rows at index 1 are therefore met before the repeated name at index 2; a separate
         // pass for duplicates at the start would change the result.
         m.non_primitives[1].rows = 0;
         m.non_primitives.push_back({"recompose", 1, 1, {}, AirVariant::Baseline});
       },
       "ZeroNpoRows(NpoTypeId(recompose/coeff))"},
      {"matrix owner out of range", [](Metadata& m) { m.preprocessed_common->matrix_to_instance[0] = 4; },
       "PreprocessedMatrixToInstanceOutOfBounds { matrix_index: 0, instance: 4, instance_count: 4 }"},
      {"owner without meta", [](Metadata& m) { m.preprocessed_common->matrix_to_instance[0] = 2; },
       "PreprocessedMissingInstanceMeta { matrix_index: 0, instance: 2 }"},
      {"meta naming another matrix",
       [](Metadata& m) { m.preprocessed_common->instances[0]->matrix_index = 1; },
       "PreprocessedMatrixIndexMismatch { instance: 0, expected: 0, got: 1 }"},
      {"meta beyond the matrices",
       [](Metadata& m) {
         // Instance 2 has no entry in the base. Giving it one that names matrix 5, when there is a
         // single matrix, is found in the walk over the instances. That walk comes after the one
         // over the matrices: an owner changed to 2 is reported as missing metadata, although
         // instance 0 then also names a matrix it no longer owns.
         m.preprocessed_common->instances[2] = stark::PreprocessedInstanceMeta{5, 1, 3};
       },
       "PreprocessedMatrixIndexOutOfBounds { instance: 2, matrix_index: 5, matrix_count: 1 }"},
      {"meta of a matrix another instance owns",
       [](Metadata& m) {
         // Matrix 0 exists, so the range check passes, but its recorded owner is instance 0.
         // Expected is the instance holding the entry, 2, and got is the owner, 0.
         m.preprocessed_common->instances[2] = stark::PreprocessedInstanceMeta{0, 1, 3};
       },
       "PreprocessedMatrixOwnerMismatch { matrix_index: 0, expected: 2, got: 0 }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh metadata per row keeps one edit from leaking into the next.
    Metadata m = valid_metadata();
    c.edit(m);
    EXPECT_EQ(check(m), c.expected);
  }
}

TEST(ProverErrorsTest, ProofOutputChecksAddTheInstanceCounts) {
  // The fixture is shared, so the changes below are made on copies of its proof.
  const auto& proved = test::mixed_proof();
  const Metadata m = valid_metadata();
  EXPECT_TRUE(validate_proof_output(proved.proof, m).has_value());
  FinalLayerProof fewer_bits = proved.proof;
  // Shortens one of the three per-instance lists, giving 4, 3 and 4. The lists must agree with
  // each other before their length means anything.
  fewer_bits.degree_bits.pop_back();
  EXPECT_EQ(debug_string(validate_proof_output(fewer_bits, m).error()),
            "ProofInstanceCountMismatch { opened_values: 4, degree_bits: 3, lookup_terminals: 4 }");
  FinalLayerProof fewer = proved.proof;
  // All three lists shrink together and agree on 3, which passes the first count check. The
  // mismatch then shows against the common data, which still describes 4 instances.
  fewer.opened_values.pop_back();
  fewer.degree_bits.pop_back();
  fewer.global_lookup_sums.pop_back();
  EXPECT_EQ(debug_string(validate_proof_output(fewer, m).error()),
            "PreprocessedInstanceCountMismatch { common_instances: 4, proof_instances: 3 }");
  // The field checks come first.
  Metadata bad = m;
  // Pairs a bad degree with the proof whose lists disagree. The degree is reported, so the
  // metadata is validated before the proof is compared with it.
  bad.ext_degree = 3;
  EXPECT_EQ(debug_string(validate_proof_output(fewer_bits, bad).error()), "UnsupportedExtDegree(3)");
}

}  // namespace
}  // namespace gq::proof_codec
