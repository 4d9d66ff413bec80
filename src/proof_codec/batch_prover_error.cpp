/*
 * Renders a batch prover error as its kind's name, followed by the payload in parentheses when
 * there is one.
 */
#include "proof_codec/batch_prover_error.h"

#include <fmt/format.h>

#include "platform/debug_quote.h"
#include "platform/overloaded.h"
#include "proof_codec/detail/debug_format.h"

namespace gq::proof_codec {

std::string debug_string(const BatchProverError& e) {
  using E = BatchProverError;
  // The visitor has no catch-all, so a new alternative in the variant does not compile until it
  // gets a lambda here. Each lambda must return std::string, because std::visit needs one common
  // result type.
  return std::visit(
      platform::Overloaded{
          [](const E::UnsupportedDegree& v) { return fmt::format("UnsupportedDegree({})", v.degree); },
          [](const E::MissingWForExtension&) { return std::string("MissingWForExtension"); },
          [](const E::Verify& v) { return fmt::format("Verify({})", platform::debug_quote(v.message)); },
          [](const E::MissingTableProver& v) {
            return fmt::format("MissingTableProver({})", detail::npo_type_id(v.op_type));
          },
          [](const E::InvalidMetadata& v) {
            return fmt::format("InvalidMetadata({})", debug_string(v.error));
          },
      },
      e.value);
}

}  // namespace gq::proof_codec
