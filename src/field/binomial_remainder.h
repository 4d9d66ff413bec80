#pragma once
// Remainders of a matrix's column polynomials modulo a binomial x^k - z: their values on a coset of
// k points whose k-th powers are z are the polynomials' own, so a coset smaller than the
// polynomials' degree bound is a transform of k rows away.

#include <array>

#include "field/goldilocks.h"
#include "field/matrix_view.h"

namespace gq::field {

// The remainder of every column polynomial of `m` (row i = coefficient of x^i, h rows) modulo
// x^k - z, k = dst.height() a power of two dividing h: row i of dst receives, in its first
// m.width() columns, sum over q < h / k of z^q * m[i + q k] (the rest of each row is left as it
// is). Its values on a coset of k points whose k-th powers are z are the polynomials' own.
void remainder_mod_binomial(MatrixView<Goldilocks> m, Goldilocks z, MatrixViewMut<Goldilocks> dst);

// The remainders modulo x^k - z[0] and x^k - z[1] into dst[0] and dst[1] (of one height k), from
// one pass over m: where the pass is bound by reading m, two remainders cost little more than one.
void remainder_mod_binomial_pair(MatrixView<Goldilocks> m, std::array<Goldilocks, 2> z,
                                 std::array<MatrixViewMut<Goldilocks>, 2> dst);

}  // namespace gq::field
