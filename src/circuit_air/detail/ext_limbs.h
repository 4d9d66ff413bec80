#pragma once
// A circuit value inside a table AIR: an element of the quadratic extension (X^2 = W) held as two
// limb expressions of the builder, limb c0 first. Table constraints on circuit values are written
// over these pairs so that one evaluation serves every builder kind.

#include <span>

#include "field/goldilocks.h"

namespace gq::circuit_air::detail {

template <class Expr>
struct ExtLimbs {
  Expr c0;
  Expr c1;

  // Columns `col` and `col + 1` of a row.
  template <class Var>
  static ExtLimbs load(std::span<const Var> row, std::size_t col) {
    return {Expr(row[col]), Expr(row[col + 1])};
  }

  friend ExtLimbs operator+(const ExtLimbs& x, const ExtLimbs& y) { return {x.c0 + y.c0, x.c1 + y.c1}; }
  friend ExtLimbs operator-(const ExtLimbs& x, const ExtLimbs& y) { return {x.c0 - y.c0, x.c1 - y.c1}; }
};

// (x0 + x1 X)(y0 + y1 X) = (x0 y0 + (x1 y1) W) + (x0 y1 + x1 y0) X. The four limb products are
// formed in the order (0,0), (0,1), (1,0), (1,1): the symbolic shape of this product reaches the
// recursion's verifier circuit, so it is fixed.
template <class Expr>
ExtLimbs<Expr> ext_mul(const ExtLimbs<Expr>& x, const ExtLimbs<Expr>& y, field::Goldilocks w) {
  Expr p00 = x.c0 * y.c0;
  Expr p01 = x.c0 * y.c1;
  Expr p10 = x.c1 * y.c0;
  Expr p11 = x.c1 * y.c1;
  return {p00 + p11 * Expr(w), p01 + p10};
}

}  // namespace gq::circuit_air::detail
