/*
 * Builds both domains as two-adic cosets, the quotient domain being derived from a trace domain.
 */
#include "stark/trace_domain.h"

namespace gq::stark {

field::TwoAdicCoset trace_domain(std::size_t log_size) {
  return field::TwoAdicCoset::create_or_abort(field::Goldilocks::one(), log_size);
}

// trace_domain(0) is the single point 1; only its disjoint coset's size depends on log_size.
field::TwoAdicCoset quotient_domain(std::size_t log_size) { return trace_domain(0).disjoint_domain(log_size); }

}  // namespace gq::stark
