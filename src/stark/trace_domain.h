#pragma once
// The two domains of an instance: its trace domain, the subgroup of 2^degree_bits points, and its
// quotient domain, the coset of the subgroup of 2^(degree_bits + log quotient degree) points
// shifted by the multiplicative generator 7, which never meets the trace domain. Both need a log
// size of at most 32 (the two-adicity of Goldilocks); callers guarantee it and a larger one stops
// the process.

#include <cstddef>

#include "field/two_adic_coset.h"

namespace gq::stark {

field::TwoAdicCoset trace_domain(std::size_t log_size);
field::TwoAdicCoset quotient_domain(std::size_t log_size);

}  // namespace gq::stark
