/*
 * Turns a CompactContextError into text by visiting its variant, with one lambda per alternative.
 * There is no catch-all lambda, so an alternative added to the variant does not compile until it
 * has a message here.
 */
#include "recursion_driver/errors.h"

#include <fmt/format.h>

#include "platform/overloaded.h"

namespace gq::recursion_driver {

std::string error_message(const CompactContextError& error) {
  using E = CompactContextError;
  return std::visit(
      platform::Overloaded{
          [](const E::MetadataInvalid& v) {
            return fmt::format("compact batch verifier context metadata invalid: {}", debug_string(v.error));
          },
          [](const E::CommonBindingMismatch&) {
            return std::string("compact batch verifier context metadata/common-data binding mismatch");
          },
          [](const E::TablePackingMismatch& v) {
            return fmt::format("compact batch verifier context uses table packing {}; expected {}",
                               debug_string(v.got), debug_string(v.expected));
          },
          [](const E::FriShapeMismatch& v) {
            // The error carries just the shape it got, and the expected one is read from
            // final_layer_fri_shape. The packing mismatch above differs in that it carries both
            // sides itself.
            return fmt::format("compact batch verifier context uses FRI shape {}; expected {}",
                               debug_string(v.got), debug_string(proof_codec::final_layer_fri_shape));
          },
          [](const E::DigestReconstruction& v) {
            return fmt::format("compact batch verifier-key digest reconstruction failed: {}",
                               proof_codec::debug_name(v.error));
          },
          [](const E::DigestMismatch&) {
            return std::string(
                "compact batch verifier context digest does not match its metadata/FRI/common-data binding");
          },
      },
      error.value);
}

}  // namespace gq::recursion_driver
