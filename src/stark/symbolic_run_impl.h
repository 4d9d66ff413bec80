/*
 * Runs an AIR and its lookups through a symbolic builder and reads the layout, the constraints or
 * the degree off the result. The three queries share run_symbolic but no state, so each one
 * repeats the whole evaluation, and their answers agree only because that evaluation is
 * deterministic.
 */
#pragma once
// Template definitions of symbolic_run.h.

#include "air/logup_constraints.h"
#include "platform/check.h"
#include "platform/log.h"

namespace gq::stark {

template <class Air>
air::SymbolicAirBuilder run_symbolic(const Air& air, const SymbolicBuilderSizes& sizes,
                                     std::span<const air::Lookup> lookups) {
  // The lookup sizes come from lookups.size(), whatever the caller left in those fields.
  air::SymbolicAirBuilder builder(air::with_lookup_sizes(sizes, lookups.size()));
  // The lookups the AIR registers on the way are left in the builder and not consulted here.
  air::eval_air_with_lookups(air, builder, lookups);
  return builder;
}

template <class Air>
ConstraintLayout compute_constraint_layout_with_lookups(const Air& air, const SymbolicBuilderSizes& sizes,
                                                        std::span<const air::Lookup> lookups) {
  GQ_SPAN(Debug, "qn_batch_stark::symbolic", "compute constraint layout with lookups");
  const air::SymbolicAirBuilder builder = run_symbolic(air, sizes, lookups);
  // Only the order of base and extension assertions matters here; the expressions are dropped with
  // the builder.
  return air::split_constraint_kinds(builder.constraint_kinds());
}

template <class Air>
std::pair<std::vector<air::SymbolicExpression>, std::vector<air::SymbolicExpressionExt>>
evaluate_constraints_symbolically(const Air& air, const SymbolicBuilderSizes& sizes,
                                  std::span<const air::Lookup> lookups) {
  GQ_SPAN(Debug, "qn_batch_stark::symbolic", "evaluate constraints symbolically");
  air::SymbolicAirBuilder builder = run_symbolic(air, sizes, lookups);
  return {builder.take_constraints(), builder.take_ext_constraints()};
}

template <class Air>
std::size_t infer_constraint_degree(const Air& air, const SymbolicBuilderSizes& sizes,
                                    std::span<const air::Lookup> lookups, std::size_t is_zk) {
  // Checked before the run, so a bad flag stops the process without paying for an evaluation.
  GQ_CHECK(is_zk <= 1, "is_zk must be either 0 or 1");
  GQ_SPAN(Debug, "qn_batch_stark::symbolic", "infer constraint degree");
  std::size_t degree = 0;
  {
    GQ_SPAN(Debug, "qn_batch_stark::symbolic", "evaluate constraints symbolically");
    // The builder is a temporary: its recorded expressions are freed inside this span, and just
    // the degree outlives it.
    degree = air::max_constraint_degree(run_symbolic(air, sizes, lookups));
  }
  return log_quotient_degree_for(degree, is_zk);
}

}  // namespace gq::stark
