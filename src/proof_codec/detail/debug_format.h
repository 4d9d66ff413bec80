#pragma once
// Pieces of the debug forms of the prover's records and errors.

#include <string>
#include <string_view>

namespace gq::proof_codec::detail {

// A non-primitive op type name as its debug form shows it: NpoTypeId(name), unquoted.
std::string npo_type_id(std::string_view name);

}  // namespace gq::proof_codec::detail
