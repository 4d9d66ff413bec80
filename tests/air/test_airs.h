#pragma once
// Small AIRs written for the tests of this folder.

#include <cstddef>

#include "field/goldilocks.h"

namespace gq::air::test {

// Five main columns a, b, c, d, e, one preprocessed column k and two public values, with
// constraints of degree 0 to 5, selectors, filtered and folded assertions:
//   first row:   a = pub0                    (degree 2)
//   transition:  a' = a + b                  (degree 1)
//                b is boolean                (degree 2)
//                c = a^3                     (degree 3)
//   when b:      e = a^3                     (degree 4)
//                d = a^5                     (degree 5)
//   last row:    a = pub1                    (degree 2)
//   transition:  k' = k + 1                  (degree 1)
//                2 pub0 = pub0 + pub0        (degree 0)
//   when 0:      a = 0                       (folds to the constant 0)
struct DegreeAir {
  static constexpr std::size_t width = 5;
  static constexpr std::size_t preprocessed_width = 1;
  static constexpr std::size_t num_public_values = 2;

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto main = b.main();
    const auto local = main.local();
    const auto next = main.next();
    const auto pre = b.preprocessed();
    const auto pub = b.public_values();
    const Expr a = Expr(local[0]);
    const Expr bit = Expr(local[1]);
    const Expr c = Expr(local[2]);
    b.when_first_row().assert_eq(a, pub[0]);
    b.when_transition().assert_eq(next[0], a + bit);
    b.assert_bool(bit);
    b.assert_eq(c, a * a * a);
    b.when(bit).assert_eq(local[4], a * a * a);
    b.assert_eq(local[3], a * a * a * a * a);
    b.when_last_row().assert_eq(a, pub[1]);
    b.when_transition().assert_eq(pre.next()[0], Expr(pre.local()[0]) + Expr(field::Goldilocks::one()));
    b.assert_eq(Expr(pub[0]) * Expr(field::Goldilocks(2)), Expr(pub[0]) + Expr(pub[0]));
    b.when(Expr(field::Goldilocks::zero())).assert_zero(a);
  }
};

}  // namespace gq::air::test
