#pragma once
// Folding of FRI codewords, prover side and verifier side.
//
// A codeword of length L = 2^lh holds the values of one polynomial f on the subgroup <g_L> in
// bit-reversed order: position j stands for the point g_L^rev(j), rev over lh bits. Positions
// 2k and 2k + 1 therefore hold f(x) and f(-x) for x = g_L^rev(k) (rev over lh - 1 bits), and a
// committed codeword of width 2^l keeps in each row the 2^l values that fold into one.
//
// Folding by 2 at beta maps the pair to f_even(x^2) + beta * f_odd(x^2), the value of the
// line through (x, f(x)) and (-x, f(-x)) at beta; the result is again a bit-reversed codeword,
// on <g_(L/2)>. Folding by 2^l is l such halvings with beta, beta^2, beta^4, ...: per row the
// value at beta of the polynomial of degree below 2^l through the row's points. The prover
// folds whole codewords by halvings (`fold_matrix`); the verifier folds one opened row by
// barycentric interpolation (`fold_row`). Both give the same values.

#include <cstddef>
#include <span>
#include <vector>

#include "field/binomial_extension.h"
#include "field/field_vector.h"
#include "field/goldilocks.h"

namespace gq::fri {

using field::BinomialExtension;
using field::Goldilocks;

// A codeword in bit-reversed order (matrix storage: no zeroing of fresh buffers).
using Codeword = field::FieldVector<BinomialExtension>;

// One halving of a pair (lo, hi) = (f(x), f(-x)) with h = 1/(2x):
// (lo + hi) / 2 + beta * (lo - hi) * h.
inline BinomialExtension fold_row_pair(const BinomialExtension& lo, const BinomialExtension& hi,
                                       const BinomialExtension& beta, Goldilocks h) {
  const BinomialExtension sum = lo + hi;
  return sum.halve() + beta * ((lo - hi) * h);
}

// The factors 1/(2x) of the first halving of a codeword of log length log_len: entry k is
// (1/2) * g^-rev(k), rev over log_len - 1 bits. log_len must be between 1 and 32.
std::vector<Goldilocks> halving_factors(std::size_t log_len);

// Folds a codeword by 2^log_arity at beta. The codeword is read in row-major order (the rows of
// the committed matrix of width 2^log_arity); its length must be a power of two of at least
// 2^log_arity, with log_arity >= 1. Returns the folded codeword, 2^log_arity times shorter.
Codeword fold_matrix(const BinomialExtension& beta, std::size_t log_arity,
                                           std::span<const BinomialExtension> codeword);

// Folds one opened row of 2^log_arity values at beta. `index` and `log_height` describe the
// row's position after the fold: the row is row `index` of a codeword of log length
// log_height + log_arity, and the result belongs to position `index` of the folded codeword of
// log length log_height. The row length must be 2^log_arity and log_height + log_arity at
// most 32 (both abort otherwise; the verifier checks them on proof data first).
BinomialExtension fold_row(std::size_t index, std::size_t log_height, std::size_t log_arity,
                           const BinomialExtension& beta, std::span<const BinomialExtension> row);

// The polynomial with the given coefficients (constant term first) at x, by Horner's rule.
// No coefficients give 0.
BinomialExtension eval_final_poly_horner(std::span<const BinomialExtension> coefficients, Goldilocks x);

}  // namespace gq::fri
