#pragma once
// Periodic columns: columns an AIR declares as a short table of P values repeating down the
// trace (row r sees v[r mod P]) instead of committing them.
//
// On the trace domain <w_n> such a column is c(X) = q(X^(n/P)), q the polynomial of degree
// below P with q(w_P^i) = v[i]. The prover needs c on the quotient domain s_q * <w_N>; the
// values repeat with period E = P_max * N / n there, so it gets a table of E rows only (row j
// = every column at s_q * w_N^j, read cyclically). The verifier needs c at the out-of-domain
// point. Every AIR of this system declares no periodic column; the operations still handle the
// general case as the AIR interface allows it.
//
// Breaches of a declaration (a length that is not a non-zero power of two or does not divide
// the trace height, a quotient domain smaller than the trace) abort with fixed messages.

#include <cstddef>
#include <span>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "field/two_adic_coset.h"

namespace gq::fri {

// The prover's table: width = number of columns, height E; row j holds every column's value at
// s_q * w_N^j (N = 2^log_quotient_size, n = 2^log_trace_height). No columns give the empty
// matrix of width 0.
field::RowMajorMatrix<field::Goldilocks> periodic_columns_lde(std::span<const std::vector<field::Goldilocks>> columns,
                                                              std::size_t log_trace_height,
                                                              field::Goldilocks quotient_shift,
                                                              std::size_t log_quotient_size);

// The batch prover's entry: the table for an instance's trace and quotient domains.
field::RowMajorMatrix<field::Goldilocks> evaluate_periodic_columns_on_lde(
    std::span<const std::vector<field::Goldilocks>> columns, const field::TwoAdicCoset& trace_domain,
    const field::TwoAdicCoset& quotient_domain);

// Per column, the value at z of the polynomial of degree below P through the rows of `m`, row i
// holding the evaluations at shift * w_P^i (natural order, P = height a power of two). A point
// z on the coset returns that row.
std::vector<field::BinomialExtension> interpolate_coset(const field::RowMajorMatrix<field::Goldilocks>& m,
                                                        field::Goldilocks shift, const field::BinomialExtension& z);

// The value c(z) of one periodic column on the trace domain (the batch verifier's use).
field::BinomialExtension periodic_column_at_point(const field::TwoAdicCoset& trace_domain,
                                                  std::span<const field::Goldilocks> column,
                                                  const field::BinomialExtension& z);

}  // namespace gq::fri
