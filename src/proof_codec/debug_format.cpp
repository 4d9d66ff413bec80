/*
 * Wraps an operation type name for debug text: recompose becomes NpoTypeId(recompose).
 */
#include "proof_codec/detail/debug_format.h"

#include <fmt/format.h>

namespace gq::proof_codec::detail {

std::string npo_type_id(std::string_view name) { return fmt::format("NpoTypeId({})", name); }

}  // namespace gq::proof_codec::detail
