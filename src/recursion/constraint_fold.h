#pragma once
// The folded constraints of one AIR instance at zeta, as circuit expressions:
//
//   F = sum_k alpha^(N-1-k) C_k   (acc = acc * alpha + C_k over the N constraints),
//
// in the global order in which the AIR asserts them (its own constraints, then the LogUp
// constraints of its lookups; base and extension constraints interleaved as asserted, which is
// the order the native verifier folds in). Each constraint is compiled from the AIR's symbolic
// run by the circuit language's compiler over the opened columns, the lookup challenges and the
// selectors at zeta; shared sub-expressions are compiled once per call.
//
// Opened columns: the circuit language's `SymbolicTargets`, filled by the verifier circuit. An
// index outside a list aborts (the verifier's shape checks keep such proofs out).

#include <span>
#include <vector>

#include "air/air.h"
#include "air/lookup.h"
#include "air/symbolic_air_builder.h"
#include "circuit/circuit_builder.h"
#include "circuit/symbolic/compiler.h"
#include "platform/check.h"
#include "recursion/quotient.h"
#include "stark/symbolic_run.h"

namespace gq::recursion {

using OpenedColumnTargets = circuit::SymbolicTargets;

// The seven sizes of the symbolic run that the fold compiles: preprocessed width (the opened
// row's length), the AIR's main width, public-value count and periodic-column count; the lookup
// fields follow from the lookup count.
template <class Air>
air::SymbolicBuilderSizes fold_layout(const Air& air, const OpenedColumnTargets& columns) {
  air::SymbolicBuilderSizes sizes = air::air_symbolic_sizes(air);
  sizes.preprocessed_width = columns.preprocessed_local.size();
  return sizes;
}

template <class Air>
ExprId fold_constraints_circuit(const Air& air, CircuitBuilder& builder, const SelectorTargets& selectors,
                                ExprId alpha, std::span<const air::Lookup> lookups, const OpenedColumnTargets& columns) {
  const air::SymbolicAirBuilder symbolic = stark::run_symbolic(air, fold_layout(air, columns), lookups);
  const circuit::SymbolicCompileContext context{columns, selectors.is_first_row, selectors.is_last_row,
                                                selectors.is_transition};
  circuit::SymbolicMemo base_memo, ext_memo;
  ExprId acc = builder.add_const(circuit::ExtField::zero());
  std::size_t next_base = 0, next_ext = 0;
  for (const std::uint8_t kind : symbolic.constraint_kinds()) {
    ExprId c;
    if (kind == 0) {
      GQ_CHECK(next_base < symbolic.constraints().size(), "constraint kinds and base constraints disagree");
      c = circuit::compile_symbolic_expression(context, symbolic.constraints()[next_base++], builder, base_memo);
    } else {
      GQ_CHECK(next_ext < symbolic.ext_constraints().size(), "constraint kinds and extension constraints disagree");
      c = circuit::compile_symbolic_expression_ext(context, symbolic.ext_constraints()[next_ext++], builder, base_memo,
                                                   ext_memo);
    }
    acc = builder.mul_add(acc, alpha, c);
  }
  return acc;
}

}  // namespace gq::recursion
