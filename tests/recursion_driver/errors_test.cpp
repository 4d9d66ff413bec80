// The compact verifier context's refusals as values, and the one place their texts are built.

#include "recursion_driver/errors.h"

#include <gtest/gtest.h>

#include <string>

#include "proof_codec/proof_metadata_validation.h"
#include "recursion_driver/compact_verifier.h"
#include "recursion_driver/layer_configs.h"

namespace gq::recursion_driver {
namespace {

using E = CompactContextError;
using proof_codec::CertificateCodecError;
using proof_codec::final_layer_fri_shape;
using proof_codec::ProofMetadataError;

// Pairs each error value with its whole text. The packing and shape texts are put together with
// debug_string, so the test fixes the wording around the records and not how a record prints.
TEST(CompactContextErrorTest, EachVariantHasItsMessage) {
  const proof_codec::TablePacking expected = expected_final_table_packing(10);
  proof_codec::TablePacking got = expected;
  // The final packing has 8 here. Since the two records differ, a message that swapped the found
  // and the expected packing would fail.
  got.alu_lanes = 4;
  proof_codec::GoldilocksBlake3FriShape shape = final_layer_fri_shape;
  // One more than the 12 queries of the final layer, for the same reason.
  shape.num_queries = 13;
  const struct {
    E error;
    std::string message;
  } cases[] = {
      {E{E::MetadataInvalid{ProofMetadataError::UnsupportedExtDegree{3}}},
       "compact batch verifier context metadata invalid: UnsupportedExtDegree(3)"},
      {E{E::CommonBindingMismatch{}}, "compact batch verifier context metadata/common-data binding mismatch"},
      {E{E::TablePackingMismatch{got, expected}}, "compact batch verifier context uses table packing " +
                                                      debug_string(got) + "; expected " +
                                                      debug_string(expected)},
      {E{E::FriShapeMismatch{shape}}, "compact batch verifier context uses FRI shape " + debug_string(shape) +
                                          "; expected " + debug_string(final_layer_fri_shape)},
      {E{E::DigestReconstruction{CertificateCodecError::SerializeBufferFull}},
       "compact batch verifier-key digest reconstruction failed: SerializeBufferFull"},
      {E{E::DigestMismatch{}},
       "compact batch verifier context digest does not match its metadata/FRI/common-data binding"},
  };
  // The message doubles as the trace, which tells the failing variant in a loop of many.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(error_message(c.error), c.message);
  }
}

// A context whose metadata does not validate is refused with that metadata error, before its
// common data (absent here) is looked at.
TEST(CompactContextErrorTest, InvalidMetadataComesFirst) {
  VerifierContext context;
  context.metadata.ext_degree = 3;
  // The expected error comes from the validator itself, so this test fixes which check comes first
  // and how its error is wrapped, not which metadata is invalid.
  const auto invalid = proof_codec::validate_proof_metadata(context.metadata);
  ASSERT_FALSE(invalid.has_value());
  const auto r = check_compact_verifier_context(context);
  ASSERT_FALSE(r.has_value());
  // Compares the wrapped value too: another metadata error in the same variant would fail.
  EXPECT_EQ(r.error(), E{E::MetadataInvalid{invalid.error()}});
}

}  // namespace
}  // namespace gq::recursion_driver
