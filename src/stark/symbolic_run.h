#pragma once
// The symbolic run of an AIR with its lookups, and what the batch prover and verifier take from
// it: the constraint layout (which positions of the one global order of assertion hold base-field
// and which extension-field constraints), the recorded constraints, and the log quotient degree.
//
// The global order fixes the power of alpha each constraint carries: with N constraints, the one
// at position k is weighted by alpha^(N-1-k), the Horner order acc = acc * alpha + c_k. The AIR's
// own constraints come first, then the LogUp constraints of its lookups.
//
// Nothing is cached: every call builds its own symbolic builder, so the AIR's symbolic
// evaluation must be deterministic.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "air/constraint_alpha_powers.h"
#include "air/lookup.h"
#include "air/symbolic_air_builder.h"
#include "air/symbolic_expression.h"

namespace gq::stark {

// The seven sizes of a symbolic run; callers fill the AIR fields and leave the three lookup fields
// 0: every operation below sets them from the number of lookups.
using SymbolicBuilderSizes = air::SymbolicBuilderSizes;

// Positions in the global constraint order, split by field: `base` and `ext` ascend and together
// hold 0 .. N-1 exactly once; the k-th entry of `base` is the position of the builder's k-th base
// constraint, likewise for the extension list.
using ConstraintLayout = air::ConstraintPositions;

// The log quotient degree for the largest constraint degree d and `is_zk`: 0 when d + is_zk <= 2,
// else the bit length of d + is_zk - 2 (the base-2 logarithm of max(w, 2) - 1, rounded up).
std::size_t log_quotient_degree_for(std::size_t max_degree, std::size_t is_zk);

// The AIR, with the given lookups appended as LogUp constraints, run through a fresh builder.
template <class Air>
air::SymbolicAirBuilder run_symbolic(const Air& air, const SymbolicBuilderSizes& sizes,
                                     std::span<const air::Lookup> lookups);

template <class Air>
ConstraintLayout compute_constraint_layout_with_lookups(const Air& air, const SymbolicBuilderSizes& sizes,
                                                        std::span<const air::Lookup> lookups);

// The recorded base and extension constraints, each in assertion order (children shared).
template <class Air>
std::pair<std::vector<air::SymbolicExpression>, std::vector<air::SymbolicExpressionExt>>
evaluate_constraints_symbolically(const Air& air, const SymbolicBuilderSizes& sizes,
                                  std::span<const air::Lookup> lookups);

// The log quotient degree of the AIR with these lookups. `is_zk` must be 0 or 1.
template <class Air>
std::size_t infer_constraint_degree(const Air& air, const SymbolicBuilderSizes& sizes,
                                    std::span<const air::Lookup> lookups, std::size_t is_zk);

}  // namespace gq::stark

#include "stark/symbolic_run_impl.h"
