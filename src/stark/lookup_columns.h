#pragma once
// The main-trace columns an instance's lookups read: a prover that turns its traces into their
// coefficients early keeps the values of these alone, for the permutation trace.

#include <cstddef>
#include <span>
#include <vector>

#include "air/lookup.h"

namespace gq::stark {

// The distinct main columns that any tuple element or multiplicity of `lookups` reads, on any row
// offset, in increasing order.
std::vector<std::size_t> main_columns_read(std::span<const air::Lookup> lookups);

}  // namespace gq::stark
